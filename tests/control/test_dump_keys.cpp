// The state dump's keys that scripts and D-Bus callers read, for fixed
// inputs: one row a key (a path into the dump) and the JSON value it holds.
// Only what callers use is listed, so that a change of the control's inner
// shape is free and a change of what they read is seen.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

#include "ControlFixture.h"
#include "ScriptedServer.h"
#include "TestSupport.h"

using npk::TNPKaltoPlugin;
using npktest::ControlFixture;
using npktest::Script;
using npktest::Step;

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

struct Row {
  const char* path;      // "state/ListLines", "components/StatusBar1/panels/3/text"
  const char* expected;  // JSON; "PORT" in a string stands for the server's port
};

// Walks the dump one path part at a time: a part that reads as a number indexes an array, anything
// else is an object key, so in components/StatusBar1/panels/3/text the 3 picks the fourth panel. A
// missing key or index gives Undefined, which stays so through the remaining parts.
QJsonValue At(const QJsonObject& dump, const QString& path) {
  QJsonValue v = dump;
  for (const QString& part : path.split('/')) {
    bool index = false;
    const int i = part.toInt(&index);
    v = index ? v.toArray().at(i) : v.toObject().value(part);
  }
  return v;
}

// Compares JSON values and not text, so types count: the string "30" is not the number 30. The
// checks are EXPECT, so one run reports each row that differs.
void ExpectRows(const QJsonObject& dump, const std::vector<Row>& rows, const std::string& port) {
  for (const Row& row : rows) {
    std::string expected = row.expected;
    // An empty port leaves the text alone. Otherwise PORT is replaced inside its quotes, so port
    // 40001 is expected as the string "40001" and not as a number.
    for (size_t at; !port.empty() && (at = expected.find("PORT")) != std::string::npos;)
      expected.replace(at, 4, port);
    // A JSON document has an array or an object at its top, so the bare value is wrapped and taken
    // out again: 5 is parsed as [5]. The expected text must be valid JSON, since text that does
    // not parse gives Undefined, as At does for a missing path.
    const QJsonValue want = QJsonDocument::fromJson(("[" + expected + "]").c_str()).array().at(0);
    const QJsonValue got = At(dump, row.path);
    EXPECT_EQ(got, want) << row.path << " is "
                         << QJsonDocument(QJsonArray{got}).toJson(QJsonDocument::Compact).toStdString();
  }
}

// Builds one part of the stream: its head, a JPEG with the camera's metadata as comment, and a
// line break. n shows in the seconds, the alarm and the text, so the dump tells which round it
// holds: n = 2 gives 10:16:12, door 2 and 2 line. The seconds are valid for n from 0 to 49.
std::string Frame(int camera, int n) {
  npktest::JpegRecipe r;
  r.width = 96;
  r.height = 72;
  r.comments = {"SITE-ID:Gate\r\nNAME:Cam " + std::to_string(camera) + "\r\nNUMBER:" +
                std::to_string(camera) + "\r\nDATE:31/12/2026\r\nTIME:10:16:" + std::to_string(10 + n) +
                "\r\nMSec:250\r\nUTCOFFSET:60\r\n" + "LOCALE:CET\r\nALARM-TEXT:door " + std::to_string(n) +
                "\r\nTEXT:" + std::to_string(n) + " line\r\nVMDZONE:0,0,10,10\r\n"};
  const std::vector<uint8_t> jpeg = npktest::MakeJpeg(r);
  return npktest::PartHead() + std::string(jpeg.begin(), jpeg.end()) + "\r\n";
}

}  // namespace

TEST(StateDumpKeys, ALoadWithEverySettingKind) {
  ControlFixture f;
  // The values differ from the defaults, for example stalltime 7 against 5 and filenamelimit 9
  // against 15, so a setting that is not read fails its row.
  f.WriteIni(
      "[General]\nlistbox=2\nlistmax=5\nlistback=#102030\nstats=TRUE\nsplit=H\nvmdactive=TRUE\n"
      "mindiskspace=12345\nmaxfilesize=99\nfilenamelimit=9\nmaxpixels=1000000\ndecodescale=fit\n"
      "stalltime=7\nstalltimeout=20\nbuffersize=300000\n[Datetime]\nutcoffset=30\nlocale=Here\n");
  // None of these names is in the file above, so no row depends on which source wins. Debug mode
  // keeps the load from connecting, hence wsClosed below.
  TNPKaltoPlugin& c = f.Create(Params{{"URL", "http://127.0.0.1:1/display_pic.cgi?seq=5&res=MED"},
                                      {"width", "704"},
                                      {"height", "596"},
                                      {"topline", "false"},
                                      {"aviwidth", "320"},
                                      {"listtext", "#FF0000"},
                                      {"debug", "TRUE"}});
  // The cell sizes are the area divided by one to four with the fraction dropped: 704 gives 704,
  // 352, 234, 176 and 577 gives 577, 288, 192, 144.
  ExpectRows(c.DumpState(),
             {
                 {"state/URLText", R"("http://127.0.0.1:1/display_pic.cgi?seq=5&res=MED")"},
                 {"state/MultiCamera", R"(false)"},
                 {"state/ListLines", R"(2)"},
                 {"state/ListMax", R"(5)"},
                 {"state/ListBackColour", R"("#102030")"},
                 {"state/ListTextColour", R"("#FF0000")"},
                 {"state/ShowStats", R"(true)"},
                 {"state/SplitH", R"(true)"},
                 {"state/VmdActive", R"(true)"},
                 {"state/TopLine", R"(false)"},
                 {"state/DebugMode", R"(true)"},
                 {"state/MinDiskSpace", R"(12345)"},
                 {"state/MaxFileSize", R"(99)"},
                 {"state/FileNameLimit", R"(9)"},
                 {"state/MaxPixels", R"(1000000)"},
                 {"state/DecodeScale", R"("fit")"},
                 {"state/StallTime", R"(7)"},
                 {"state/StallTimeout", R"(20)"},
                 {"state/BufferSize", R"(300000)"},
                 {"state/UtcOffsetSetting", R"("30")"},
                 {"state/LocaleSetting", R"("Here")"},
                 {"state/EmbedWidth", R"(704)"},
                 {"state/EmbedHeight", R"(596)"},
                 {"state/AviWidth", R"(320)"},
                 {"state/CellWidth", R"([704, 352, 234, 176])"},
                 {"state/CellHeight", R"([577, 288, 192, 144])"},
                 {"state/LivesocketState", R"("wsClosed")"},
                 {"state/Running", R"(false)"},
                 {"state/PanelSources", R"([])"},
                 {"state/Password", R"("not set")"},
                 {"components/Panel1/visible", R"(true)"},
                 {"components/Panel1/width", R"(704)"},
                 {"components/Panel1/height", R"(577)"},
                 {"components/Button1/visible", R"(true)"},
                 {"components/Button1/caption", R"("Start")"},
                 {"components/Edit1/visible", R"(true)"},
                 {"components/StatusBar1/visible", R"(true)"},
                 {"components/StatusBar1/panels/3/text", R"("")"},
             },
             "");
}

TEST(StateDumpKeys, FramesOfAMultiCameraStream) {
  std::string frames;
  // Cameras 1 and 3 take turns for three rounds, which makes six frames, the last from camera 3
  // with n = 2.
  for (int n = 0; n < 3; ++n) frames += Frame(1, n) + Frame(3, n);
  npktest::ScriptedServer server(
      Script{Step::AwaitRequest(), Step::Send(npktest::StreamHead() + frames), Step::Stall()});
  ASSERT_TRUE(server.ok());
  ControlFixture f;
  f.WriteIni("[General]\nlistbox=2\nvmdactive=TRUE\nstalltime=0\nstalltimeout=0\n");
  TNPKaltoPlugin& c = f.Create(Params{
      {"URL", server.url("/display_pic.cgi?seq=5")}, {"width", "704"}, {"height", "596"}, {"stats", "true"}});
  // Wait for the sixth frame before the dump: earlier, titles and captions could still be those of
  // a previous round.
  ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.TotalFrames == 6; }));
  // The captions add UTCOFFSET in minutes to the frame's time: 10:16:12 and 60 give 11:16:12. Two
  // cameras share the width of 704, so Panel1 is 352 wide and Panel3 is hidden.
  ExpectRows(
      c.DumpState(),
      {
          {"state/HostText", R"("127.0.0.1")"},
          {"state/PortText", R"("PORT")"},
          {"state/RequestPath", R"("/display_pic.cgi?seq=5")"},
          {"state/MultiCamera", R"(true)"},
          {"state/SeqCount", R"(2)"},
          {"state/SeqCamera", R"([1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0])"},
          {"state/TotalFrames", R"(6)"},
          {"state/FrameCamera", R"(3)"},
          {"state/LivesocketState", R"("wsConnected")"},
          {"state/Running", R"(true)"},
          {"state/DataStarted", R"(true)"},
          {"state/PanelStalled",
           R"([false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, false])"},
          {"state/PanelTitle/0",
           R"("SITE-ID:Gate\r\nNAME:Cam 1\r\nNUMBER:1\r\nDATE:31/12/2026\r\nTIME:10:16:12\r\nMSec:250\r\nUTCOFFSET:60\r\nLOCALE:CET\r\nALARM-TEXT:door 2\r\nTEXT:2 line\r\nVMDZONE:0,0,10,10\r\n")"},
          {"state/PanelTitle/2", R"("")"},
          {"state/ListForward", R"(true)"},
          {"components/Panel1/visible", R"(true)"},
          {"components/Panel2/visible", R"(true)"},
          {"components/Panel3/visible", R"(false)"},
          {"components/Panel1/width", R"(352)"},
          {"components/Panel1/height", R"(577)"},
          {"components/Companel1/caption", R"(" GateCam 1 1: ALARM:door 2 31Dec26 11:16:12 CET")"},
          {"components/Companel2/caption", R"(" GateCam 3 3: ALARM:door 2 31Dec26 11:16:12 CET")"},
          {"components/lstVisible1/visible", R"(true)"},
          {"components/StatusBar1/panels/1/text", R"("Running")"},
          {"components/StatusBar1/panels/3/text", R"("")"},
      },
      std::to_string(server.port()));
}
