// The truth rules of the three settings layers: automation values, the
// settings file and the page's parameters each read booleans differently.
#pragma once

#include <cstdint>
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

// "maxpixels" (file and page): the most pixels a frame may have, an integer
// from 1 to kMaxPixelsBound (32768 x 32768: about 3 GB of picture). Anything
// else, too large included: none (the file then gives the default, the page
// changes nothing).
inline constexpr int64_t kMaxPixelsBound = int64_t{32768} * 32768;
std::optional<int64_t> MaxPixelsValue(std::string_view text);

// "stalltime", "stalltimeout" (file, page, automation): whole seconds from 0
// (off) to a day. Anything else: none.
inline constexpr int32_t kMaxWatchdogSeconds = 24 * 3600;
std::optional<int32_t> WatchdogSecondsValue(std::string_view text);

// "buffersize" (file, page, automation): the receive buffer in bytes, from
// one read (10000) to 64 MiB. Anything else: none.
inline constexpr int32_t kMinBufferSize = 10000;
inline constexpr int32_t kMaxBufferSize = 64 * 1024 * 1024;
std::optional<int32_t> BufferSizeValue(std::string_view text);

// "width", "height" (page): the panel area's size, a whole number of pixels
// from 1; anything else (0, negative, not a 32-bit number): none, and the size
// stays as it was.
std::optional<int32_t> PanelSideValue(std::string_view text);

// The panel area a page may ask for: at most kMaxPanelSide a side, and its
// pixels (which the panels' pictures share) at most kPanelPixelBudget, of the
// order of the default maxpixels. A larger area is made smaller, its shape
// kept, and `bounded` says so.
inline constexpr int32_t kMaxPanelSide = 16384;
inline constexpr int64_t kPanelPixelBudget = int64_t{4096} * 4096;
struct TPanelArea {
  int32_t width = 0, height = 0;
  bool bounded = false;
};
TPanelArea BoundPanelArea(int32_t width, int32_t height);

}  // namespace npk
