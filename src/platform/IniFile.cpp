/*
 * Parses a settings text once into nested maps and answers reads from them. Section and key names
 * are trimmed and lower-cased both when stored and when looked up; the two sides must stay alike
 * or lookups miss. Reads go through Find, whose null result becomes the caller's default. A failed
 * load leaves Loaded() false, while an empty file that opens counts as loaded.
 */
#include "platform/IniFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/TextConv.h"

namespace npk {

namespace {

std::string Unquote(std::string value) {
  // Two characters are needed, so a lone quote stays as it is, and so does a value whose two ends
  // differ.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

TIniFile TIniFile::Load(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return TIniFile{};  // opens, but reads nothing
  std::ifstream in(path, std::ios::binary);
  if (!in) return TIniFile{};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return TIniFile{};
  return FromText(text);
}

TIniFile TIniFile::FromText(std::string_view text) {
  TIniFile ini;
  ini.loaded_ = true;
  // A UTF-8 byte order mark would otherwise become part of the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  std::map<std::string, std::string>* current = nullptr;  // keys before any section belong nowhere
  size_t pos = 0;
  while (pos < text.size()) {
    // Either character ends a line, so "\r\n" produces an extra empty line, which is skipped
    // below.
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;

    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // In "[ Abc ]" the bracket is at 6, so five characters are taken and trimmed to "abc".
      // Without a closing bracket the rest of the line is the name.
      const std::string name =
          LowerCase(Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
      current = &ini.sections_[name];  // a repeated section continues the first one
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || current == nullptr) continue;
    const std::string key = LowerCase(Trim(line.substr(0, eq)));
    if (key.empty()) continue;
    // Trimming comes before unquoting, so blanks inside the quotes survive. Only the first '='
    // splits, so the value may contain more of them.
    current->try_emplace(key, Unquote(Trim(line.substr(eq + 1))));  // first occurrence wins
  }
  return ini;
}

const std::string* TIniFile::Find(std::string_view section, std::string_view key) const {
  const auto s = sections_.find(LowerCase(Trim(section)));
  if (s == sections_.end()) return nullptr;
  const auto k = s->second.find(LowerCase(Trim(key)));
  // The pointer leads into sections_, so it must not outlive this object.
  return k == s->second.end() ? nullptr : &k->second;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  const std::string* value = Find(section, key);
  return value ? *value : std::string(defaultValue);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const {
  const std::string* value = Find(section, key);
  if (!value) return defaultValue;
  return StrToIntStrict(*value).value_or(defaultValue);
}

bool TIniFile::HasKey(std::string_view section, std::string_view key) const {
  return Find(section, key) != nullptr;
}

}  // namespace npk
