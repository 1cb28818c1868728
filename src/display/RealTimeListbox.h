// Alarm-list merging and the colour texts of the alarm-list settings.
#pragma once

#include <QColor>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace npk {

// One numbered alarm line.
struct AlarmItem {
  std::string text;
  int32_t number;
};

// The list operations the merge needs, so the same merge drives a widget or a plain vector.
class AlarmList {
 public:
  virtual ~AlarmList() = default;
  virtual int Count() const = 0;
  virtual AlarmItem At(int i) const = 0;
  virtual void Append(AlarmItem item) = 0;
  virtual void Insert(int index, AlarmItem item) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  // Brackets a batch of changes (a widget repaints once).
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}
};

class VectorAlarmList final : public AlarmList {
 public:
  VectorAlarmList() = default;
  explicit VectorAlarmList(std::vector<AlarmItem> initial) : items(std::move(initial)) {}
  int Count() const override { return static_cast<int>(items.size()); }
  AlarmItem At(int i) const override { return items.at(static_cast<size_t>(i)); }
  void Append(AlarmItem item) override { items.push_back(std::move(item)); }
  void Insert(int index, AlarmItem item) override;
  void Delete(int index) override;
  void Clear() override { items.clear(); }

  std::vector<AlarmItem> items;
};

// Stages one line of a frame's comment for the next merge.
void AddAlarmLine(AlarmList& staging, std::string text, int32_t number);

// Merges the staged lines into the visible list and empties the staging list.
// Forward: staged lines numbered above the last visible one are appended, then
// the oldest lines are dropped from the top down to listMax. Backward: the last
// listMax staged lines numbered below the first visible one are inserted at the
// top, then lines are dropped from the bottom. A negative listMax acts as 0.
void MergeAlarmLines(AlarmList& staging, AlarmList& visible, bool listForward, int32_t listMax);

// "#RRGGBB" (the "#" may be missing) -> "$BBGGRR", the colour text that ColourFromText reads.
std::string ColourFromHtml(std::string_view text);
// "$BBGGRR", "0xBBGGRR" or a decimal number -> 0x00BBGGRR; anything else, or a
// value outside 0 .. 0xFFFFFF: nullopt.
std::optional<uint32_t> ColourFromText(std::string_view text);
// 0x00BBGGRR -> the colour with those red, green and blue parts.
QColor ToQColor(uint32_t bgr);

}  // namespace npk
