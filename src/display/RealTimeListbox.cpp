/*
 * Merges batches of numbered lines into a shown list and converts colour texts. Lines gather in a
 * staging list through AddAlarmLine; MergeAlarmLines then carries over those beyond the numbers
 * already shown, trims the result and empties the staging list. Both lists are reached only
 * through AlarmList. The colour functions chain: the text ColourFromHtml makes is read by
 * ColourFromText, whose number ToQColor unpacks.
 */
#include "display/RealTimeListbox.h"

#include <algorithm>
#include <limits>

#include "platform/TextConv.h"

namespace npk {

void VectorAlarmList::Insert(int index, AlarmItem item) {
  const auto at = std::clamp<int>(index, 0, Count());
  items.insert(items.begin() + at, std::move(item));
}

void VectorAlarmList::Delete(int index) {
  if (index >= 0 && index < Count()) items.erase(items.begin() + index);
}

void AddAlarmLine(AlarmList& staging, std::string text, int32_t number) {
  staging.Append(AlarmItem{std::move(text), number});
}

void MergeAlarmLines(AlarmList& staging, AlarmList& visible, bool listForward, int32_t listMax) {
  // A negative limit would otherwise never be reached by trimming.
  const int limit = std::max<int32_t>(listMax, 0);
  // These stand in for an empty visible list: going forward, numbers above 0 pass; going backward,
  // numbers below the largest int32_t do.
  int32_t last = 0;
  int32_t first = std::numeric_limits<int32_t>::max();
  if (visible.Count() > 0) {
    last = visible.At(visible.Count() - 1).number;
    first = visible.At(0).number;
  }

  visible.BeginUpdate();
  const int staged = staging.Count();
  if (listForward) {
    // Every staged line is compared with the last number shown before the merge.
    for (int i = 0; i < staged; ++i) {
      AlarmItem item = staging.At(i);
      if (item.number > last) visible.Append(std::move(item));
    }
    while (visible.Count() > limit) visible.Delete(0);
  } else {
    // With 10 staged lines and a limit of 4, indexes 9 down to 6 are visited; inserting each at
    // the top keeps them in staged order.
    const int start = staged > limit ? staged - limit : 0;
    for (int i = staged - 1; i >= start; --i) {
      AlarmItem item = staging.At(i);
      if (item.number < first) visible.Insert(0, std::move(item));
    }
    while (visible.Count() > limit) visible.Delete(visible.Count() - 1);
  }
  visible.EndUpdate();
  staging.Clear();
}

std::string ColourFromHtml(std::string_view text) {
  std::string html(text);
  if (html.empty() || html[0] != '#') html.insert(0, 1, '#');
  // Characters past the end are simply missing, as with a too-short text.
  auto part = [&html](size_t from) { return from < html.size() ? html.substr(from, 2) : std::string(); };
  // "FF8000" gains its "#", and the pairs are then taken from the back: "$0080FF".
  return "$" + part(5) + part(3) + part(1);
}

std::optional<uint32_t> ColourFromText(std::string_view text) {
  const auto value = StrToIntStrict(text);
  if (!value || *value < 0 || *value > 0xFFFFFF) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

QColor ToQColor(uint32_t bgr) {
  // Red sits in the lowest byte: 0x0080FF gives red 255, green 128, blue 0.
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

}  // namespace npk
