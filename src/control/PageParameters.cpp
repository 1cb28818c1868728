#include "control/PageParameters.h"

#include <algorithm>
#include <vector>

#include "control/SettingsTable.h"
#include "platform/TextConv.h"

namespace npk {

namespace {

constexpr int kPanelNumbers = 16;

// Every spelling a table entry stands for: itself, or with '#' as 1 ... 16.
std::vector<std::string> Spellings(std::string_view entry) {
  const size_t hash = entry.find('#');
  if (hash == std::string_view::npos) return {std::string(entry)};
  std::vector<std::string> out;
  for (int n = 1; n <= kPanelNumbers; ++n)
    out.push_back(std::string(entry.substr(0, hash)) + std::to_string(n) +
                  std::string(entry.substr(hash + 1)));
  return out;
}

// Single-character insertions, deletions and substitutions from a to b.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string_view> PageNames() {
  std::vector<std::string_view> names;
  for (const TSetting& s : Settings())
    if (s.page != TPageRule::None) names.push_back(s.name);
  for (std::string_view name : kPageOnlyNames) names.push_back(name);
  return names;
}

std::vector<std::string_view> FileOnlyNames() {
  std::vector<std::string_view> names;
  for (const TSetting& s : Settings())
    if (s.file != TFileRule::None && s.page == TPageRule::None) names.push_back(s.name);
  return names;
}

}  // namespace

const std::vector<std::string_view> kPageParameters = PageNames();
const std::vector<std::string_view> kSettingsFileOnly = FileOnlyNames();

bool IsSettingsFileOnly(std::string_view name) {
  for (std::string_view key : kSettingsFileOnly)
    if (SameText(key, name)) return true;
  return false;
}

bool IsPageParameter(std::string_view name) {
  for (std::string_view entry : kPageParameters)
    for (const std::string& spelling : Spellings(entry))
      if (SameText(spelling, name)) return true;
  return false;
}

std::string NearestPageParameter(std::string_view name) {
  // A name of a page is short; a long one is compared by its start only.
  const std::string wanted = LowerCase(name.substr(0, 64));
  std::string best;
  size_t bestDistance = SIZE_MAX;
  for (std::string_view entry : kPageParameters)
    for (const std::string& spelling : Spellings(entry)) {
      const size_t d = EditDistance(wanted, LowerCase(spelling));
      if (d < bestDistance) {
        bestDistance = d;
        best = spelling;
      }
    }
  return best;
}

size_t MaxValueLength(std::string_view name) {
  return SameText(name, "url") ? kMaxUrlLength : kMaxSettingLength;
}

std::string QuotedValue(std::string_view name, std::string_view value) {
  if (value.size() <= MaxValueLength(name)) return std::string(value);
  constexpr size_t kShown = 32;
  size_t cut = kShown;
  // Back to the start of a UTF-8 character (continuation bytes are 10xxxxxx).
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  return std::string(value.substr(0, cut)) + "...";
}

std::string TooLongText(std::string_view name, size_t length) {
  return "a value of " + std::to_string(length) + " bytes is longer than " +
         std::to_string(MaxValueLength(name)) + " bytes";
}

}  // namespace npk
