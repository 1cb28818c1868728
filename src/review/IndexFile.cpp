/*
 * Turns a list of directory entries into tab-separated text and back again. The writer puts a
 * fixed first line on top and escapes free text, so a tab or line end inside a name cannot split a
 * field or a line. The reader checks that first line, then takes the lines after it through
 * splitting, unescaping, strict number parsing and range checks. The two directions agree only
 * through the header, the field order and the escapes, so a change to one needs the same change in
 * the other.
 */
#include "review/IndexFile.h"

#include <charconv>

namespace npk {

namespace {

constexpr std::string_view kHeader = "npkalto-index 1";
// More gaps than this in one part is no recording the viewer wrote.
constexpr size_t kMaxGaps = 100000;

// Tabs, line ends and backslashes in names and cameras, written escaped.
std::string Escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Undoes Escaped. A lone backslash at the end, or an escape that Escaped does not write, gives
// false, with out holding what was read up to there.
bool Unescaped(std::string_view s, std::string& out) {
  out.clear();
  for (size_t k = 0; k < s.size(); ++k) {
    if (s[k] != '\\') {
      out += s[k];
      continue;
    }
    if (++k >= s.size()) return false;
    switch (s[k]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

// N tabs give N + 1 fields, empty ones included, so an empty line gives one empty field. The views
// point into the caller's text and are valid no longer than it is.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t tab = line.find('\t');
    out.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return out;
    line.remove_prefix(tab + 1);
  }
}

// from_chars takes a minus sign but no plus and no leading blanks. The check of end refuses
// leftovers, so "12x" fails, as does a number that does not fit 64 bits.
bool Number(std::string_view s, int64_t& v) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

bool Flag(std::string_view s, bool& v) {
  if (s != "0" && s != "1") return false;
  v = s == "1";
  return true;
}

// Gaps of 200 at 1000 and of 50 at 3000 become "1000+200,3000+50". No gaps become "-", since
// ReadGaps refuses an empty field.
std::string GapsText(const std::vector<TGap>& gaps) {
  if (gaps.empty()) return "-";
  std::string out;
  for (const TGap& g : gaps) {
    if (!out.empty()) out += ',';
    out += std::to_string(g.at) + '+' + std::to_string(g.lengthUs);
  }
  return out;
}

bool ReadGaps(std::string_view s, std::vector<TGap>& gaps) {
  gaps.clear();
  if (s == "-") return true;
  for (;;) {
    const size_t comma = s.find(',');
    const std::string_view one = s.substr(0, comma);
    const size_t plus = one.find('+');
    TGap g;
    if (plus == std::string_view::npos || !Number(one.substr(0, plus), g.at) ||
        !Number(one.substr(plus + 1), g.lengthUs) || g.lengthUs <= 0 || gaps.size() >= kMaxGaps)
      return false;
    gaps.push_back(g);
    if (comma == std::string_view::npos) return true;
    s.remove_prefix(comma + 1);
  }
}

// On false e may be half filled, so the caller must not keep it.
bool ReadLine(std::string_view line, TIndexEntry& e) {
  const std::vector<std::string_view> f = Fields(line);
  if (f.size() < 4 || !Unescaped(f[1], e.name) || e.name.empty() || e.name.find('/') != std::string::npos ||
      !Number(f[2], e.size) || !Number(f[3], e.mtimeNs) || e.size < 0)
    return false;
  if (f[0] == "other") {
    e.recording = false;
    return f.size() == 5 && Unescaped(f[4], e.reason);
  }
  if (f[0] != "part" || f.size() != 15) return false;
  e.recording = true;
  TPartFacts& p = e.part;
  int64_t width = 0, height = 0;
  p.kind = PartKindFromName(std::string(f[4]));
  if (p.kind == TPartKind::Invalid || p.kind == TPartKind::Replay || !Unescaped(f[5], p.camera) ||
      !Number(f[6], p.startUs) || !Number(f[7], p.endUs) || !Flag(f[8], p.cut) ||
      !Flag(f[9], p.timeFromFile) || !Unescaped(f[10], p.codec) || !Number(f[11], width) ||
      !Number(f[12], height) || !Number(f[13], p.frames) || !ReadGaps(f[14], p.gaps))
    return false;
  // What no part can be: it is read again from the file.
  if (p.endUs <= p.startUs || p.frames <= 0 || width <= 0 || height <= 0 || width > 65535 || height > 65535)
    return false;
  for (const TGap& g : p.gaps)
    if (g.at < p.startUs || g.at > p.endUs || g.lengthUs > p.endUs - p.startUs) return false;
  // The casts lose nothing: both values were checked to lie in 1 to 65535.
  p.width = static_cast<int>(width);
  p.height = static_cast<int>(height);
  p.size = e.size;
  p.mtimeNs = e.mtimeNs;
  return true;
}

}  // namespace

std::string WriteIndexText(const std::vector<TIndexEntry>& entries) {
  std::string out(kHeader);
  out += '\n';
  for (const TIndexEntry& e : entries) {
    const std::string head =
        Escaped(e.name) + '\t' + std::to_string(e.size) + '\t' + std::to_string(e.mtimeNs);
    if (!e.recording) {
      out += "other\t" + head + '\t' + Escaped(e.reason) + '\n';
      continue;
    }
    const TPartFacts& p = e.part;
    // Writes f[4] to f[14] in the order ReadLine takes them, 15 fields with the tag and head. A
    // new field must change the count there too.
    out += "part\t" + head + '\t' + PartKindName(p.kind) + '\t' + Escaped(p.camera) + '\t' +
           std::to_string(p.startUs) + '\t' + std::to_string(p.endUs) + '\t' + (p.cut ? "1" : "0") + '\t' +
           (p.timeFromFile ? "1" : "0") + '\t' + Escaped(p.codec) + '\t' + std::to_string(p.width) + '\t' +
           std::to_string(p.height) + '\t' + std::to_string(p.frames) + '\t' + GapsText(p.gaps) + '\n';
  }
  return out;
}

std::vector<TIndexEntry> ReadIndexText(std::string_view text, int* dropped) {
  std::vector<TIndexEntry> entries;
  int bad = 0;
  const size_t first = text.find('\n');
  // Without a line end, first is npos and substr gives the whole text. A wrong first line counts
  // as one dropped line however many follow it.
  if (text.substr(0, first) != kHeader) {
    if (dropped) *dropped = text.empty() ? 0 : 1;
    return entries;
  }
  text.remove_prefix(first == std::string_view::npos ? text.size() : first + 1);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // npos + 1 would wrap to 0 and remove nothing, so a last line without a line end must take the
    // whole rest, or the loop would not finish.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    TIndexEntry e;
    if (ReadLine(line, e))
      entries.push_back(std::move(e));
    else
      ++bad;
  }
  if (dropped) *dropped = bad;
  return entries;
}

}  // namespace npk
