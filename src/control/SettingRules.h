// The truth rules of the three settings layers: automation values, the
// settings file and the page's parameters each read booleans differently.
#pragma once

#include <optional>
#include <string_view>

namespace npk {

// Automation: true when the first character, upper-cased, is one of "1JTXY".
bool IsTrueText(std::string_view text);

// Settings file: on only for "TRUE" (any case).
bool FileTrue(std::string_view value);
// Settings file: off only for "FALSE" (any case).
bool FileNotFalse(std::string_view value);

// Page parameters: an empty value changes nothing (nullopt).
// B-TRUE: on for "TRUE" (any case), off for anything else.
std::optional<bool> PageRuleTrue(std::string_view value);
// B-FALSE: off for "FALSE" (any case), on for anything else.
std::optional<bool> PageRuleFalse(std::string_view value);
// "split": on for "H" (any case), off for anything else.
std::optional<bool> PageSplit(std::string_view value);

}  // namespace npk
