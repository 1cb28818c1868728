// The control's load sequence, persistence, settings precedence and log.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "ControlFixture.h"
#include "TestSupport.h"
#include "control/PageParameters.h"
#include "pipeline/mwajpeg.h"
#include "platform/FormatSettings.h"
#include "platform/Paths.h"

using npk::TNPKaltoPlugin;
using npktest::ControlFixture;

namespace {
// Port 1 of the local machine: a well-formed URL whose connection attempt, where a test does not
// use debug mode, stays on this host.
const std::string kDeadUrl = "http://127.0.0.1:1/display_pic.cgi?cam=1";

// Panels count from 0 and the index is not checked, so callers pass 0 to 3. Panel 3 is the one
// that carries messages.
std::string PanelText(TNPKaltoPlugin& c, int i) {
  return c.StatusBar1->Panels()[static_cast<size_t>(i)].Text;
}
int PanelWidth(TNPKaltoPlugin& c, int i) {
  return c.StatusBar1->Panels()[static_cast<size_t>(i)].Width;
}
}  // namespace

TEST(ControlLoad, InitNewWithoutLoadKeepsTheDesignAndConnectsNothing) {
  ControlFixture f;
  // Without parameters the fixture leaves out the load, so the widths below are the form's own; a
  // load changes them, as StatsWidthAndSpeedTestCaption shows.
  TNPKaltoPlugin& c = f.Create(std::nullopt);
  EXPECT_EQ(c.InitNew(), npk::S_OK);
  EXPECT_EQ(PanelWidth(c, 0), 40);
  EXPECT_EQ(PanelWidth(c, 1), 50);
  EXPECT_EQ(PanelWidth(c, 2), 200);
  EXPECT_EQ(PanelWidth(c, 3), 50);
  EXPECT_EQ(c.Connection.Livesocket->State(), npk::wsClosed);
  EXPECT_FALSE(c.Connection.Proctimer->isActive());
  EXPECT_EQ(c.Label2->text().toStdString(), "Version 4.0.2 (08/06/2005)");
  npk::CLSID id;
  EXPECT_EQ(c.GetClassID(&id), npk::S_OK);
  EXPECT_EQ(id, npk::CLASS_NPKaltoPlugin);
}

TEST(ControlLoad, NoUrlShowsTheErrorAndHidesTheDebugControls) {
  ControlFixture f;
  TNPKaltoPlugin& c = f.Create({{{"width", "704"}, {"height", "596"}}});
  EXPECT_EQ(PanelText(c, 3), "Error - no URL in Embed tag");
  // isHidden() asks whether the button itself was hidden. isVisible() would also be false just
  // because a parent is not on screen, and would prove nothing here.
  EXPECT_TRUE(c.Button1->isHidden());
  EXPECT_TRUE(c.Button2->isHidden());
  EXPECT_TRUE(c.Edit1->isHidden());
  EXPECT_FALSE(c.Connection.Proctimer->isActive());
}

TEST(ControlLoad, DebugModeShowsTheUrlAndStartsNothing) {
  ControlFixture f;
  TNPKaltoPlugin& c = f.Create({{{"URL", kDeadUrl}, {"debug", "true"}}});
  EXPECT_EQ(c.Edit1->text().toStdString(), kDeadUrl);
  EXPECT_FALSE(c.Button1->isHidden());
  EXPECT_FALSE(c.Button2->isHidden());
  EXPECT_EQ(c.Connection.Livesocket->State(), npk::wsClosed);
  // The URL is shown in the edit field but not yet split into host, port and path, so an empty
  // HostText tells that the load stopped before that step.
  EXPECT_TRUE(c.Url.HostText.empty()) << "no CheckURL in debug mode";
}

TEST(ControlLoad, StatsWidthAndSpeedTestCaption) {
  ControlFixture f;
  TNPKaltoPlugin& off = f.Create({{{"URL", kDeadUrl}, {"debug", "true"}}});
  // With statistics off the panel shrinks to width 1 and is not removed, so the message panel
  // keeps index 3 in both cases.
  EXPECT_EQ(PanelWidth(off, 2), 1);
  EXPECT_GT(PanelWidth(off, 0), 10);
  TNPKaltoPlugin& on =
      f.Create({{{"URL", kDeadUrl}, {"debug", "true"}, {"stats", "true"}, {"bwtest", "yes"}}});
  EXPECT_GT(PanelWidth(on, 2), PanelWidth(on, 1));
  EXPECT_EQ(on.Companel[1]->Caption(), "SPEED TEST");
}

TEST(ControlLoad, DatesAndTimesUseTheControlsFormats) {
  // Whatever another component of the process left in the formats, the
  // load sets the control's.
  npk::TFormatSettings& fs = npk::FormatSettings();
  // The settings are one object for the whole process, and fs is a reference to it, so the checks
  // after the load see what the load wrote.
  fs = npk::TFormatSettings{'-', '.', "yyyy/mm/dd", "h:nn", "hh:mm:ss"};
  const npk::TCivilTime t{2005, 8, 6, 14, 3, 27};
  // Proves that the foreign formats are in force before the load. The slash in the format stands
  // for the date separator, here a hyphen, so yyyy/mm/dd comes out as 2005-08-06.
  ASSERT_EQ(npk::FormatDateTime(fs.ShortDateFormat, t), "2005-08-06");
  ControlFixture f;
  f.Create({{{"URL", kDeadUrl}, {"debug", "true"}}});
  EXPECT_EQ(fs.DateSeparator, '/');
  EXPECT_EQ(fs.TimeSeparator, ':');
  EXPECT_EQ(npk::FormatDateTime(fs.ShortDateFormat, t), "06Aug05");
  // The short time format has seconds too, so both time formats give the same text.
  EXPECT_EQ(npk::FormatDateTime(fs.ShortTimeFormat, t), "14:03:27");
  EXPECT_EQ(npk::FormatDateTime(fs.LongTimeFormat, t), "14:03:27");
}

TEST(ControlLoad, SaveWritesExactlyTheTwoEmptyProperties) {
  ControlFixture f;
  TNPKaltoPlugin& c = f.Create({{{"URL", kDeadUrl}, {"debug", "true"}}});
  npk::TPropertyBag out;
  EXPECT_EQ(c.Save(&out, true, true), npk::S_OK);
  // The URL and debug values of the page are not saved; only the two names read below are.
  ASSERT_EQ(out.Entries().size(), 2u);
  // Starts non-empty, so that the first empty result must have been written by Read.
  std::string v = "x";
  EXPECT_EQ(out.Read("ShowLegend", v, nullptr), npk::S_OK);
  EXPECT_EQ(v, "");
  EXPECT_EQ(out.Read("XMLDSOID", v, nullptr), npk::S_OK);
  EXPECT_EQ(v, "");
}

// Settings file, then page: one row per rule.
TEST(ControlSettings, FileThenPageRules) {
  // One rule: ini is the whole settings file, params are the page's values, and check looks at the
  // control after its load.
  struct Row {
    const char* what;
    std::string ini;
    std::vector<std::pair<std::string, std::string>> params;
    std::function<void(TNPKaltoPlugin&)> check;
  };
  const std::string missing = "/nonexistent/npkalto-test-dir";
  const std::vector<Row> rows = {
      {"defaults without a file",
       "",
       {},
       [](TNPKaltoPlugin& c) {
         EXPECT_TRUE(c.Display.MenuDisp);
         EXPECT_TRUE(c.Display.StatLine);
         EXPECT_TRUE(c.Display.TopLine);
         EXPECT_FALSE(c.Display.ShowStats);
         EXPECT_FALSE(c.Display.SplitH);
         // These defaults are repeated by later rows as the value that remains when an entry does
         // not parse, so a changed default must be changed there too.
         EXPECT_EQ(c.RecordingSettings.MinDiskSpace, 10000000);
         EXPECT_EQ(c.RecordingSettings.MaxFileSize, 0);
         EXPECT_EQ(c.RecordingSettings.FileNameLimit, 15);
         EXPECT_EQ(npk::Shared().ListMaxLineJump, 200);
         EXPECT_EQ(npk::Shared().ListBackColour, "#FFFFFF");
         EXPECT_EQ(c.RecordingSettings.DownloadDirectory, "");
         EXPECT_EQ(c.RecordingSettings.RecordingFolder, npk::DefaultRecordingFolder());
         EXPECT_FALSE(c.Recording.Downloading);
       }},
      {"yes in the file is not true",
       "[General]\nstats=yes\nvmdactive=yes\n",
       {},
       [](TNPKaltoPlugin& c) {
         // A flag in the file is on only for the word true; yes counts as false and raises no
         // error.
         EXPECT_FALSE(c.Display.ShowStats);
         EXPECT_FALSE(c.Display.VmdActive);
       }},
      {"file TRUE, any case",
       "[general]\nSTATS=true\nDebug=TRUE\nmenudisp=false\n",
       {},
       [](TNPKaltoPlugin& c) {
         // Section and key names match in any case as well: [general] and STATS are found like
         // [General] and stats.
         EXPECT_TRUE(c.Display.ShowStats);
         EXPECT_TRUE(c.Display.DebugMode);
         EXPECT_FALSE(c.Display.MenuDisp);
       }},
      {"page yes: off for stats, on for bwtest",
       "",
       {{"stats", "yes"}, {"bwtest", "yes"}},
       [](TNPKaltoPlugin& c) {
         // The page has no single rule for yes: stats still wants true, while bwtest accepts yes.
         EXPECT_FALSE(c.Display.ShowStats);
         EXPECT_TRUE(c.Display.BwTest);
       }},
      {"an empty page value keeps the file's",
       "[General]\nstatline=false\n",
       {{"statline", ""}},
       [](TNPKaltoPlugin& c) { EXPECT_FALSE(c.Display.StatLine); }},
      {"page replaces file",
       "[General]\nlistbox=3\nfilenamelimit=9\n",
       {{"listbox", "5"}},
       [](TNPKaltoPlugin& c) {
         // The page replaces only what it names: listbox goes from 3 to 5, and filenamelimit keeps
         // the file's 9.
         EXPECT_EQ(npk::Shared().ListLines, 5);
         EXPECT_EQ(c.RecordingSettings.FileNameLimit, 9);
       }},
      {"split h stacks", "", {{"split", "h"}}, [](TNPKaltoPlugin& c) { EXPECT_TRUE(c.Display.SplitH); }},
      {"the file's directory is the user's recording folder, also one still to be made",
       "[General]\ndirectory=" + missing + "/\n",
       {},
       [missing](TNPKaltoPlugin& c) {
         // The trailing slash is dropped, and the folder is accepted although it does not exist.
         EXPECT_EQ(c.RecordingSettings.RecordingFolder, missing);
         EXPECT_EQ(c.RecordingSettings.DownloadDirectory, "");
       }},
      {"a relative one is the current directory's",
       "[General]\ndirectory=rec\n",
       {{"directory", "gate"}},
       [](TNPKaltoPlugin& c) {
         // The same name fills two settings: the file's directory becomes the recording folder,
         // made absolute, while the page's is kept as written in DownloadDirectory and does not
         // replace the folder.
         EXPECT_EQ(c.RecordingSettings.RecordingFolder, npk::CurrentDirectory() + "/rec");
         EXPECT_EQ(c.RecordingSettings.DownloadDirectory, "gate");
       }},
      {"filename on the page wants a recording",
       "",
       {{"filename", "cam.mjp"}},
       [](TNPKaltoPlugin& c) {
         EXPECT_TRUE(c.Recording.Downloading);
         EXPECT_EQ(c.RecordingSettings.DownloadFilename, "cam.mjp");
       }},
      {"bad numbers: file keeps defaults, page gives 0 and 15",
       "[General]\nmindiskspace=lots\nlistmax=many\n",
       {{"maxfilesize", "big"}, {"filenamelimit", "x"}, {"width", "wide"}},
       [](TNPKaltoPlugin& c) {
         // The two sources treat a bad number differently. In the file, lots leaves the default of
         // 10000000; on the page, big and wide give 0, and x gives 15 for the name limit.
         EXPECT_EQ(c.RecordingSettings.MinDiskSpace, 10000000);
         EXPECT_EQ(npk::Shared().ListMax, 0);
         EXPECT_EQ(c.RecordingSettings.MaxFileSize, 0);
         EXPECT_EQ(c.RecordingSettings.FileNameLimit, 15);
         EXPECT_EQ(c.Display.EmbedWidth, 0);
       }},
      {"maxpixels: default, file, page; a bad page value keeps the file's",
       "[General]\nmaxpixels=67108864\n",
       {{"maxpixels", "0"}},
       [](TNPKaltoPlugin& c) {
         // 0 from the page is refused, so the file's 67108864 stays. The limit is held twice, in
         // the frame path and in the decompressor, and both must agree.
         EXPECT_EQ(c.FramePath.MaxPixels, 67108864);
         EXPECT_EQ(c.JPEGFileDecompressor1->MaxPixels, 67108864u);
       }},
      {"maxpixels on the page",
       "[General]\nmaxpixels=lots\n",
       {{"maxpixels", "1000000"}},
       [](TNPKaltoPlugin& c) { EXPECT_EQ(c.JPEGFileDecompressor1->MaxPixels, 1000000u); }},
      {"maxpixels: a bad file value gives the default",
       "[General]\nmaxpixels=1073741825\n",
       {},
       [](TNPKaltoPlugin& c) {
         // The file's 1073741825, one more than 2^30, is refused and the default of 4096 * 4096 =
         // 16777216 applies.
         EXPECT_EQ(c.FramePath.MaxPixels, 4096 * 4096);
         EXPECT_EQ(c.JPEGFileDecompressor1->MaxPixels, 4096u * 4096);
       }},
      {"decodescale: file, then page; bad values keep what there was",
       "[General]\ndecodescale=FIT\n",
       {{"decodescale", "half"}},
       [](TNPKaltoPlugin& c) { EXPECT_EQ(c.FramePath.DecodeScale, npk::TDecodeScale::Fit); }},
      {"decodescale on the page",
       "",
       {{"decodescale", " Fit "}},
       [](TNPKaltoPlugin& c) { EXPECT_EQ(c.FramePath.DecodeScale, npk::TDecodeScale::Fit); }},
      {"decodescale: a bad file value gives full",
       "[General]\ndecodescale=tiny\n",
       {},
       [](TNPKaltoPlugin& c) { EXPECT_EQ(c.FramePath.DecodeScale, npk::TDecodeScale::Full); }},
      {"watchdog and buffer: defaults, file, page; a bad value keeps the one before",
       "[General]\nstalltime=0\nstalltimeout=many\nbuffersize=4000000\ncertfingerprint= AB:CD \n",
       {{"stalltimeout", "30"}, {"buffersize", "99"}, {"certfingerprint", "00:11"}},
       [](TNPKaltoPlugin& c) {
         // 0 is a valid stalltime and is not replaced by the default of 5. For stalltimeout the
         // file's bad value is followed by a good one from the page, 30; for buffersize the page's
         // 99 is refused and the file's 4000000 stays.
         EXPECT_EQ(c.Live.StallTime, 0);
         EXPECT_EQ(c.Live.StallTimeout, 30);
         EXPECT_EQ(c.Live.BufferSize, 4000000);
         EXPECT_EQ(c.Live.CertFingerprint, "AB:CD") << "a page cannot pin a certificate";
       }},
      {"watchdog and buffer: the defaults",
       "[General]\nbuffersize=67108865\n",
       {{"stalltime", ""}},
       [](TNPKaltoPlugin& c) {
         // The empty page value leaves the default of 5. The file's buffer size is one byte over
         // 64 MiB (67108864) and falls back to 200000.
         EXPECT_EQ(c.Live.StallTime, 5);
         EXPECT_EQ(c.Live.StallTimeout, 15);
         EXPECT_EQ(c.Live.BufferSize, 200000);
         EXPECT_EQ(c.Live.CertFingerprint, "");
       }},
      {"values longer than a setting may be read as values that do not parse",
       "[General]\nlisttext=#" + std::string(5000, '0') +
           "\nlistback=#00FF00\n[Datetime]\nlocale=" + std::string(4097, 'x') + "\n",
       {{"listback", "#" + std::string(10 * 1024 * 1024, '0')},
        {"mindiskspace", std::string(5000, ' ') + "5"},
        {"filenamelimit", std::string(5000, ' ') + "5"},
        {"URL", "http://127.0.0.1:1/" + std::string(8200, 'p')}},
       [](TNPKaltoPlugin& c) {
         // Each over-long value takes the path of one that does not parse. The length is judged
         // with its blanks: 5000 spaces and a 5 would read as 5 if trimmed first, but the results
         // below are 0 and 15.
         EXPECT_EQ(npk::Shared().ListTextColour, "#000000") << "the file's default";
         EXPECT_EQ(npk::Shared().ListBackColour, "#00FF00") << "the page changes nothing";
         EXPECT_EQ(c.Metadata.LocaleSetting, "");
         EXPECT_EQ(c.RecordingSettings.MinDiskSpace, 0) << "the page's rule for a number that does not read";
         EXPECT_EQ(c.RecordingSettings.FileNameLimit, 15);
         EXPECT_EQ(c.Url.URLText, "");
         EXPECT_EQ(PanelText(c, 3), "Error - no URL in Embed tag");
       }},
      {"datetime section",
       "[Datetime]\nutcoffset=60\nlocale=\"GMT\"\n",
       {},
       [](TNPKaltoPlugin& c) {
         // The offset is kept as text, and the quotes around the locale are removed.
         EXPECT_EQ(c.Metadata.UtcOffsetSetting, "60");
         EXPECT_EQ(c.Metadata.LocaleSetting, "GMT");
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ControlFixture f;
    // These settings are shared by the controls of the process, so without this reset one row's
    // list settings would leak into the next. It has to come before Create, which runs the load.
    npk::Shared() = npk::TSharedSettings{};
    f.WriteIni(r.ini);
    auto params = r.params;
    // Added after the row's own values. The row with the over-long URL relies on its own entry
    // being the one that is read, so this must stay last.
    params.emplace_back("URL", kDeadUrl);
    r.check(f.Create(params));
  }
}

namespace {
// Reads in binary so that the log's CR LF endings arrive unchanged. A file that cannot be opened
// gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

TEST(DiagnosticLog, WritesOnlyInDebugModeAndAppends) {
  ControlFixture f;
  const std::string log = f.Path("state/NPKaltodebug.log");
  f.WriteIni("[General]\nlogfile=" + log + "\n");
  TNPKaltoPlugin& off = f.Create({{{"URL", kDeadUrl}}});
  off.Dbug("nothing");
  // Without debug mode the file is not even created, although the settings name it.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(log)));

  TNPKaltoPlugin& on = f.Create({{{"URL", kDeadUrl}, {"debug", "true"}}});
  on.Dbug("Received PARAM(cam, )");
  on.Dbug("second");
  const std::string text = ReadAll(log);
  // The pattern is anchored at both ends: time, message, a number and CR LF, exactly twice. It
  // therefore also requires that the load itself logged nothing.
  const QRegularExpression line(
      QStringLiteral("^\\d\\d:\\d\\d:\\d\\d Received PARAM\\(cam, \\) \\d+\r\n"
                     "\\d\\d:\\d\\d:\\d\\d second \\d+\r\n$"));
  EXPECT_TRUE(line.match(QString::fromStdString(text)).hasMatch()) << text;

  // A directory that cannot exist: its parent is a file.
  on.LogFile = f.Path("NPKalto.ini") + "/NPKaltodebug.log";
  // Dbug itself throws when it cannot write. The handlers that call it have to catch this, as the
  // decompressor's warning handler does when it puts the failure in the status bar.
  EXPECT_THROW(on.Dbug("lost"), std::runtime_error);
}

TEST(DiagnosticLog, ThePageCannotNameTheFile) {
  ControlFixture f;
  const std::string chosen = f.Path("chosen-by-page.log");
  TNPKaltoPlugin& c = f.Create({{{"URL", kDeadUrl}, {"debug", "true"}, {"logfile", chosen}}});
  // An empty LogFile means the default path, so the page's value was dropped and not merely
  // overruled later.
  EXPECT_TRUE(c.LogFile.empty());
  c.LogFile = f.Path("own.log");  // keep the test out of the user's state directory
  c.Dbug("x");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(chosen)));
}

// A test never writes, nor reads, the user's files: the default log, the
// settings and the class registry all lie in the test program's directories.
TEST(DiagnosticLog, TheDefaultLogOfATestIsItsOwn) {
  const std::string root = qEnvironmentVariable("NPKTEST_ROOT").toStdString();
  ASSERT_FALSE(root.empty());
  const std::string userLog =
      qEnvironmentVariable("HOME").toStdString() + "/.local/state/npkalto/NPKaltodebug.log";
  // size() is 0 for a file that does not exist, so the comparison at the end holds whether or not
  // this user has a log.
  const qint64 userLogSize = QFileInfo(QString::fromStdString(userLog)).size();
  {
    ControlFixture f;
    TNPKaltoPlugin& c = f.Create({{{"URL", kDeadUrl}, {"debug", "true"}}});
    ASSERT_TRUE(c.LogFile.empty());
    c.Dbug("a line of the test's own");
  }
  const std::string log = npk::DefaultLogFilePath();
  // rfind from position 0 is a test for a prefix. The added slash keeps a sibling such as /tmp/ab
  // from passing as part of /tmp/a.
  EXPECT_EQ(log.rfind(root + "/", 0), 0u) << log;
  EXPECT_NE(ReadAll(log).find("a line of the test's own"), std::string::npos);
  EXPECT_EQ(QFileInfo(QString::fromStdString(userLog)).size(), userLogSize) << "the user's log is left alone";
  for (const std::string& path :
       {npk::SettingsFilePath(), npk::ClassRegistryPath(), npk::DefaultRecordingFolder()})
    EXPECT_EQ(path.rfind(root + "/", 0), 0u) << path;
}

// A script's or server's text cannot forge a line: one message, one line,
// and the escapes read back to the original.
TEST(DiagnosticLog, ControlCharactersAreEscaped) {
  ControlFixture f;
  const std::string log = f.Path("NPKaltodebug.log");
  f.WriteIni("[General]\nlogfile=" + log + "\n");
  TNPKaltoPlugin& c = f.Create({{{"URL", kDeadUrl}, {"debug", "true"}}});
  // The third message needs its length of 19, as the zero byte would otherwise end the string. A
  // backslash is doubled so that a typed \n differs from an escaped line break, and bytes from
  // 0x80 up pass unchanged, valid UTF-8 or not.
  const struct {
    std::string message, logged;
  } rows[] = {
      {"Received PARAM(cam, 1\r\n12:00:00 forged 1)", "Received PARAM(cam, 1\\r\\n12:00:00 forged 1)"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0bell\a esc\x1b del\x7f", 19), "nul\\x00bell\\x07 esc\\x1B del\\x7F"},
      {"C:\\dir\\n", "C:\\\\dir\\\\n"},
      {"caf\xe9 \xc3\xa9", "caf\xe9 \xc3\xa9"},
  };
  for (const auto& r : rows) {
    // The log is appended to, so it is removed before each message; the checks below expect a
    // single line.
    std::remove(log.c_str());
    c.Dbug(r.message);
    const std::string text = ReadAll(log);
    SCOPED_TRACE(text);
    // Needed before the next check: for an empty text size() - 1 wraps around to npos, which is
    // also what find returns, and the check would pass.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
    // A line is time, message and number, split by spaces. Cutting at the first and the last space
    // keeps the spaces inside the message.
    const size_t start = text.find(' ') + 1, end = text.rfind(' ');
    EXPECT_EQ(text.substr(start, end - start), r.logged);
  }
}

TEST(ControlEvents, FormEventsReachAConnectedSinkOnly) {
  struct Sink : npk::INPKaltoPluginEvents {
    std::vector<int>* seen;
    void Invoke(int dispId, int16_t*) override { seen->push_back(dispId); }
  };
  // Declared before the fixture and so destroyed after it: the control still sends an event while
  // it is being destroyed, and the sink writes it here through a plain pointer.
  std::vector<int> seen;
  auto sink = std::make_shared<Sink>();
  sink->seen = &seen;
  ControlFixture f;
  // Panels smaller than the form: the click and the paint are the form's own.
  TNPKaltoPlugin& c = f.Create({{{"URL", kDeadUrl}, {"debug", "true"}, {"width", "300"}, {"height", "200"}}});
  auto click = [&] {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(700, 400), QPointF(700, 400), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns after the event is handled, so seen can be checked at once and the event
    // may live on the stack.
    QCoreApplication::sendEvent(&c, &press);
  };
  click();
  EXPECT_TRUE(seen.empty()) << "no sink, nothing sent";
  c.EventSinkChanged(sink);
  click();
  // update() only schedules a paint, which arrives through the event loop; hence the wait.
  c.update();
  EXPECT_TRUE(npktest::WaitFor(
      [&] { return std::find(seen.begin(), seen.end(), npk::evOnPaint) != seen.end(); }, 5000));
  // Deleted by hand so that the destroy event is in the list before the checks; the pointer is
  // then cleared so that the fixture does not keep a dead control.
  delete f.control;
  f.control = nullptr;
  ASSERT_FALSE(seen.empty());
  // The click made before the sink was connected is not sent later, so the first entry is the
  // second click.
  EXPECT_EQ(seen.front(), npk::evOnClick);
  EXPECT_EQ(seen.back(), npk::evOnDestroy);
}

// The host warns about names that are not in the list of page parameters:
// the list must be exactly what the load reads.
TEST(ControlSettings, TheLoadReadsExactlyTheListedPageParameters) {
  struct RecordingBag : npk::IPropertyBag {
    std::set<std::string> asked;
    npk::HRESULT Read(const std::string& name, std::string&, npk::IErrorLog*) override {
      asked.insert(name);
      // Failing each read makes each parameter look absent, so the load goes through its whole
      // list of names and none of them gets a value.
      return npk::E_INVALIDARG;
    }
    npk::HRESULT Write(const std::string&, const std::string&) override { return npk::S_OK; }
  };
  ControlFixture f;
  TNPKaltoPlugin& c = f.Create(std::nullopt);
  auto bag = std::make_shared<RecordingBag>();
  c.Load(bag, std::make_shared<npk::TErrorLog>());
  // Checked in both directions: nothing is asked for that is not listed, and nothing is listed
  // that is not asked for. The two exceptions are the names that Save writes.
  for (const std::string& name : bag->asked) EXPECT_TRUE(npk::IsPageParameter(name)) << name;
  for (std::string_view name : npk::kPageParameters)
    if (name != "ShowLegend" && name != "XMLDSOID") {
      EXPECT_EQ(bag->asked.count(std::string(name)), 1u) << name << " is listed but never read";
    }
  // Covers swapped letters, wrong case and a lost letter, the last one together with wrong case.
  EXPECT_EQ(npk::NearestPageParameter("hieght"), "height");
  EXPECT_EQ(npk::NearestPageParameter("url"), "URL");
  EXPECT_EQ(npk::NearestPageParameter("STALTIME"), "stalltime");
}
