// Panel grid geometry for every panel count, split modes and clearing.
#include <gtest/gtest.h>

#include "ControlFixture.h"

using npk::TNPKaltoPlugin;

namespace {
TNPKaltoPlugin& Loaded(npktest::ControlFixture& f, int w, int h,
                       std::vector<std::pair<std::string, std::string>> p = {}) {
  p.emplace_back("URL", "http://127.0.0.1:1/x");
  p.emplace_back("debug", "true");
  p.emplace_back("width", std::to_string(w));
  p.emplace_back("height", std::to_string(h));
  TNPKaltoPlugin& c = f.Create(p);
  return c;
}
QRect Geo(TNPKaltoPlugin& c, int n) {
  return c.Panel[n]->geometry();
}
}  // namespace

TEST(PanelLayout, CellSizesSubtractTheStatusBar) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Loaded(f, 700, 420);
  EXPECT_EQ((std::array<int32_t, 4>{c.CellWidth[1], c.CellWidth[2], c.CellWidth[3], c.CellWidth[4]}),
            (std::array<int32_t, 4>{700, 350, 233, 175}));
  EXPECT_EQ((std::array<int32_t, 4>{c.CellHeight[1], c.CellHeight[2], c.CellHeight[3], c.CellHeight[4]}),
            (std::array<int32_t, 4>{401, 200, 133, 100}));
  npktest::ControlFixture g;
  TNPKaltoPlugin& hidden = Loaded(g, 700, 420, {{"statline", "false"}});
  EXPECT_EQ(hidden.CellHeight[1], 420);
}

TEST(PanelLayout, GridsByCount) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Loaded(f, 700, 420);
  struct Row {
    int count;
    QRect last;  // geometry of the last panel laid out
  } rows[] = {
      {3, QRect(0, 200, 350, 200)},   {4, QRect(350, 200, 350, 200)},  {5, QRect(233, 133, 233, 133)},
      {9, QRect(466, 266, 233, 133)}, {12, QRect(525, 200, 175, 100)}, {16, QRect(525, 300, 175, 100)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.count);
    c.Showpanels(r.count);
    EXPECT_EQ(Geo(c, r.count), r.last);
    EXPECT_EQ(Geo(c, 1).topLeft(), QPoint(0, 0));
    for (int n = 1; n <= 16; ++n) EXPECT_EQ(c.Panel[n]->isHidden(), n > r.count) << n;
  }
  c.Showpanels(1);
  EXPECT_EQ(Geo(c, 1), QRect(0, 0, 700, 401));
  EXPECT_TRUE(c.Panel[2]->isHidden());
}

TEST(PanelLayout, TwoPanelsSideBySideOrStacked) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& v = Loaded(f, 700, 420);
  v.Showpanels(2);
  EXPECT_EQ(Geo(v, 1), QRect(0, 0, 350, 401));
  EXPECT_EQ(Geo(v, 2), QRect(350, 0, 350, 401));
  npktest::ControlFixture g;
  TNPKaltoPlugin& h = Loaded(g, 700, 420, {{"split", "h"}});
  h.Showpanels(2);
  EXPECT_EQ(Geo(h, 1), QRect(0, 0, h.width(), 200));
  EXPECT_EQ(Geo(h, 2), QRect(0, 200, h.width(), 200));
}

TEST(PanelLayout, ClearOnLayoutEmptiesOnlyGridsOfThreeOrMore) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Loaded(f, 700, 420);
  QImage pic(8, 8, QImage::Format_BGR888);
  pic.fill(Qt::red);
  for (int n = 1; n <= 4; ++n) {
    c.Image[n]->SetPicture(pic);
    c.Companel[n]->SetCaption("old");
    c.PanelTitle[n] = "old";
  }
  c.ClearOnLayout = true;
  c.Showpanels(2);
  EXPECT_TRUE(c.ClearOnLayout) << "kept pending by a two-panel layout";
  EXPECT_TRUE(c.Image[1]->HasPicture());
  c.Showpanels(4);
  EXPECT_FALSE(c.ClearOnLayout);
  for (int n = 1; n <= 4; ++n) {
    EXPECT_FALSE(c.Image[n]->HasPicture());
    EXPECT_EQ(c.Companel[n]->Caption(), "");
    EXPECT_EQ(c.PanelTitle[n], "");
  }
}

TEST(PanelLayout, ToplineOffHidesEveryCaptionBar) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Loaded(f, 700, 420, {{"topline", "false"}});
  for (int n = 1; n <= 16; ++n) EXPECT_TRUE(c.Companel[n]->isHidden()) << n;
  c.Showpanels(1);
  EXPECT_EQ(c.Image[1]->y(), 0) << "the picture starts at the top of its panel";
}
