// The host program end to end: pages, --param, dumps, snapshots and bad input.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "TestSupport.h"

namespace {

// Runs the host program as a separate process and keeps its exit status, its two output streams
// and the JSON object parsed from stdout. The tests pass --dump-state, then read the controls and
// their components out of that JSON through Control and Comp. Since a missing JSON key reads as
// zero, false or an empty string, they check the exit status before they look at the dump. Pages
// are written to temporary directories and closed before the host is started on them.
struct HostRun {
  // Stays -1 when a run does not finish in time. No test expects that value, so a hang fails at
  // the first check of the status.
  int exitCode = -1;
  QByteArray out, err;
  // Empty when stdout is no JSON object, as with --version or after an error.
  QJsonObject json;
};

// Blocks until the host ends or the time is up, so the arguments must make it end by itself, by a
// dump, a snapshot, --exit-after, --version or an error.
HostRun RunHost(const QStringList& args, int timeoutMs = 30000) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Qt's offscreen platform draws without a display, so the tests also run where there is no
  // desktop.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // Static, so that one directory serves all runs and outlives each of them; QTemporaryDir deletes
  // its directory when it is destroyed.
  static QTemporaryDir config;  // no settings file of the user's
  env.insert("NPKALTO_CONFIG_DIR", config.path());
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(NPK_HOST_PATH), args);
  HostRun r;
  // Also false when the program could not be started. Either way the default result goes back,
  // with status -1 and no output.
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    // Waits for the killed process to be gone, because a QProcess should not be destroyed while
    // its process is still running.
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitCode();
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  r.json = QJsonDocument::fromJson(r.out).object();
  return r;
}

// The index counts from 0 while the ids given by position count from 1, so Control(r, 1) is the
// control with id "2". The index must lie within the array, hence the checks of its size before a
// second control is read.
QJsonObject Control(const HostRun& r, int i) {
  return r.json["controls"].toArray()[i].toObject();
}
// A name that the dump does not hold gives an empty object, whose numbers read as 0 and whose
// flags read as false.
QJsonObject Comp(const QJsonObject& control, const char* name) {
  return control["components"].toObject()[name].toObject();
}

// An OBJECT becomes a control only with this class id. The pages below also contain a different
// one, to show that it is passed over.
const char* kClassId = "clsid:5B8E2D41-7C3A-4F96-A1D2-9E6B0C47F318";

}  // namespace

// The parameter is present but its value is empty, which counts as having no URL. The message is
// looked for in the fourth panel of the status bar, index 3.
TEST(Host, NoUrlParameterShowsTheErrorAndHidesDebugControls) {
  const HostRun r = RunHost({"--param", "URL=", "--dump-state", "--exit-after", "500"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonObject c = Control(r, 0);
  EXPECT_EQ(Comp(c, "StatusBar1")["panels"].toArray()[3].toObject()["text"].toString(),
            "Error - no URL in Embed tag");
  for (const char* name : {"Button1", "Button2", "Edit1"})
    EXPECT_FALSE(Comp(c, name)["visible"].toBool()) << name;
}

// The counterpart of the test above: with debug=true the address and both buttons become visible.
TEST(Host, DebugParameterShowsUrlAndButtons) {
  const HostRun r = RunHost({"--param", "debug=true", "--param", "URL=http://127.0.0.1:1/x", "--dump-state",
                             "--exit-after", "200"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonObject c = Control(r, 0);
  EXPECT_EQ(Comp(c, "Edit1")["text"].toString(), "http://127.0.0.1:1/x");
  EXPECT_TRUE(Comp(c, "Button1")["visible"].toBool());
  EXPECT_TRUE(Comp(c, "Button2")["visible"].toBool());
}

TEST(Host, PageWithTwoControlsAndAForeignObject) {
  QTemporaryDir dir;
  const QString page = dir.filePath("page.html");
  QFile f(page);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QStringLiteral(
              "<!DOCTYPE html><html><body>"
              "<object id=\"front\" classid=\"%1\" width=\"400\" height=\"300\">"
              "<param name=\"URL\" value=\"\"><param name=\"width\" value=\"400\"><param name=\"height\" "
              "value=\"300\">"
              "</object>"
              "<object classid=\"clsid:00000000-1111-2222-3333-444444444444\"><param name=\"URL\" "
              "value=\"x\"></object>"
              "<p><object classid=\"{5B8E2D41-7C3A-4F96-A1D2-9E6B0C47F318}\" width=\"200\" height=\"150\">"
              "<param name=\"debug\" value=\"true\"><param name=\"URL\" "
              "value=\"http://127.0.0.1:1/a\"></object></p>"
              "</body></html>")
              .arg(kClassId)
              .toUtf8());
  f.close();
  const QString png = dir.filePath("shot.png");
  const HostRun r = RunHost({page, "--dump-state", "--snapshot", png});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonArray controls = r.json["controls"].toArray();
  ASSERT_EQ(controls.size(), 2);
  EXPECT_EQ(Control(r, 0)["id"].toString(), "front");
  EXPECT_EQ(Control(r, 0)["state"].toObject()["EmbedWidth"].toInt(), 400);
  EXPECT_EQ(Control(r, 0)["form"].toObject()["width"].toInt(), 400);
  // This is the third OBJECT of the page but the second control, so the foreign one is not
  // counted. Its class id stands in braces without the clsid: prefix and is accepted all the same.
  EXPECT_EQ(Control(r, 1)["id"].toString(), "2");
  EXPECT_EQ(Control(r, 1)["state"].toObject()["URLText"].toString(), "http://127.0.0.1:1/a");
  EXPECT_TRUE(Control(r, 1)["state"].toObject()["DebugMode"].toBool());
  const QImage shot(png);
  ASSERT_FALSE(shot.isNull());
  // The picture holds both controls, one below the other: it is as wide as the wider one, 400
  // against 200, and as high as both together, 300 + 150 = 450.
  EXPECT_EQ(shot.width(), 400);
  EXPECT_EQ(shot.height(), 450);
}

TEST(Host, BadInputIsAOneLineErrorWithStatusTwo) {
  QTemporaryDir dir;
  const QString foreign = dir.filePath("foreign.html");
  QFile f(foreign);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // A page that can be read but holds no control of ours is an error too, and the message must
  // name the page.
  f.write("<html><object classid=\"clsid:00000000-1111-2222-3333-444444444444\"></object></html>");
  f.close();
  // Each row pairs a command line with a piece of the expected message. The newline at the end of
  // the first piece proves that no hint follows a plain missing file. A page and a stream URL are
  // tried in both orders, since the refusal may not depend on which comes first.
  const struct {
    QStringList args;
    const char* mentions;
  } rows[] = {
      {{dir.filePath("missing.html")}, "missing.html: No such file or directory\n"},
      // A camera's address without its scheme: read as a page, and told.
      {{"127.0.0.1:8090/display_pic.cgi"},
       "cannot read page 127.0.0.1:8090/display_pic.cgi: No such file or directory "
       "(did you mean http://127.0.0.1:8090/display_pic.cgi?)"},
      {{foreign}, "foreign.html"},
      {{"--param", "novalue"}, "novalue"},
      {{"--param", "=x"}, "=x"},
      {{"--exit-after", "soon", "--param", "URL="}, "soon"},
      {{}, "no stream URL, page or --param"},
      {{"ftp://127.0.0.1/x"},
       "cannot stream from 'ftp://127.0.0.1/x': the viewer takes http://, https://, rtsp://, rtsps://"},
      {{"rtmp://127.0.0.1/x"}, "cannot stream from 'rtmp://127.0.0.1/x'"},
      {{"http://127.0.0.1:1/a", foreign}, "either a page or stream URLs"},
      {{foreign, "http://127.0.0.1:1/a"}, "either a page or stream URLs"},
      {{"http://127.0.0.1:1/a", "--param", "URL=http://127.0.0.1:1/b"},
       "either as an argument or as --param URL="},
      {{foreign, "--param", "stats=true"}, "either a page or --param"},
      {{"http://127.0.0.1:1/a", "--snapshot", "shot.bmp"}, "must end in .png, .jpg or .jpeg"},
      {{"http://127.0.0.1:1/a", "--bogus"}, "unknown option --bogus"},
  };
  for (const auto& row : rows) {
    const HostRun r = RunHost(row.args);
    EXPECT_EQ(r.exitCode, 2) << row.mentions;
    EXPECT_TRUE(r.err.contains(row.mentions)) << r.err.toStdString();
    // One newline means that the whole message, with its hint if there is one, fits on a single
    // line and ends it.
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
  }
}

// Stream URLs as arguments: one control each, sized to the window, every
// --param for each; --version; a name the viewer does not know is a warning.
TEST(Host, StreamUrlsOpenOneControlEachSizedToTheWindow) {
  const HostRun one = RunHost({"http://127.0.0.1:1/display_pic.cgi?seq=F", "--dump-state"});
  ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
  ASSERT_EQ(one.json["controls"].toArray().size(), 1);
  const QJsonObject c = Control(one, 0);
  EXPECT_EQ(c["state"].toObject()["URLText"].toString(), "127.0.0.1:1/display_pic.cgi?seq=F");
  EXPECT_EQ(c["form"].toObject()["width"].toInt(), 712);
  EXPECT_EQ(c["state"].toObject()["EmbedWidth"].toInt(), 712) << "the control's size, not no size at all";
  EXPECT_EQ(c["state"].toObject()["EmbedHeight"].toInt(), 446);
  // Half of the control's 712, so the panels have been laid out again for the window's size.
  EXPECT_EQ(Comp(c, "Panel4")["width"].toInt(), 356);
  EXPECT_FALSE(one.err.contains("width/height")) << one.err.toStdString();

  // The three parameters differ on purpose: one is known, one is misspelt and one may come only
  // from the settings file. The last two bring warnings but leave the status at 0.
  const HostRun two = RunHost({"http://127.0.0.1:1/a", "HTTPS://127.0.0.1:1/b", "--param", "stats=true",
                               "--param", "hieght=300", "--param", "logfile=/tmp/x.log", "--dump-state"});
  ASSERT_EQ(two.exitCode, 0) << two.err.toStdString();
  ASSERT_EQ(two.json["controls"].toArray().size(), 2);
  EXPECT_EQ(Control(two, 1)["id"].toString(), "2");
  // The second control begins where the first, 712 wide, ends.
  EXPECT_EQ(Control(two, 1)["form"].toObject()["left"].toInt(), 712) << "side by side";
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(Control(two, i)["state"].toObject()["ShowStats"].toBool()) << i;
    EXPECT_EQ(Control(two, i)["state"].toObject()["EmbedHeight"].toInt(), 446) << "the typo changes nothing";
  }
  // The argument was typed as HTTPS, so the scheme is recognised in any case and stored in lower
  // case.
  EXPECT_EQ(Control(two, 1)["state"].toObject()["Scheme"].toString(), "https");
  // One warning per control that has the typo, naming the nearest known name.
  EXPECT_EQ(
      two.err.count("npkalto: warning: control 1: unknown parameter 'hieght' (did you mean 'height'?)\n"), 1)
      << two.err.toStdString();
  // The count above is tied to control 1. This one leaves the control out and so finds both, one
  // warning for each.
  EXPECT_EQ(two.err.count("unknown parameter 'hieght' (did you mean 'height'?)"), 2) << two.err.toStdString();
  EXPECT_EQ(two.err.count("parameter 'logfile' is taken from the settings file only; the page's is ignored"),
            2)
      << two.err.toStdString();

  const HostRun version = RunHost({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "npkalto 4.0.2\n");
}

// Judges each file by its first bytes instead of its name: a PNG starts with 0x89 and the letters
// PNG, a JPEG with FF D8 FF. The name shot.JPG shows that the extension's case does not matter.
TEST(Host, TheSnapshotsFormatIsItsExtensions) {
  QTemporaryDir dir;
  const struct {
    const char* name;
    QByteArray magic;
  } rows[] = {{"shot.png", "\x89PNG"}, {"shot.JPG", "\xFF\xD8\xFF"}, {"shot.jpeg", "\xFF\xD8\xFF"}};
  for (const auto& r : rows) {
    const QString path = dir.filePath(r.name);
    const HostRun run = RunHost({"--param", "URL=", "--snapshot", path});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << r.name;
    EXPECT_TRUE(f.read(r.magic.size()) == r.magic) << r.name;
    // No partial file may be left beside the finished snapshot.
    EXPECT_FALSE(QFile::exists(path + ".part"));
  }
}

// A page of 1500 OBJECTs makes the first 64 controls and says so.
TEST(Host, APageMakesAtMostSixtyFourControls) {
  QTemporaryDir dir;
  const QString page = dir.filePath("many.html");
  QFile f(page);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<html><body>");
  for (int i = 0; i < 1500; ++i)
    f.write(QStringLiteral("<object classid=\"%1\" width=\"64\" height=\"48\"><param name=\"URL\" value=\"\">"
                           "</object>")
                .arg(kClassId)
                .toUtf8());
  f.write("</body></html>");
  f.close();
  // Allows twice the usual time for the long page. Too many controls bring a warning and not an
  // error, so the status is still 0, and the warning's count of 1500 shows that the page is read
  // to its end.
  const HostRun r = RunHost({page, "--dump-state"}, 60000);
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(r.json["controls"].toArray().size(), 64);
  EXPECT_TRUE(r.err.contains("holds 1500 controls; the first 64 are shown (at most 64 a page)"))
      << r.err.toStdString();
}

// The RTSP demo's five cameras: laid out without a row of empty cells (the
// controls' layouts are of 1, 2, 4, 9 or 16 cells).
TEST(Host, TheRtspDemoPageLeavesAtMostOneCellEmpty) {
  const HostRun r = RunHost({NPK_EXAMPLES_DIR "/demo-rtsp.html", "--dump-state"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  int cameras = 0;
  double empty = 0;
  for (const auto& v : r.json["controls"].toArray()) {
    const QJsonObject control = v.toObject();
    const QJsonObject state = control["state"].toObject();
    // The panels share the control's area less the status bar, so the bar's height is taken off
    // first.
    const double area = state["EmbedWidth"].toDouble() *
                        (state["EmbedHeight"].toDouble() - Comp(control, "StatusBar1")["height"].toDouble());
    double shown = 0, cell = 0;
    for (int n = 1; n <= 16; ++n) {
      // The converted name is a temporary that lives until the end of this full statement, long
      // enough for Comp to use the pointer.
      const QJsonObject panel = Comp(control, QStringLiteral("Panel%1").arg(n).toLatin1().constData());
      if (!panel["visible"].toBool()) continue;
      ++cameras;
      // Keeps the size of the last visible panel as the size of one cell, which relies on the
      // panels of a control being equally large.
      cell = panel["width"].toDouble() * panel["height"].toDouble();
      shown += cell;
    }
    // Stops the test if a control shows no panel at all, since the next step divides by the cell.
    ASSERT_GT(cell, 0);
    // Turns the uncovered area into a number of cells. With 400 by 300 for the panels and three
    // visible ones of 200 by 150, that is (120000 - 90000) / 30000 = 1 empty cell.
    empty += (area - shown) / cell;
  }
  EXPECT_EQ(cameras, 5);
  // The sum over all controls may reach one cell; the extra half leaves room for pixels lost to
  // rounding and borders.
  EXPECT_LT(empty, 1.5) << "empty cells";
}

// A page's camera a panel cannot show is said on stderr in PARAM's words, and
// the control (inside the host, beside every other unit of the host) drops it.
TEST(Host, ACameraThePanelCannotShowIsSaidAndDropped) {
  // The first value is split into two literals because a hex escape takes in every hex digit that
  // follows: written together, \x01b would be the single character 0x1B. The warning must show the
  // control character as the visible text \x01, followed by the b.
  const HostRun run = RunHost({"--param",
                               "camera1=rtsp://cam/a\x01"
                               "b",
                               "--param", "camera2=file:///etc/passwd", "--param",
                               "camera3=rtsp://127.0.0.1:-1/", "--dump-state"});
  // Cameras that cannot be shown are only warned about; the host still runs and writes its dump.
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const std::string err = run.err.toStdString();
  for (const char* said :
       {"npkalto: warning: control 1: camera1: 'rtsp://cam/a\\x01b' is not an rtsp://, rtsps://, http:// or "
        "https:// camera URL\n",
        "npkalto: warning: control 1: camera2: 'file:///etc/passwd' is not an rtsp://, rtsps://, http:// or "
        "https:// camera URL\n",
        "npkalto: warning: control 1: camera3: 'rtsp://127.0.0.1:-1/' is not a camera URL: port -1 is not a "
        "number from 1 to 65535\n"})
    EXPECT_NE(err.find(said), std::string::npos) << said << "\n" << err;
  const QJsonObject state = Control(run, 0)["state"].toObject();
  for (const char* key : {"Camera1", "Camera2", "Camera3"})
    EXPECT_EQ(state[key].toString().toStdString(), "") << key;
  // None of the three may reach a panel, so the list of sources has to be empty as well as the
  // camera fields.
  EXPECT_TRUE(state["PanelSources"].toArray().isEmpty());
}
