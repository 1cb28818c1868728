// Panel grid geometry for every panel count, split modes and clearing.
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "control/SettingRules.h"

using npk::TNPKaltoPlugin;

namespace {
// The caller's pairs stand first in the bag and the shared ones are appended, so a test passes
// only the settings it is about. The returned control belongs with the fixture: keep `f` in scope
// as long as the reference is used.
TNPKaltoPlugin& Loaded(npktest::ControlFixture& f, int w, int h,
                       std::vector<std::pair<std::string, std::string>> p = {}) {
  p.emplace_back("URL", "http://127.0.0.1:1/x");
  p.emplace_back("debug", "true");
  p.emplace_back("width", std::to_string(w));
  p.emplace_back("height", std::to_string(h));
  TNPKaltoPlugin& c = f.Create(p);
  return c;
}
// Panels are numbered from 1 to 16 here, not from 0.
QRect Geo(TNPKaltoPlugin& c, int n) {
  return c.Panel[n]->geometry();
}
}  // namespace

// The index is the number of cells along a side. At 700 x 420 the bar takes 19 pixels, leaving
// 401, so three rows get 401 / 3 = 133 and three columns 700 / 3 = 233; the remainder is dropped.
TEST(PanelLayout, CellSizesSubtractTheStatusBar) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Loaded(f, 700, 420);
  EXPECT_EQ((std::array<int32_t, 4>{c.Layout.CellWidth[1], c.Layout.CellWidth[2], c.Layout.CellWidth[3],
                                    c.Layout.CellWidth[4]}),
            (std::array<int32_t, 4>{700, 350, 233, 175}));
  EXPECT_EQ((std::array<int32_t, 4>{c.Layout.CellHeight[1], c.Layout.CellHeight[2], c.Layout.CellHeight[3],
                                    c.Layout.CellHeight[4]}),
            (std::array<int32_t, 4>{401, 200, 133, 100}));
  npktest::ControlFixture g;
  // With the bar off, nothing is subtracted and a single cell has the full 420 pixels.
  TNPKaltoPlugin& hidden = Loaded(g, 700, 420, {{"statline", "false"}});
  EXPECT_EQ(hidden.Layout.CellHeight[1], 420);
}

// The count picks the smallest square grid that holds it, filled row by row. Panel 5 of 5 lies in
// a 3 x 3 grid at column 1, row 1, counted from 0, so at (233, 133); panel 12 of 12 lies in a 4 x
// 4 grid at column 3, row 2, so at (525, 200).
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
    // All 16 panels are checked, since the same control is laid out again for each row and a panel
    // above the count must be hidden.
    for (int n = 1; n <= 16; ++n) EXPECT_EQ(c.Panel[n]->isHidden(), n > r.count) << n;
  }
  // Going from 16 back to one checks the shrinking direction: panel 1 takes the whole area and the
  // others disappear.
  c.Showpanels(1);
  EXPECT_EQ(Geo(c, 1), QRect(0, 0, 700, 401));
  EXPECT_TRUE(c.Panel[2]->isHidden());
}

// Two panels do not use the square grid. By default they halve the width and keep the full 401
// pixels of height; with split "h" they keep the width and get 401 / 2 = 200 pixels each.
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

// The flag is a request that stays set until a layout of a grid carries it out. The two-panel
// layout leaves both flag and pictures alone; the four-panel one empties picture, caption and
// title, then resets the flag.
TEST(PanelLayout, ClearOnLayoutEmptiesOnlyGridsOfThreeOrMore) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Loaded(f, 700, 420);
  QImage pic(8, 8, QImage::Format_BGR888);
  pic.fill(Qt::red);
  for (int n = 1; n <= 4; ++n) {
    // Each panel needs something to lose, or the checks for empty panels below would pass without
    // any clearing.
    c.Image[n]->SetPicture(pic);
    c.Companel[n]->SetCaption("old");
    c.Layout.PanelTitle[n] = "old";
  }
  c.Layout.ClearOnLayout = true;
  c.Showpanels(2);
  EXPECT_TRUE(c.Layout.ClearOnLayout) << "kept pending by a two-panel layout";
  EXPECT_TRUE(c.Image[1]->HasPicture());
  c.Showpanels(4);
  EXPECT_FALSE(c.Layout.ClearOnLayout);
  for (int n = 1; n <= 4; ++n) {
    EXPECT_FALSE(c.Image[n]->HasPicture());
    EXPECT_EQ(c.Companel[n]->Caption(), "");
    EXPECT_EQ(c.Layout.PanelTitle[n], "");
  }
}

TEST(PanelLayout, ToplineOffHidesEveryCaptionBar) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Loaded(f, 700, 420, {{"topline", "false"}});
  for (int n = 1; n <= 16; ++n) EXPECT_TRUE(c.Companel[n]->isHidden()) << n;
  c.Showpanels(1);
  // A widget's y is relative to its parent, so 0 means that no room is left for the hidden caption
  // bar.
  EXPECT_EQ(c.Image[1]->y(), 0) << "the picture starts at the top of its panel";
}

// Whatever a page asks for, the panels' pictures together stay within the
// budget; a bad size keeps the one there was, a large one is made smaller
// with a line in the status bar.
TEST(PanelLayout, ThePanelAreaAPageAsksForIsBounded) {
  // Each text is used for both sides. The first three are refused, 2147483648 being one more than
  // an int32_t holds. 16384 is allowed as a side, but its square exceeds 16777216 pixels, so 4096
  // x 4096 results; 4096 meets that limit exactly and gives no message.
  const struct {
    const char* side;
    int32_t laidOut;  // width and height taken
    bool told;
  } rows[] = {
      {"0", 0, false},        {"-1", 0, false},      {"2147483648", 0, false},
      {"100000", 4096, true}, {"16384", 4096, true}, {"4096", 4096, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.side);
    // A new control for each row means a refused size leaves 0, not the size of the row before.
    npktest::ControlFixture f;
    // The sizes go in as text because `Loaded` takes int and could not pass on 2147483648.
    TNPKaltoPlugin& c = f.Create({{{"URL", "http://127.0.0.1:1/display_pic.cgi?seq=FFFF"},
                                   {"debug", "true"},
                                   {"width", r.side},
                                   {"height", r.side}}});
    EXPECT_EQ(c.Display.EmbedWidth, r.laidOut);
    EXPECT_EQ(c.Display.EmbedHeight, r.laidOut);
    const std::string message = c.StatusBar1->Panels()[3].Text;
    EXPECT_EQ(message.rfind("Panel area ", 0) == 0, r.told) << message;
    if (r.told) {
      EXPECT_EQ(message,
                std::string("Panel area ") + r.side + " x " + r.side +
                    " is too large; laid out at 4096 x 4096 (at most 16384 a side and 16777216 pixels)");
    }
    // Both ends are tried: sixteen small pictures added up, and one that fills the area.
    for (const int count : {16, 1}) {
      c.Showpanels(count);
      int64_t pixels = 0;
      for (int n = 1; n <= 16; ++n)
        if (!c.Panel[n]->isHidden()) pixels += int64_t{c.Image[n]->width()} * c.Image[n]->height();
      // This is an ASSERT so that an area over the budget ends the test before the buffers below
      // are allocated.
      ASSERT_LE(pixels, npk::kPanelPixelBudget) << count << " panels";
      // What the frames are composed into, allocated as the frame path does.
      int64_t bytes = 0;
      for (int n = 1; n <= 16; ++n)
        if (!c.Panel[n]->isHidden()) bytes += c.Image[n]->BackBuffer().sizeInBytes();
      // The bound allows four bytes for each pixel of the budget.
      EXPECT_LE(bytes, 4 * npk::kPanelPixelBudget) << count << " panels";
    }
  }
}

// The container's size, as the host passes it: before the load the start
// size that the page replaces; after it the panels follow at once, and a
// reload keeps it.
TEST(PanelLayout, TheContainersAreaLaysThePanelsOut) {
  npktest::ControlFixture f;
  // The control is built by hand because its area has to be set before `Load`.
  auto* c = new TNPKaltoPlugin(&f.host);
  f.control = c;
  EXPECT_EQ(c->SetPanelArea(0, 10), npk::E_INVALIDARG);
  // The heights used here leave round numbers once the bar's 19 pixels are gone: 619 gives 600, so
  // the 2 x 2 grid has cells of 400 x 300.
  ASSERT_EQ(c->SetPanelArea(800, 619), npk::S_OK);
  auto bag = std::make_shared<npk::TPropertyBag>();
  bag->Write("URL", "http://127.0.0.1:1/display_pic.cgi?seq=F");
  bag->Write("debug", "true");
  bag->Write("height", "-1");
  c->Load(bag, std::make_shared<npk::TErrorLog>());
  EXPECT_EQ(c->Display.EmbedWidth, 800);
  EXPECT_EQ(c->Display.EmbedHeight, 619) << "a bad page value keeps the container's";
  c->CheckURL();
  EXPECT_EQ(Geo(*c, 4), QRect(400, 300, 400, 300));

  ASSERT_EQ(c->SetPanelArea(1000, 519), npk::S_OK);
  EXPECT_EQ(Geo(*c, 4), QRect(500, 250, 500, 250));
  c->TogglePanelEnlarged(3);
  ASSERT_EQ(c->SetPanelArea(600, 419), npk::S_OK);
  EXPECT_EQ(c->EnlargedPanel(), 3) << "an enlarged panel stays enlarged";
  // The enlarged panel follows the new area too: 600 wide and 419 - 19 = 400 high.
  EXPECT_EQ(Geo(*c, 3), QRect(0, 0, 600, 400));

  npk::WideString name = u"reset", value = u"yes";
  ASSERT_EQ(c->PARAM(&name, &value), npk::S_OK);
  EXPECT_EQ(c->Display.EmbedWidth, 600);
  EXPECT_EQ(c->Display.EmbedHeight, 419);
  // A size that is too large succeeds and is reduced, unlike the zero width above, which is
  // refused.
  ASSERT_EQ(c->SetPanelArea(100000, 100000), npk::S_OK);
  EXPECT_EQ(c->Display.EmbedWidth, 4096) << "the container is bounded as the page is";
}
