// The wall's geometry: layouts by name, their cells' rectangles, the
// letterbox and the choice of stream.
#include <gtest/gtest.h>

#include "wall/WallLayout.h"

using namespace npk;

namespace {

std::string RectText(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

std::vector<std::string> RectsText(const std::vector<QRect>& rects) {
  std::vector<std::string> out;
  for (const QRect& r : rects) out.push_back(RectText(r));
  return out;
}

TEST(WallLayout, ReadsEachKindAndRefusesTheRest) {
  struct TRow {
    const char* text;
    bool valid;
    int cells;
    const char* written;
  };
  const TRow rows[] = {
      {"1x1", true, 1, "1x1"}, {"3x3", true, 9, "3x3"}, {"2X4", true, 8, "2x4"},    {"8x8", true, 64, "8x8"},
      {"1+5", true, 6, "1+5"}, {"1+7", true, 8, "1+7"}, {"1+12", true, 13, "1+12"}, {"2+8", true, 10, "2+8"},
      {"0x3", false, 0, ""},   {"9x1", false, 0, ""},   {"3x", false, 0, ""},       {"x3", false, 0, ""},
      {"3x3x3", false, 0, ""}, {" 3x3", false, 0, ""},  {"-1x2", false, 0, ""},     {"1+6", false, 0, ""},
      {"", false, 0, ""},      {"+3x3", false, 0, ""},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.text);
    const auto layout = ParseLayout(row.text);
    ASSERT_EQ(layout.has_value(), row.valid);
    if (!layout) continue;
    EXPECT_EQ(layout->CellCount(), row.cells);
    EXPECT_EQ(layout->Text(), row.written);
    EXPECT_EQ(static_cast<int>(CellSpans(*layout).size()), row.cells);
  }
}

// Every kind in a 1200 x 900 area (a 4x4 grid there is 300 x 225 a cell):
// big cells first and spanning, the small ones row by row.
TEST(WallLayout, CellRectanglesOfEachKind) {
  const QRect area(0, 0, 1200, 900);
  struct TRow {
    const char* layout;
    std::vector<std::string> rects;
  };
  const TRow rows[] = {
      {"1x1", {"0,0 1200x900"}},
      {"1x2", {"0,0 600x900", "600,0 600x900"}},
      {"2x2", {"0,0 600x450", "600,0 600x450", "0,450 600x450", "600,450 600x450"}},
      {"1+5",
       {"0,0 800x600", "800,0 400x300", "800,300 400x300", "0,600 400x300", "400,600 400x300",
        "800,600 400x300"}},
      {"1+7",
       {"0,0 900x675", "900,0 300x225", "900,225 300x225", "900,450 300x225", "0,675 300x225",
        "300,675 300x225", "600,675 300x225", "900,675 300x225"}},
      {"1+12",
       {"300,225 600x450", "0,0 300x225", "300,0 300x225", "600,0 300x225", "900,0 300x225", "0,225 300x225",
        "900,225 300x225", "0,450 300x225", "900,450 300x225", "0,675 300x225", "300,675 300x225",
        "600,675 300x225", "900,675 300x225"}},
      {"2+8",
       {"0,0 600x450", "600,0 600x450", "0,450 300x225", "300,450 300x225", "600,450 300x225",
        "900,450 300x225", "0,675 300x225", "300,675 300x225", "600,675 300x225", "900,675 300x225"}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.layout);
    EXPECT_EQ(RectsText(CellRects(*ParseLayout(row.layout), area)), row.rects);
  }
}

// Sizes that do not divide evenly: the cells still tile the area exactly,
// at an offset, and no two differ by more than a pixel.
TEST(WallLayout, CellsTileAnAreaThatDoesNotDivide) {
  for (const char* text : {"3x3", "7x5", "8x8", "1+5", "1+7", "1+12", "2+8"}) {
    for (const QRect area : {QRect(10, 20, 1001, 767), QRect(0, 0, 7, 5), QRect(3, 3, 1, 1)}) {
      SCOPED_TRACE(std::string(text) + " in " + RectText(area));
      const TLayout layout = *ParseLayout(text);
      const std::vector<QRect> rects = CellRects(layout, area);
      int64_t covered = 0;
      for (size_t i = 0; i < rects.size(); ++i) {
        EXPECT_TRUE(area.contains(rects[i]) || rects[i].isEmpty()) << RectText(rects[i]);
        covered += static_cast<int64_t>(rects[i].width()) * rects[i].height();
        for (size_t j = i + 1; j < rects.size(); ++j) EXPECT_FALSE(rects[i].intersects(rects[j]));
      }
      EXPECT_EQ(covered, static_cast<int64_t>(area.width()) * area.height());
    }
  }
  const std::vector<QRect> rects = CellRects(GridLayout(1, 3), QRect(0, 0, 100, 10));
  EXPECT_EQ(RectsText(rects), (std::vector<std::string>{"0,0 33x10", "33,0 33x10", "66,0 34x10"}));
}

TEST(WallLayout, SmallestGridThatHoldsACount) {
  const std::pair<int, const char*> rows[] = {{0, "1x1"},  {1, "1x1"},  {2, "1x2"}, {3, "2x2"},
                                              {4, "2x2"},  {5, "2x3"},  {7, "3x3"}, {10, "3x4"},
                                              {17, "4x5"}, {64, "8x8"}, {65, "8x8"}};
  for (const auto& [count, grid] : rows) EXPECT_EQ(GridFor(count).Text(), grid) << count;
}

TEST(WallLayout, LetterboxKeepsThePicturesShapeCentred) {
  struct TRow {
    QRect cell;
    QSize picture;
    const char* box;
  };
  const TRow rows[] = {
      {{0, 0, 400, 300}, {640, 360}, "0,37 400x225"},      // wider picture: bars above and below
      {{0, 0, 400, 300}, {300, 400}, "87,0 225x300"},      // taller picture: bars left and right
      {{10, 10, 320, 180}, {1280, 720}, "10,10 320x180"},  // the same shape: no bars
      {{0, 0, 400, 300}, {}, "0,0 400x300"},               // no picture yet: the whole cell
      {{0, 0, 3, 1000}, {1920, 1080}, "0,499 3x2"},        // never smaller than a pixel
      {{0, 0, 16384, 16384}, {16384, 1}, "0,8191 16384x1"},
  };
  for (const TRow& row : rows) EXPECT_EQ(RectText(Letterbox(row.cell, row.picture)), row.box);
}

TEST(WallLayout, ACellLargerThanTheSubStreamShowsTheMainStream) {
  struct TRow {
    QSize shown, sub;
    bool hasMain, keepAspect;
    TStreamChoice want;
  };
  const TRow rows[] = {
      {{640, 360}, {640, 360}, true, true, TStreamChoice::Sub},     // exactly the sub's size
      {{641, 361}, {640, 360}, true, true, TStreamChoice::Main},    // a pixel more each way
      {{1280, 360}, {640, 360}, true, true, TStreamChoice::Sub},    // letterboxed to 640x360
      {{1280, 360}, {640, 360}, true, false, TStreamChoice::Main},  // stretched wider
      {{320, 180}, {640, 360}, true, true, TStreamChoice::Sub},
      {{1920, 1080}, {640, 360}, false, true, TStreamChoice::Sub},  // no main stream
      {{1920, 1080}, {}, true, true, TStreamChoice::Sub},           // sub not open yet
  };
  for (const TRow& row : rows)
    EXPECT_EQ(ChooseStream(row.shown, row.sub, row.hasMain, row.keepAspect), row.want)
        << row.shown.width() << "x" << row.shown.height();
}

}  // namespace
