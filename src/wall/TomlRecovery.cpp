#include "wall/TomlRecovery.h"

#include <algorithm>
#include <optional>
#include <regex>

namespace npk {

namespace {

struct TFault {
  int line = 0;
  std::string what;
};

// Past these many statements a table's are read one by one; past these
// many clashes between tables the file is not one a person wrote.
constexpr size_t kMaxStatementsReadTogether = 256;
constexpr size_t kMaxClashes = 64;

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Which lines begin inside a multi-line string ("""...""" or '''...'''),
// where a header or a key is only text.
std::vector<bool> LinesInsideStrings(const std::vector<std::string>& lines) {
  enum class TState { Normal, Basic, Literal } state = TState::Normal;
  std::vector<bool> inside;
  inside.reserve(lines.size());
  for (const std::string& line : lines) {
    inside.push_back(state != TState::Normal);
    size_t i = 0;
    while (i < line.size()) {
      if (state != TState::Normal) {
        const std::string_view end = state == TState::Basic ? "\"\"\"" : "'''";
        size_t at = line.find(end, i);
        while (state == TState::Basic && at != std::string::npos && at > 0 && line[at - 1] == '\\')
          at = line.find(end, at + 1);
        if (at == std::string::npos) break;
        state = TState::Normal;
        i = at + 3;
        continue;
      }
      const char c = line[i];
      if (c == '#') break;
      if (c == '"' || c == '\'') {
        if (line.compare(i, 3, std::string(3, c)) == 0) {
          state = c == '"' ? TState::Basic : TState::Literal;
          i += 3;
          continue;
        }
        for (++i; i < line.size() && line[i] != c; ++i)
          if (c == '"' && line[i] == '\\') ++i;
      }
      ++i;
    }
  }
  return inside;
}

const std::string kKey = R"(([A-Za-z0-9_-]+|"([^"\\]|\\.)*"|'[^']*'))";
const std::string kDottedKey = kKey + R"((\s*\.\s*)" + kKey + ")*";

bool IsHeader(const std::string& line) {
  static const std::regex header(R"(^\s*\[\[?\s*)" + kDottedKey + R"(\s*\]\]?\s*(#.*)?\r?$)");
  return std::regex_search(line, header);
}

bool StartsStatement(const std::string& line) {
  static const std::regex statement(R"(^\s*)" + kDottedKey + R"(\s*=)");
  return std::regex_search(line, statement);
}

// Lines [first, last], 1-based and inclusive.
struct TSpan {
  int first = 0;
  int last = 0;
};

struct TTable {
  TSpan whole;
  bool hasHeader = false;
  std::vector<TSpan> statements;  // after the header (with the comments before the first)
};

std::vector<TTable> TablesOf(const std::vector<std::string>& lines) {
  const std::vector<bool> inside = LinesInsideStrings(lines);
  std::vector<TTable> tables(1);
  tables[0].whole = {1, 0};
  for (int n = 1; n <= static_cast<int>(lines.size()); ++n) {
    const std::string& line = lines[static_cast<size_t>(n - 1)];
    const bool free = !inside[static_cast<size_t>(n - 1)];
    if (free && IsHeader(line)) {
      tables.push_back({{n, n}, true, {}});
      continue;
    }
    TTable& t = tables.back();
    t.whole.last = n;
    if ((free && StartsStatement(line)) || t.statements.empty())
      t.statements.push_back({n, n});
    else
      t.statements.back().last = n;
  }
  return tables;
}

class TRecovery {
 public:
  explicit TRecovery(std::string_view text) : lines_(SplitLines(text)), kept_(lines_.size(), true) {}

  toml::table Run(std::vector<TTomlProblem>& problems) {
    const std::vector<TTable> tables = TablesOf(lines_);
    for (const TTable& t : tables) CheckTable(t, problems);
    // What is left may still clash between tables (a table defined twice):
    // each such table goes as a whole.
    const size_t rounds = std::min(tables.size() + 1, kMaxClashes);
    for (size_t round = 0; round < rounds; ++round) {
      const std::string text = Text();
      try {
        return toml::parse(text);
      } catch (const toml::parse_error& e) {
        const int line =
            std::clamp(static_cast<int>(e.source().begin.line), 1, static_cast<int>(lines_.size()));
        const TTable& t = TableAt(tables, line);
        const TSpan gone = t.hasHeader ? t.whole : StatementAt(t, line);
        problems.push_back({line, std::string(e.description()) + LeftOut(gone, t.hasHeader)});
        Drop(gone);
      }
    }
    problems.push_back(
        {1, "more than " + std::to_string(kMaxClashes) + " tables clash; nothing of the file is read"});
    return {};
  }

 private:
  void CheckTable(const TTable& t, std::vector<TTomlProblem>& problems) {
    // Only the table's own lines count while it is checked.
    std::vector<bool> saved = kept_;
    auto keep = [&](TSpan s, bool on) {
      for (int n = s.first; n <= s.last; ++n)
        kept_[static_cast<size_t>(n - 1)] = on && saved[static_cast<size_t>(n - 1)];
    };
    keep(t.whole, false);
    std::vector<TSpan> dropped;
    if (t.hasHeader) {
      keep({t.whole.first, t.whole.first}, true);
      if (auto fault = FaultOf({t.whole})) {
        problems.push_back({t.whole.first, fault->what + LeftOut(t.whole, true)});
        dropped.push_back(t.whole);
      }
    }
    // Each statement is read after those before it (of a key given twice,
    // the second is the fault); in a table of very many, alone after the
    // header, so that the work stays in proportion to the file.
    const bool alone = t.statements.size() > kMaxStatementsReadTogether;
    const bool headerRead = dropped.empty();
    for (size_t i = 0; headerRead && i < t.statements.size(); ++i) {
      const TSpan& s = t.statements[i];
      keep(s, true);
      std::vector<TSpan> read = {t.whole};
      if (alone)
        read = t.hasHeader ? std::vector<TSpan>{{t.whole.first, t.whole.first}, s} : std::vector<TSpan>{s};
      if (auto fault = FaultOf(read)) {
        const int line = fault->line >= s.first && fault->line <= s.last ? fault->line : s.first;
        problems.push_back({line, Unclosed(fault->what, s) + LeftOut(s, false)});
        keep(s, false);
        dropped.push_back(s);
      }
    }
    kept_ = std::move(saved);
    for (const TSpan& s : dropped) Drop(s);
  }

  // The kept lines of the spans read as one text (the lines left out blank),
  // its fault at the file's line.
  std::optional<TFault> FaultOf(const std::vector<TSpan>& spans) const {
    std::string text;
    std::vector<int> fileLines;
    for (const TSpan& span : spans)
      for (int n = span.first; n <= span.last; ++n) {
        if (!fileLines.empty()) text += '\n';
        if (kept_[static_cast<size_t>(n - 1)]) text += lines_[static_cast<size_t>(n - 1)];
        fileLines.push_back(n);
      }
    try {
      (void)toml::parse(text);
      return std::nullopt;
    } catch (const toml::parse_error& e) {
      if (fileLines.empty()) return TFault{1, std::string(e.description())};
      const size_t at = std::clamp<size_t>(e.source().begin.line, 1, fileLines.size()) - 1;
      return TFault{fileLines[at], std::string(e.description())};
    }
  }

  // The file's text with the lines left out blank.
  std::string Text() const {
    std::string out;
    for (size_t n = 0; n < lines_.size(); ++n) {
      if (n > 0) out += '\n';
      if (kept_[n]) out += lines_[n];
    }
    return out;
  }

  // A statement is read alone, so a value that runs on ends at the end of
  // what was read: say where the file's next statement begins instead.
  std::string Unclosed(std::string what, TSpan s) const {
    constexpr std::string_view kEnd = "encountered end-of-file";
    const size_t at = what.find(kEnd);
    if (at == std::string::npos) return what;
    const std::string where = s.last < static_cast<int>(lines_.size())
                                  ? "not closed before line " + std::to_string(s.last + 1)
                                  : "not closed by the end of the file";
    return what.replace(at, kEnd.size(), where);
  }

  void Drop(TSpan s) {
    for (int n = s.first; n <= s.last; ++n) kept_[static_cast<size_t>(n - 1)] = false;
  }

  static const TTable& TableAt(const std::vector<TTable>& tables, int line) {
    for (size_t i = tables.size(); i-- > 0;)
      if (tables[i].whole.first <= line) return tables[i];
    return tables.front();
  }

  static TSpan StatementAt(const TTable& t, int line) {
    for (const TSpan& s : t.statements)
      if (s.first <= line && line <= s.last) return s;
    return {line, line};
  }

  std::string LeftOut(TSpan s, bool table) const {
    if (table) return "; the table from line " + std::to_string(s.first) + " on is left out";
    // The comments and blank lines after a statement are no loss.
    int last = s.last;
    while (last > s.first && Blank(lines_[static_cast<size_t>(last - 1)])) --last;
    if (last == s.first) return "; the line is left out";
    return "; lines " + std::to_string(s.first) + "-" + std::to_string(last) + " are left out";
  }

  static bool Blank(const std::string& line) {
    const size_t at = line.find_first_not_of(" \t\r");
    return at == std::string::npos || line[at] == '#';
  }

  std::vector<std::string> lines_;
  std::vector<bool> kept_;
};

}  // namespace

toml::table ParseTomlTolerant(std::string_view text, std::vector<TTomlProblem>& problems) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
  }
  return TRecovery(text).Run(problems);
}

size_t OffsetOf(std::string_view text, const toml::source_position& position) {
  size_t at = 0;
  for (size_t line = 1; line < position.line; ++line) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return text.size();
    at = nl + 1;
  }
  for (size_t column = 1; column < position.column && at < text.size() && text[at] != '\n'; ++column) {
    ++at;  // past the character's first byte and its continuation bytes (10xxxxxx)
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

}  // namespace npk
