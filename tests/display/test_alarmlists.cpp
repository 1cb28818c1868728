/*
 * Checks the merging of staged alarm lines into the visible list, the conversion of colour texts
 * and the scroll range of the list box. The merge works on the AlarmList interface, so the same
 * function runs here over plain vectors and, through an adaptor, over two real list boxes. It
 * empties the staging list and cuts the visible one to a limit, at the top when going forward and
 * at the bottom when going backward.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "display/HSListBox.h"
#include "display/RealTimeListbox.h"

namespace {

using npk::AlarmItem;
using npk::VectorAlarmList;

std::vector<AlarmItem> Lines(std::initializer_list<int32_t> numbers) {
  std::vector<AlarmItem> items;
  for (int32_t n : numbers) items.push_back(AlarmItem{"line " + std::to_string(n), n});
  return items;
}

// Reads through the interface, so it serves the vector lists and the list box adaptors alike.
std::vector<int32_t> Numbers(const npk::AlarmList& list) {
  std::vector<int32_t> numbers;
  for (int i = 0; i < list.Count(); ++i) numbers.push_back(list.At(i).number);
  return numbers;
}

// Forward, staged lines numbered above the last visible one go to the end; backward, those
// numbered below the first visible one go to the front. With a limit of 3, backward looks only at
// the last three staged lines, 18, 19 and 21. It drops 21, which is not below 20, and then cuts
// 18, 19, 20, 21 to 18, 19, 20.
TEST(AlarmLists, MergeKeepsLineOrderAndTheLimit) {
  struct Row {
    const char* name;
    std::vector<AlarmItem> visible, staged;
    bool forward;
    int32_t listMax;
    std::vector<int32_t> expected;
  } rows[] = {
      // The second 13 stays: staged lines are compared with the last number shown before the merge.
      {"forward", Lines({10, 11, 12}), Lines({12, 13, 13, 14}), true, 100, {10, 11, 12, 13, 13, 14}},
      {"forward trimmed from the top",
       Lines({10, 11, 12}),
       Lines({12, 13, 13, 14}),
       true,
       4,
       {12, 13, 13, 14}},
      {"forward into an empty list", {}, Lines({0, 2, 1}), true, 10, {2, 1}},  // above 0, as staged
      {"backward", Lines({20, 21}), Lines({17, 18, 19, 21}), false, 100, {17, 18, 19, 20, 21}},
      {"backward trimmed from the bottom", Lines({20, 21}), Lines({17, 18, 19, 21}), false, 3, {18, 19, 20}},
      {"backward takes the last listmax staged", {}, Lines({1, 2, 3, 4}), false, 2, {3, 4}},
      {"listmax 0 empties", Lines({10, 11}), Lines({12}), true, 0, {}},
      {"negative listmax acts as 0", Lines({10, 11}), Lines({9}), false, -3, {}},
  };
  for (Row& r : rows) {
    VectorAlarmList visible(r.visible), staging(r.staged);
    npk::MergeAlarmLines(staging, visible, r.forward, r.listMax);
    EXPECT_EQ(Numbers(visible), r.expected) << r.name;
    // Staged lines that were not taken over must be gone as well, or they would turn up in the
    // next merge.
    EXPECT_EQ(staging.Count(), 0) << r.name;
  }
}

TEST(AlarmLists, MergedLinesKeepTheirText) {
  VectorAlarmList visible, staging;
  npk::AddAlarmLine(staging, "Door 3 open", 7);
  npk::MergeAlarmLines(staging, visible, true, 5);
  ASSERT_EQ(visible.Count(), 1);
  EXPECT_EQ(visible.At(0).text, "Door 3 open");
}

TEST(AlarmLists, Colours) {
  // HTML puts red first and the result puts blue first, so the pairs 10 20 30 come out as 30 20
  // 10. The leading # may be absent.
  EXPECT_EQ(npk::ColourFromHtml("#102030"), "$302010");
  EXPECT_EQ(npk::ColourFromHtml("FF0000"), "$0000FF");
  EXPECT_EQ(npk::ColourFromHtml("#FFF"), "$FFF");  // a short text gives what is there
  EXPECT_EQ(npk::ColourFromHtml(""), "$");

  struct Row {
    const char* text;
    std::optional<uint32_t> colour;
  } rows[] = {{"$302010", 0x302010u}, {"$0000FF", 0xFFu},        {"255", 0xFFu},
              {"$", std::nullopt},    {"$GG0000", std::nullopt}, {"", std::nullopt},
              {"-1", std::nullopt},   {"$1000000", std::nullopt}};
  // A $ marks hexadecimal and its absence decimal, so "$0000FF" and "255" are the same colour.
  // Three bytes are the limit: $1000000 is one past $FFFFFF and is refused.
  for (const Row& r : rows) EXPECT_EQ(npk::ColourFromText(r.text), r.colour) << r.text;

  // Red ends up in the lowest byte: FF0000 becomes $0000FF, then 0xFF, and ToQColor reads that
  // byte as red.
  const QColor red = npk::ToQColor(*npk::ColourFromText(npk::ColourFromHtml("FF0000")));
  EXPECT_EQ(red, QColor(255, 0, 0));
  EXPECT_EQ(npk::ToQColor(0x302010), QColor(0x10, 0x20, 0x30));
}

TEST(HSListBox, ScrollExtentFollowsTheWidestLine) {
  QWidget form;
  auto* list = new npk::THSListBox(&form);
  list->setGeometry(0, 0, 120, npk::THSListBox::kItemHeight * 4);
  form.show();

  const QFontMetrics metrics(list->font());
  // The extent expected for a line: its text's advance plus one average character, measured in the
  // list's own font.
  auto width = [&](const QString& s) { return metrics.horizontalAdvance(s) + metrics.averageCharWidth(); };
  const QString shortLine = "short", middle = "a middling alarm line", wide = QString(80, 'W');

  list->AddItem(shortLine, 1);
  EXPECT_EQ(list->MaxExtent(), width(shortLine));
  list->AddItem(wide, 2);
  list->InsertItem(0, middle, 0);
  // Inserting at 0 moved the others down, so the widest line, number 2, is now at index 2.
  EXPECT_EQ(list->MaxExtent(), width(wide));
  EXPECT_EQ(list->ItemText(0), middle);
  EXPECT_EQ(list->ItemNumber(2), 2);

  QScrollBar* bar = list->horizontalScrollBar();
  // The scroll bar may get its range only once events have run, hence the wait. The range is the
  // part of the extent that the viewport cannot show.
  EXPECT_TRUE(npktest::WaitFor([&] { return bar->maximum() == width(wide) - list->viewport()->width(); }))
      << bar->maximum();

  list->DeleteItem(2);  // the widest
  EXPECT_EQ(list->MaxExtent(), width(middle));
  list->DeleteItem(0);
  EXPECT_EQ(list->MaxExtent(), width(shortLine));
  list->DeleteItem(5);  // out of range: nothing happens
  EXPECT_EQ(list->Count(), 1);
  // Two lines of the widest width: the range stays until both are gone.
  list->AddItem(wide, 3);
  list->AddItem(wide, 4);
  // The lines are now short, wide, wide. Index 1 is a wide line both times, because the second one
  // moves up when the first goes.
  list->DeleteItem(1);
  EXPECT_EQ(list->MaxExtent(), width(wide));
  list->DeleteItem(1);
  EXPECT_EQ(list->MaxExtent(), width(shortLine));
  list->ClearItems();
  EXPECT_EQ(list->MaxExtent(), 0);
  EXPECT_TRUE(npktest::WaitFor([&] { return bar->maximum() == 0; }));
}

TEST(HSListBox, DrivesTheMergeThroughTheAdaptor) {
  QWidget form;
  auto* visibleBox = new npk::THSListBox(&form);
  auto* stagingBox = new npk::THSListBox(&form);
  npk::HSListBoxAlarmList visible(*visibleBox), staging(*stagingBox);
  for (int32_t n : {20, 21}) visible.Append(AlarmItem{"line " + std::to_string(n), n});
  for (int32_t n : {17, 18, 19, 21}) npk::AddAlarmLine(staging, "line " + std::to_string(n), n);
  npk::MergeAlarmLines(staging, visible, false, 10);
  // Counted on the box itself, which shows that the merge worked through the adaptor and not on a
  // copy.
  EXPECT_EQ(stagingBox->Count(), 0);
  EXPECT_EQ(Numbers(visible), (std::vector<int32_t>{17, 18, 19, 20, 21}));
  EXPECT_EQ(visible.At(0).text, "line 17");

  // Texts that are not UTF-8 show as Latin-1 and come back as the same bytes.
  npk::AddAlarmLine(staging, "Caf\xE9", 30);
  npk::MergeAlarmLines(staging, visible, true, 10);
  EXPECT_EQ(visibleBox->ItemText(5), QString::fromUtf8("Caf\xC3\xA9"));
  EXPECT_EQ(visible.At(5).text, "Caf\xE9");
  EXPECT_EQ(visibleBox->ItemNumber(5), 30);
}

}  // namespace
