/*
 * Turns setting texts into booleans, bounded numbers and a panel area, with functions that share
 * no state. The numeric readers parse strictly and then check the range; a text that fails either
 * gives nullopt, which leaves the fallback to the caller. BoundPanelArea takes numbers already
 * parsed and corrects them instead of refusing them.
 */
#include "control/SettingRules.h"

#include <algorithm>
#include <cmath>

#include "platform/TextConv.h"

namespace npk {

// The rest of the text is ignored: "Yes" and "10" are true, "on" and "01" are false.
bool IsTrueText(std::string_view text) {
  if (text.empty()) return false;
  const char c = UpperCase(text.substr(0, 1))[0];
  return std::string_view("1JTXY").find(c) != std::string_view::npos;
}

bool FileTrue(std::string_view value) {
  return UpperCase(value) == "TRUE";
}

// An empty or unknown text such as "1" is on here but off in FileTrue.
bool FileNotFalse(std::string_view value) {
  return UpperCase(value) != "FALSE";
}

std::optional<bool> PageRuleTrue(std::string_view value) {
  if (value.empty()) return std::nullopt;
  return UpperCase(value) == "TRUE";
}

std::optional<bool> PageRuleFalse(std::string_view value) {
  if (value.empty()) return std::nullopt;
  return UpperCase(value) != "FALSE";
}

std::optional<bool> PageSplit(std::string_view value) {
  if (value.empty()) return std::nullopt;
  return UpperCase(value) == "H";
}

std::optional<int64_t> MaxPixelsValue(std::string_view text) {
  const auto n = StrToIntStrict(text);
  if (!n || *n < 1 || *n > kMaxPixelsBound) return std::nullopt;
  return *n;
}

std::optional<int32_t> WatchdogSecondsValue(std::string_view text) {
  const auto n = StrToIntStrict(text);
  if (!n || *n < 0 || *n > kMaxWatchdogSeconds) return std::nullopt;
  return static_cast<int32_t>(*n);
}

std::optional<int32_t> BufferSizeValue(std::string_view text) {
  const auto n = StrToIntStrict(text);
  if (!n || *n < kMinBufferSize || *n > kMaxBufferSize) return std::nullopt;
  return static_cast<int32_t>(*n);
}

std::optional<int32_t> PanelSideValue(std::string_view text) {
  const auto n = StrToIntStrict(text);
  if (!n || *n < 1) return std::nullopt;
  return *n;
}

TPanelArea BoundPanelArea(int32_t width, int32_t height) {
  TPanelArea a{std::clamp(width, 0, kMaxPanelSide), std::clamp(height, 0, kMaxPanelSide), false};
  const int64_t pixels = int64_t{a.width} * a.height;
  if (pixels > kPanelPixelBudget) {
    // For 16384 x 16384 the area is 16 times the budget, so scale is 0.25 and the result 4096 x
    // 4096.
    const double scale = std::sqrt(static_cast<double>(kPanelPixelBudget) / static_cast<double>(pixels));
    a.width = std::max(1, static_cast<int32_t>(a.width * scale));
    a.height = std::max(1, static_cast<int32_t>(a.height * scale));
    while (int64_t{a.width} * a.height > kPanelPixelBudget) {  // rounding, at most a step or two
      if (a.width >= a.height)
        --a.width;
      else
        --a.height;
    }
  }
  // Compared with the arguments, so the clamp alone counts too: 20000 x 1000 becomes 16384 x 1000,
  // which is within the budget, and bounded is true.
  a.bounded = a.width != width || a.height != height;
  return a;
}

}  // namespace npk
