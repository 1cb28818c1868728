/*
 * Checks how the text of a picture's comment is decoded, and how hex text becomes a 32-bit
 * integer. Each test walks a table of rows, and a failing check prints the row's name or hex text
 * while the remaining rows still run. The decoder gives results two ways: a returned caption,
 * camera and angle, and calls on a sink for alarm lines and zones. A recording sink turns those
 * calls into strings, so one vector comparison covers their number, arguments and order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pipeline/CommentMetadata.h"

using namespace npk;

namespace {

// Records the control's side effects in call order.
struct FakeSink : CommentSink {
  // An unexpected extra call fails a row just as a missing one does, since the whole vector is
  // compared.
  std::vector<std::string> calls;
  // Routes a camera to a panel; unless a row replaces it, panel 1 is the answer for all cameras.
  std::function<int(int)> panelFor = [](int) { return 1; };
  bool visible = true;

  void DrawZone(std::string_view zone) override { calls.push_back("Draw(" + std::string(zone) + ")"); }
  int TextPanelFor(int camera) override {
    // Logged before routing, so the trace shows the camera asked about even when the panel
    // returned is then rejected, as with camera 20.
    calls.push_back("PanelFor(" + std::to_string(camera) + ")");
    return panelFor(camera);
  }
  bool StripVisible(int panel) override {
    calls.push_back("Visible(" + std::to_string(panel) + ")");
    return visible;
  }
  void AddAlarmLine(int panel, std::string text, int number) override {
    // Empty text leaves two commas together, as in "Add(1,,12)".
    calls.push_back("Add(" + std::to_string(panel) + "," + text + "," + std::to_string(number) + ")");
  }
  void MergeAlarmLines(int panel) override { calls.push_back("Merge(" + std::to_string(panel) + ")"); }
};

}  // namespace

TEST(DecodeCommentText, CaptionTable) {
  const struct {
    const char* name;
    std::string comment;
    // In braces: a flag, the UTC offset in minutes as text, then the locale. A filled offset or
    // locale overrides the comment's own.
    CommentSettings settings;
    // Survives when the comment has no usable NUMBER: 4 stays 4 after "NUMBER:x3", though the
    // caption still shows "x3:".
    int cameraIn;
    // Site, number and name appear in the order of their lines, so "number:5" before "site-id:A"
    // gives " 5: A". Time and locale follow, each after a space, which is why an empty comment
    // yields two spaces. The offset can move the date: 01:00 on 1 March 2004 less 90 minutes is
    // 23:30 on 29 February. An invalid date, time or offset drops the whole time but keeps its
    // spaces.
    std::string caption;
    int camera;
    int angle;
  } cases[] = {
      {"the reference comment",
       "SITE-ID:Depot\nNUMBER:3\nNAME:Gate\nDATE:01/02/2005\nTIME:10:00:00\nUTCOFFSET:60\nLOCALE:GMT",
       {},
       0,
       " Depot 3:Gate 01Feb05 11:00:00 GMT",
       3,
       0},
      {"empty comment", "", {false, "", "CET"}, 7, "  CET", 7, 0},
      {"empty comment, no locale", "", {}, 7, "  ", 7, 0},
      {"keys ignore case", "number:5\nsite-id:A", {}, 0, " 5: A  ", 5, 0},
      {"blank before the colon is another key", "NAME :x\nNAME:y", {}, 0, "y  ", 0, 0},
      {"last alarm text wins",
       "ALARM-TEXT:one\nDATE:06/08/05\nTIME:23:59:59\nALARM-TEXT:two",
       {},
       0,
       " ALARM:two 06Aug05 23:59:59 ",
       0,
       0},
      {"DST is not shown", "DATE:01/02/2005\nTIME:10:00:00\nLOCALE:dSt", {}, 0, " 01Feb05 10:00:00", 0, 0},
      {"locale setting wins", "LOCALE:GMT", {false, "", "CET"}, 0, "  CET", 0, 0},
      {"-90 crosses midnight into a leap day",
       "DATE:01/03/2004\nTIME:01:00:00\nUTCOFFSET:-90",
       {},
       0,
       " 29Feb04 23:30:00 ",
       0,
       0},
      {"offset setting without a comment offset",
       "DATE:31/12/1999\nTIME:23:00:00",
       {false, "120", ""},
       0,
       " 01Jan00 01:00:00 ",
       0,
       0},
      {"offset setting replaces the comment's",
       "DATE:1/2/2005\nTIME:10:00:00\nUTCOFFSET:60",
       {false, "-60", ""},
       0,
       " 01Feb05 09:00:00 ",
       0,
       0},
      {"offset that is no integer", "DATE:01/02/2005\nTIME:10:00:00\nUTCOFFSET:1h", {}, 0, "  ", 0, 0},
      {"bad offset setting", "DATE:01/02/2005\nTIME:10:00:00", {false, "x", ""}, 0, "  ", 0, 0},
      {"day 32", "DATE:32/01/2005\nTIME:10:00:00", {}, 0, "  ", 0, 0},
      {"month 13", "DATE:01/13/2005\nTIME:10:00:00", {}, 0, "  ", 0, 0},
      {"29 Feb of a common year", "DATE:29/02/2005\nTIME:10:00:00", {}, 0, "  ", 0, 0},
      {"29 Feb 1900", "DATE:29/02/1900\nTIME:10:00:00", {}, 0, "  ", 0, 0},
      {"year 00 is 2000, a leap year", "DATE:29/02/00\nTIME:10:00:00", {}, 0, " 29Feb00 10:00:00 ", 0, 0},
      {"hour 25", "DATE:01/02/2005\nTIME:25:00:00", {}, 0, "  ", 0, 0},
      {"time without seconds", "DATE:01/02/2005\nTIME:9:05", {}, 0, " 01Feb05 09:05:00 ", 0, 0},
      {"date without time", "DATE:01/02/2005", {}, 0, "  ", 0, 0},
      {"offset beyond year 9999", "DATE:31/12/9999\nTIME:23:59:00\nUTCOFFSET:1", {}, 0, "  ", 0, 0},
      {"bad number keeps the camera", "NUMBER:x3", {}, 4, " x3:  ", 4, 0},
      {"angle", "ANGLE:180", {}, 0, "  ", 0, 180},
      {"bad angle gives 0", "ANGLE:abc", {}, 0, "  ", 0, 0},
      {"CR LF line ends", "\rSITE-ID:A\r\n\rNAME:B\r\nNUMBER:2\r\n", {}, 0, " AB 2:  ", 2, 0},
  };
  for (const auto& c : cases) {
    FakeSink sink;
    const CommentResult r = DecodeCommentText(c.comment, c.cameraIn, c.settings, sink);
    EXPECT_EQ(r.caption, c.caption) << c.name;
    EXPECT_EQ(r.FrameCamera, c.camera) << c.name;
    EXPECT_EQ(r.Angle, c.angle) << c.name;
    // No row here has a TEXT or VMDZONE line, so decoding a caption alone must leave the sink
    // untouched.
    EXPECT_TRUE(sink.calls.empty()) << c.name;
  }
}

TEST(DecodeCommentText, SinkCallTable) {
  // Panel equals camera, which lets a row reach a panel number outside 1..16 simply by its camera
  // number.
  const auto byCamera = [](int camera) { return camera; };
  const struct {
    const char* name;
    std::string comment;
    // With 0 and no earlier NUMBER line, a TEXT line makes no sink call, not even PanelFor.
    int cameraIn;
    bool vmdActive;
    bool stripsVisible;
    std::function<int(int)> panelFor;
    // Merge comes once, after all lines, and only for the last panel that took a line: adds to
    // panels 1 and 2 end in "Merge(2)" alone. A TEXT value without a colon makes no call.
    std::vector<std::string> calls;
  } cases[] = {
      {"lines go to the routed panel, merged once",
       "NUMBER:3\nTEXT:12 : Door open\nTEXT:13 : Gate",
       0,
       false,
       true,
       [](int) { return 2; },
       {"PanelFor(3)", "Visible(2)", "Add(2,Door open,12)", "PanelFor(3)", "Visible(2)", "Add(2,Gate,13)",
        "Merge(2)"}},
      {"merge for the panel of the last line only",
       "NUMBER:1\nTEXT:1 : a\nNUMBER:2\nTEXT:2 : b",
       0,
       false,
       true,
       byCamera,
       {"PanelFor(1)", "Visible(1)", "Add(1,a,1)", "PanelFor(2)", "Visible(2)", "Add(2,b,2)", "Merge(2)"}},
      {"no camera seen yet", "TEXT:12 : Door open", 0, false, true, byCamera, {}},
      {"strips hidden", "TEXT:12 : Door open", 5, false, false, byCamera, {"PanelFor(5)", "Visible(5)"}},
      {"short values read nothing past the end",
       "TEXT:1:\nTEXT::\nTEXT:x :\nTEXT:12 :\nTEXT:no colon",
       1,
       false,
       true,
       byCamera,
       {"PanelFor(1)", "Visible(1)", "PanelFor(1)", "Visible(1)", "PanelFor(1)", "Visible(1)", "PanelFor(1)",
        "Visible(1)", "Add(1,,12)", "Merge(1)"}},
      {"panel outside 1..16 is dropped", "TEXT:1 : a", 20, false, true, byCamera, {"PanelFor(20)"}},
      {"zones only while vmdactive", "VMDZONE:1,0,0,80,64", 0, false, true, byCamera, {}},
      {"zones in line order, trimmed",
       "VMDZONE:1,2,3,4,5\nNUMBER:1\nTEXT:1 : a\nvmdzone: 2,1,1,2,2 \r",
       0,
       true,
       true,
       byCamera,
       {"Draw(1,2,3,4,5)", "PanelFor(1)", "Visible(1)", "Add(1,a,1)", "Draw(2,1,1,2,2)", "Merge(1)"}},
  };
  for (const auto& c : cases) {
    FakeSink sink;
    sink.visible = c.stripsVisible;
    sink.panelFor = c.panelFor;
    CommentSettings settings;
    settings.VmdActive = c.vmdActive;
    DecodeCommentText(c.comment, c.cameraIn, settings, sink);
    EXPECT_EQ(sink.calls, c.calls) << c.name;
  }
}

// A character that is no hex digit counts as a zero digit: "1G" is 1*16+0 = 16 and "G1" is 0*16+1
// = 1. Only the low 32 bits remain, so "FFFFFFFF" is -1 and "100000000" is 0.
TEST(Hextoint, Table) {
  const struct {
    const char* hex;
    int32_t value;
  } cases[] = {
      {"", 0},          {"0", 0},         {"1A", 26}, {"ff", 255}, {"7FFFFFFF", 2147483647},
      {"FFFFFFFF", -1}, {"100000000", 0}, {"1G", 16}, {"G1", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Hextoint(c.hex), c.value) << c.hex;
}
