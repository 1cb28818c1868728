// TOML read so that one bad line costs only itself. toml++ stops at the first
// fault of a document; a hand-edited file should still give everything that
// reads. On a fault the text is cut into tables (a header and the lines up to
// the next) and statements (a key's line and the lines its value runs on);
// each statement that does not read in its table is left out, with the
// library's description, and the rest is read as one document again. Lines
// keep their numbers throughout, so what is read has the file's positions.
#pragma once

#include <toml++/toml.h>

#include <string>
#include <string_view>
#include <vector>

namespace npk {

struct TTomlProblem {
  int Line = 0;
  std::string What;
};

// What reads of text; each part left out is one problem, in the file's order.
toml::table ParseTomlTolerant(std::string_view text, std::vector<TTomlProblem>& problems);

// The byte offset in text of a toml++ position (line and column from 1, the
// column counted in characters), clamped to the text.
size_t OffsetOf(std::string_view text, const toml::source_position& position);

}  // namespace npk
