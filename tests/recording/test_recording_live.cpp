// Recording end to end from the camera server on a kernel-chosen port: the
// frames in the file are the frames the server sent, a camera change, a
// generated name, a full disk, and a viewer killed while it records.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <regex>

#include "ControlFixture.h"
#include "RecordingTestSupport.h"
#include "ScriptedServer.h"
#include "pipeline/FrameScanner.h"
#include "recording/ProcessAvi.h"
#include "recording/RecordForms.h"
#include "recording/avi.h"

using npk::TNPKaltoPlugin;

namespace {

// The user's recording folder: the fixture's directory, as its settings file says.
void RecordIntoTheFixture(npktest::ControlFixture& f) {
  // Both helpers that create a control write this file before they call Create, so the folder is
  // set by the time the control is built.
  f.WriteIni("[General]\ndirectory=" + f.dir.path().toStdString() + "\n");
}

// The filename is a bare name; the tests then look for the file at f.Path(filename), inside the
// folder set on the first line. The control is 352 wide, which is not the size of the pictures: a
// res=LO picture is 176 wide.
TNPKaltoPlugin& Viewer(npktest::ControlFixture& f, const std::string& url, const std::string& filename) {
  RecordIntoTheFixture(f);
  return f.Create(std::vector<std::pair<std::string, std::string>>{
      {"URL", url}, {"width", "352"}, {"height", "288"}, {"filename", filename}, {"mindiskspace", "0"}});
}

// Panel 3 carries the recording messages. MessageLog below filters on the same index, so the two
// have to change together.
std::string Status(const TNPKaltoPlugin& c) {
  return c.StatusBar1->Panels()[3].Text;
}

// The frames of one stream as the server sends them, cut as the viewer cuts.
std::vector<std::vector<uint8_t>> Sent(int port, const std::string& path, size_t frames) {
  // About 6 KB a frame at this size: enough bytes for the frames asked for.
  const std::string got = npktest::HttpGet(port, path, frames * 16000);
  // Only a view of got, which has to outlive it. The frames in out are copies and can be returned.
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(got.data()), got.size());
  std::vector<std::vector<uint8_t>> out;
  size_t start = 0;
  // Stops early when no further frame end is found, so fewer frames than asked for can come back.
  // Callers therefore assert the size before they index.
  while (out.size() < frames) {
    const auto f = npk::FindFrame(bytes, start);
    if (!f) break;
    // An end found without a start gives no frame, but the search still moves on past it. The end
    // is the index of the last byte, hence the + 1: with soi 100 and end 599 the copy holds the
    // 500 bytes 100 to 599.
    if (f->soi)
      out.emplace_back(bytes.begin() + static_cast<long>(*f->soi),
                       bytes.begin() + static_cast<long>(f->end + 1));
    start = f->end;
  }
  return out;
}

// Reads the camera number out of the picture's own comment, so a frame can be traced to the camera
// that sent it. A picture without a comment is looked up as an empty text.
std::string Number(const std::vector<uint8_t>& frame) {
  return npk::AviCommentValue(npk::ReadFrameMarkers(frame).comment.value_or(""), "NUMBER");
}

}  // namespace

// Runs the same stream through all three file kinds, each with a fresh fixture and viewer, and
// compares every recorded frame byte for byte with a reference fetched directly from the server.
TEST(RecordingLive, EachKindHoldsTheFramesTheServerSentInOrder) {
  // A ring of 25 pregenerated frames, so that every connection gets the
  // same bytes.
  npktest::CamServer server({"--fps", "50", "--pregen"});
  ASSERT_TRUE(server.ok());
  const std::string path = "/display_pic.cgi?cam=2&res=LO";
  const auto ring = Sent(server.port(), path, 25);
  ASSERT_EQ(ring.size(), 25u);
  for (const std::string name : {"cam.mjp", "cam.jpg", "cam.avi"}) {
    npktest::ControlFixture f;
    TNPKaltoPlugin& c = Viewer(f, server.baseUrl() + path, name);
    // More than one turn of the ring: 30 frames cover its 25 and then wrap, so frame 25 in the
    // file has to equal ring[0] again.
    ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.FrameCount >= 30; }, 20000)) << name;
    EXPECT_EQ(Status(c), "Saving to: " + f.Path(name));
    // The file is read only after this stop, when the status has gone from "Saving to" to
    // "Downloaded file".
    c.StopLivin();
    EXPECT_EQ(Status(c), "Downloaded file " + f.Path(name));
    const auto file = rectest::ReadBytes(f.Path(name));
    const auto frames = rectest::FramesOf(file);
    ASSERT_GE(frames.size(), 30u) << name;
    for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i], ring[i % 25]) << name << " frame " << i;
    const auto scan = npk::ScanRecording(file);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list. The same holds wherever damage.front() appears below.
    EXPECT_TRUE(scan.damage.empty()) << name << ": " << scan.damage.front();
    if (name == std::string("cam.avi")) {
      // The AVI header has to give the width of the pictures, not the 352 that was passed for the
      // control.
      EXPECT_EQ(scan.avi->width, 176u);
      EXPECT_FFPROBE_FRAMES(f.Path(name), static_cast<int>(frames.size()));
    }
  }
}

TEST(RecordingLive, ACameraChangeKeepsTheFirstRecordingAndGoesOnInTheNextPart) {
  npktest::CamServer server({"--fps", "40"});
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Viewer(f, server.baseUrl() + "/display_pic.cgi?cam=1&res=LO", "rec.mjp");
  ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.FrameCount >= 3; }));
  // As the popup menu does, twice.
  for (const char* camera : {"2", "3"}) {
    // The three calls go in this order: choose the camera, check the address, then restart.
    // Downloading is tested right after the restart with no wait between, so the recording has to
    // be on again, or still on, when RestartURL returns.
    c.ChangeURLcam(camera);
    c.CheckURL();
    c.RestartURL();
    EXPECT_TRUE(c.Recording.Downloading);
    ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.FrameCount >= 4; }));
  }
  // Two changes make three parts: rec.mjp, then rec-2.mjp, then rec-3.mjp.
  EXPECT_EQ(Status(c), "Saving to: " + f.Path("rec-3.mjp"));
  c.StopLivin();
  // What the status bar called "Downloaded file" is still there.
  const std::pair<const char*, const char*> parts[] = {
      {"rec.mjp", "1"}, {"rec-2.mjp", "2"}, {"rec-3.mjp", "3"}};
  for (const auto& [name, camera] : parts) {
    const auto frames = rectest::FramesOf(rectest::ReadBytes(f.Path(name)));
    ASSERT_GE(frames.size(), 3u) << name;
    // Each part may hold frames of its own camera only. A late frame of the old camera written to
    // the next part would show here by its number.
    for (const auto& fr : frames) EXPECT_EQ(Number(fr), camera) << name;
  }
}

TEST(RecordingLive, AGeneratedAviNameAndItsFileAtOnce) {
  npktest::CamServer server({"--fps", "25"});
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Viewer(f, server.baseUrl() + "/display_pic.cgi?cam=1&res=LO", "*.avi");
  // The star becomes the server's host with its dots as underscores, then eight digits and six
  // digits, for example 127_0_0_1_20260102_100000.avi. regex_match needs the whole name to fit, so
  // a folder in front would fail.
  EXPECT_TRUE(
      std::regex_match(c.RecordingSettings.DownloadFilename, std::regex(R"(127_0_0_1_\d{8}_\d{6}\.avi)")))
      << c.RecordingSettings.DownloadFilename;
  // No wait comes before this: the file has to exist as soon as the control is created, not only
  // when a first frame arrives.
  EXPECT_TRUE(std::filesystem::exists(f.Path(c.RecordingSettings.DownloadFilename)));
  ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.FrameCount >= 3; }));
  c.StopLivin();
  // Compares the frames ffprobe finds with the writer's own count, which still has to be readable
  // after the stop.
  EXPECT_FFPROBE_FRAMES(f.Path(c.RecordingSettings.DownloadFilename), static_cast<int>(npk::Avi().AviFrames));
}

TEST(RecordingLive, AFullDiskEndsTheRecordingAndThePicturesGoOn) {
  npktest::CamServer server({"--fps", "40"});
  ASSERT_TRUE(server.ok());
  // Set up before the viewer, so the limit already holds when the recording file is made, and it
  // lasts to the end of the test. At about 6 KB a frame, 20000 bytes take some three whole frames.
  rectest::DiskFullScope full(20000);
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Viewer(f, server.baseUrl() + "/display_pic.cgi?cam=1&res=LO", "cam.mjp");
  const std::string message =
      "Download terminated: cannot write " + f.Path("cam.mjp") + ": No space left on device";
  ASSERT_TRUE(npktest::WaitFor([&] { return Status(c) == message; })) << Status(c);
  // Counted from the moment the error is on show, so the five further frames prove that the
  // pictures outlive the recording.
  const int at = c.FramePath.FrameCount;
  EXPECT_TRUE(npktest::WaitFor([&] { return c.FramePath.FrameCount >= at + 5; }));
  // The frames that came in the meantime must not have replaced the error message.
  EXPECT_EQ(Status(c), message);
  const auto file = rectest::ReadBytes(f.Path("cam.mjp"));
  EXPECT_LE(file.size(), 20000u);
  const auto scan = npk::ScanRecording(file);
  EXPECT_FALSE(scan.frames.empty());
  // The frame that did not fit must leave no torn rest behind: what is in the file has to scan as
  // whole frames.
  EXPECT_TRUE(scan.damage.empty()) << scan.damage.front();
}

// The viewer runs as a process of its own, because SIGKILL would otherwise take the test down with
// it. The temporary folder serves both as its configuration folder and as its recording folder.
TEST(RecordingLive, AViewerKilledWhileRecordingLeavesAReadableAvi) {
  npktest::CamServer server({"--fps", "25"});
  ASSERT_TRUE(server.ok());
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/killed.avi";
  QProcess host;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("NPKALTO_CONFIG_DIR", dir.path());
  host.setProcessEnvironment(env);
  host.start(QStringLiteral(NPK_HOST_PATH),
             {"--param", QString::fromStdString("URL=" + server.baseUrl() + "/display_pic.cgi?cam=1&res=LO"),
              "--param", "width=352", "--param", "height=288", "--param", "filename=killed.avi",
              "--recording-folder", dir.path(), "--param", "mindiskspace=0", "--exit-after", "60000"});
  ASSERT_TRUE(host.waitForStarted());
  // At least two refreshes of the header (about a second apart) before the kill.
  ASSERT_TRUE(npktest::WaitFor(
      [&] {
        // Reads the file while the host is still writing it. Until the scan yields an AVI header
        // scan.avi is empty, and the && keeps totalFrames from being read. The poll has to catch
        // the header's count between 20 and 513.
        const auto scan = npk::ScanRecording(rectest::ReadBytes(path));
        return scan.avi && scan.avi->totalFrames >= 20 && scan.avi->totalFrames < 514;
      },
      30000));
  host.kill();  // SIGKILL: no close, no flush of ours
  // The process has to be gone before its exit status means anything and before the file is read
  // for good.
  host.waitForFinished();
  // Shows that the kill ended the host; had it left by itself, the file would have been closed in
  // the normal way.
  ASSERT_EQ(host.exitStatus(), QProcess::CrashExit);

  // Read afresh, since the host may have written more between the last poll and the kill.
  const auto file = rectest::ReadBytes(path);
  const auto scan = npk::ScanRecording(file);
  ASSERT_TRUE(scan.avi);
  const uint32_t refreshed = scan.avi->totalFrames;
  EXPECT_GE(refreshed, 20u);
  // The header is refreshed only now and then, so it may lag behind the frames on disk, but it
  // must not promise more than are there.
  EXPECT_GE(scan.frames.size(), refreshed);
  EXPECT_EQ(scan.avi->width, 176u);
  // Without ffprobe this part is left out and the test can still pass on the scan alone.
  if (rectest::HaveFfprobe()) {
    const auto probe = rectest::Ffprobe(path);
    ASSERT_TRUE(probe.ran) << probe.error;
    EXPECT_GE(probe.videoFrames, static_cast<int>(refreshed));
    EXPECT_EQ(probe.width, 176);
  } else {
    std::cout << "[ skipped  ] ffprobe is not installed\n";
  }
}

TEST(RecordingLive, FramesStillInTheBufferWhenTheServerClosesAreRecorded) {
  // Five frames in one burst, then the stream's end and the close: the viewer
  // finds the close with all five still to cut. Later connections get nothing.
  constexpr int kFrames = 5;
  // The reference frames, built from the same recipes that the script sends. Comparing them relies
  // on one recipe giving the same bytes each time.
  std::vector<std::vector<uint8_t>> sent;
  npktest::Script burst{npktest::Step::AwaitRequest(), npktest::Step::Send(npktest::StreamHead())};
  for (int i = 0; i < kFrames; ++i) {
    npktest::JpegRecipe r;
    r.comments = {rectest::CameraComment(1, "01/02/2026", "10:00:0" + std::to_string(i))};
    // The shift by i * 40 makes the pictures differ, so a swapped or repeated frame is noticed:
    // the first sample is 0, 40, 80, 120 and 160 for the five. i is captured by value because the
    // recipe in the script is used after this pass of the loop.
    r.pixel = [i](int x, int y, int ch) {
      return static_cast<uint8_t>((x * 3 + y + ch * 50 + i * 40) & 0xFF);
    };
    sent.push_back(npktest::MakeJpeg(r));
    burst.push_back(npktest::Step::Send(npktest::PartHead()));
    burst.push_back(npktest::Step::Jpeg(r));
    burst.push_back(npktest::Step::Send("\r\n"));
  }
  burst.push_back(npktest::Step::Send("--frame--\r\n"));
  burst.push_back(npktest::Step::Close());
  // n counts connections from 0. The lambda refers to burst, which is declared earlier and so
  // outlives the server. As later connections only stall, TotalFrames stays at 5.
  npktest::ScriptedServer server(
      [&](int n) { return n == 0 ? burst : npktest::Script{npktest::Step::Stall()}; });
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Viewer(f, server.url("/display_pic.cgi?cam=1"), "burst.mjp");
  // Nothing is read until the server has sent everything and closed.
  c.Connection.Livesocket->Pause();
  // The close has to be noticeable while reading is paused; otherwise this wait would never end.
  ASSERT_TRUE(npktest::WaitFor([&] { return c.Connection.Livesocket->PeerClosed(); }));
  c.Connection.Livesocket->Resume();
  // The stream's end closes the recording once the frames before it are in.
  ASSERT_TRUE(npktest::WaitFor([&] { return server.connections() == 2 && !c.Recording.Downloading; }));
  EXPECT_EQ(c.FramePath.TotalFrames, kFrames) << "all shown";
  EXPECT_EQ(Status(c), "Downloaded file " + f.Path("burst.mjp"));
  EXPECT_EQ(rectest::FramesOf(rectest::ReadBytes(f.Path("burst.mjp"))), sent) << "all recorded, in order";
}

namespace {

// Every text the message panel showed, in order, also those replaced at once.
struct MessageLog {
  // Logs from here on only. Messages set while the control was being created are not in the list.
  explicit MessageLog(TNPKaltoPlugin& c) {
    QObject::connect(c.StatusBar1, &npk::TStatusBar::PanelTextChanged, c.StatusBar1,
                     [this](int index, const QString& text) {
                       if (index == 3) texts.push_back(text.toStdString());
                     });
  }
  // Compares beginnings only, so "Downloaded" matches whatever path follows.
  bool Saw(const std::string& start) const {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.starts_with(start); });
  }
  std::vector<std::string> texts;
};

bool Exists(const std::string& path) {
  return std::filesystem::exists(path);
}

}  // namespace

// Each row breaks or ends the stream in its own way, through server arguments, a parameter or a
// call on the control. After a fault the recording goes on in a second part; after an intended end
// the pictures come back but no second part appears.
TEST(RecordingLive, AFaultGoesOnInTheNextPartAndTheStreamsOwnEndEndsIt) {
  enum class Then { Continues, Ends };
  struct Case {
    const char* name;
    std::vector<std::string> server;
    std::string filename, part2;
    std::vector<std::pair<std::string, std::string>> params;
    std::function<void(TNPKaltoPlugin&)> act;  // after the first frames
    Then then;
  } cases[] = {
      {"a close without the closing boundary",
       {"--close-after", "6"},
       "rec.mjp",
       "rec-2.mjp",
       {},
       {},
       Then::Continues},
      {"the stall timeout",
       {"--stall-after", "4"},
       "rec.avi",
       "rec-2.avi",
       {{"stalltimeout", "1"}},
       {},
       Then::Continues},
      {"a frame larger than the buffer",
       {"--oversize-at", "5"},
       "camera.jpg",
       "camera-2.jpg",
       {},
       {},
       Then::Continues},
      {"the stream's own end", {"--frames", "6"}, "rec.avi", "rec-2.avi", {}, {}, Then::Ends},
      {"the command stop",
       {},
       "rec.mjp",
       "rec-2.mjp",
       {},
       [](TNPKaltoPlugin& c) {
         npk::WideString name = u"stop", value = u"1";
         EXPECT_EQ(c.PARAM(&name, &value), npk::S_OK);
       },
       Then::Ends},
      {"a script's camera change",
       {},
       "rec.avi",
       "rec-2.avi",
       {},
       [](TNPKaltoPlugin& c) {
         npk::WideString name = u"cam", value = u"2";
         EXPECT_EQ(c.PARAM(&name, &value), npk::S_OK);
       },
       Then::Ends},
  };
  for (const auto& k : cases) {
    std::vector<std::string> args = {"--fps", "40"};
    args.insert(args.end(), k.server.begin(), k.server.end());
    npktest::CamServer server(args);
    ASSERT_TRUE(server.ok()) << k.name;
    npktest::ControlFixture f;
    auto params = std::vector<std::pair<std::string, std::string>>{
        {"URL", server.baseUrl() + "/display_pic.cgi?cam=1&res=LO"},
        {"width", "352"},
        {"height", "288"},
        {"filename", k.filename},
        {"mindiskspace", "0"}};
    params.insert(params.end(), k.params.begin(), k.params.end());
    RecordIntoTheFixture(f);
    TNPKaltoPlugin& c = f.Create(params);
    MessageLog log(c);
    // TotalFrames goes on counting across reconnects, which matters for servers that drop the
    // connection after a few frames.
    ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.TotalFrames >= 3; }, 20000)) << k.name;
    // Empty for the rows in which the server or the buffer causes the event.
    if (k.act) k.act(c);
    const std::string first = f.Path(k.filename), second = f.Path(k.part2);
    if (k.then == Then::Continues) {
      // Seen in the log: the next fault may come before a look at the status bar.
      const std::string notice = "Recording continues in " + second;
      ASSERT_TRUE(npktest::WaitFor([&] { return log.Saw(notice); }, 20000)) << k.name << ": " << Status(c);
      EXPECT_TRUE(c.Recording.Downloading) << k.name;
      // Read while the recording is still running, so frames have to be readable in the file
      // before it is closed.
      ASSERT_TRUE(npktest::WaitFor([&] { return rectest::FramesOf(rectest::ReadBytes(second)).size() >= 2; }))
          << k.name;
      // A fault must not report a finished file; that message belongs to the stop below.
      EXPECT_FALSE(log.Saw("Downloaded")) << k.name;
      c.StopLivin();
      // Uses the current path rather than second, because the server may have repeated its fault
      // and started further parts by now.
      EXPECT_EQ(Status(c), "Downloaded file " + c.Recording.DownloadPath) << k.name;
    } else {
      ASSERT_TRUE(npktest::WaitFor([&] { return !c.Recording.Downloading; }, 20000)) << k.name;
      // Looked up in the log, since the returning stream may already have replaced the message in
      // the status bar.
      EXPECT_TRUE(log.Saw("Downloaded file " + first)) << k.name << ": " << Status(c);
      // The stream comes back, the recording does not.
      const int64_t at = c.FramePath.TotalFrames;
      ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.TotalFrames >= at + 3; }, 20000)) << k.name;
      EXPECT_FALSE(c.Recording.Downloading) << k.name;
      EXPECT_FALSE(Exists(second)) << k.name;
      EXPECT_FALSE(log.Saw("Recording continues")) << k.name;
    }
    // Every part holds whole frames that its reader accepts.
    for (const std::string& path : {first, second}) {
      // The second part is absent in the rows that end the recording, and that was checked above.
      if (!Exists(path)) continue;
      const auto scan = npk::ScanRecording(rectest::ReadBytes(path));
      EXPECT_GE(scan.frames.size(), 2u) << k.name << ": " << path;
      EXPECT_TRUE(scan.damage.empty()) << k.name << ": " << path << ": " << scan.damage.front();
    }
  }
}

// The viewer is asked for rec.mjp, but a part that ends with a single picture has to be left as
// rec.jpg, byte for byte the picture sent, with nothing under the .mjp name.
TEST(RecordingLive, OnePictureAndACloseLeaveAJpegOfThatPicture) {
  struct Case {
    std::vector<std::string> server;
    bool streamEnds;  // with its closing boundary: the recording ends
  } cases[] = {{{"--close-at-eoi", "1"}, false}, {{"--close-after", "1"}, false}, {{"--frames", "1"}, true}};
  for (const auto& k : cases) {
    std::vector<std::string> args = {"--pregen"};
    args.insert(args.end(), k.server.begin(), k.server.end());
    npktest::CamServer server(args);
    ASSERT_TRUE(server.ok());
    const std::string path = "/display_pic.cgi?cam=1&res=LO";
    const auto sent = Sent(server.port(), path, 1);  // every connection starts the ring again
    ASSERT_EQ(sent.size(), 1u);
    npktest::ControlFixture f;
    TNPKaltoPlugin& c = Viewer(f, server.baseUrl() + path, "rec.mjp");
    MessageLog log(c);
    const std::string name = k.server[0];
    if (k.streamEnds) {
      ASSERT_TRUE(npktest::WaitFor([&] { return !c.Recording.Downloading; }, 20000)) << name;
      EXPECT_TRUE(log.Saw("Downloaded file " + f.Path("rec.jpg"))) << name << ": " << Status(c);
    } else {
      // Each connection's one picture is a part of its own.
      ASSERT_TRUE(npktest::WaitFor(
          [&] { return Exists(f.Path("rec-2.jpg")) && c.FramePath.TotalFrames >= 3; }, 20000))
          << name;
      // The wait above asks for three pictures. At one per connection, the third comes after the
      // connection that filled rec-2.jpg, and the recording must still be on.
      EXPECT_TRUE(c.Recording.Downloading) << name;
      c.StopLivin();
      EXPECT_EQ(rectest::ReadBytes(f.Path("rec-2.jpg")), sent[0]) << name;
    }
    EXPECT_EQ(rectest::ReadBytes(f.Path("rec.jpg")), sent[0]) << name;
    EXPECT_FALSE(Exists(f.Path("rec.mjp"))) << name;
    EXPECT_FALSE(Exists(f.Path("rec-2.mjp"))) << name;
  }
}

// Sends five pictures that are cut into three frames, records them in all three kinds, and then
// has the command line tool check, split and convert each file. Every way of reading has to give
// the same five pictures.
TEST(RecordingLive, AMixedStreamIsRecordedWholeAndItsReaderAgrees) {
  // Colour pictures with greyscale ones between them: the cut takes each
  // greyscale picture along with the colour one after it.
  auto picture = [](int components, std::vector<std::string> comments, int seed) {
    npktest::JpegRecipe r;
    r.components = components;
    r.comments = std::move(comments);
    r.pixel = [seed](int x, int y, int ch) {
      return static_cast<uint8_t>((x * 5 + y * 3 + ch * 70 + seed * 33) & 0xFF);
    };
    return npktest::MakeJpeg(r);
  };
  const std::vector<std::vector<uint8_t>> pictures = {
      picture(3, {rectest::CameraComment(1, "01/02/2026", "10:00:00")}, 1),
      picture(1, {}, 2),  // greyscale, no comment
      picture(3,
              {rectest::CameraComment(1, "01/02/2026", "10:00:01"), std::string(40000, 'a'),
               std::string(40000, 'b')},
              3),  // over 64 KB
      picture(1, {rectest::CameraComment(1, "01/02/2026", "10:00:02")}, 4),
      picture(3, {}, 5),  // colour, no comment
  };
  // Guards the test data. The two long comments alone make 80000 bytes; they are two because a
  // JPEG segment has a 16-bit length and cannot hold them as one.
  ASSERT_GT(pictures[2].size(), npk::kMjpLargeFrame);
  npktest::Script script{npktest::Step::AwaitRequest(), npktest::Step::Send(npktest::StreamHead())};
  for (const auto& p : pictures) {
    script.push_back(npktest::Step::Send(npktest::PartHead()));
    script.push_back(npktest::Step::Send(std::string(p.begin(), p.end()) + "\r\n"));
  }
  // Holds the connection open after the last picture, so that no reconnect sends the five again
  // and raises the count.
  script.push_back(npktest::Step::Stall());
  npktest::ScriptedServer server(script);
  ASSERT_TRUE(server.ok());
  for (const std::string name : {"mixed.mjp", "mixed.jpg", "mixed.avi"}) {
    npktest::ControlFixture f;
    TNPKaltoPlugin& c = Viewer(f, server.url("/display_pic.cgi?cam=1"), name);
    // Three, not five: the first colour picture alone, then each greyscale picture together with
    // the colour one after it, as 1, 2+3 and 4+5.
    ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.TotalFrames == 3; })) << name;
    c.StopLivin();
    const std::string path = f.Path(name);
    // The file's reader takes the joined pictures apart again, so all five come back singly and in
    // order.
    EXPECT_EQ(rectest::FramesOf(rectest::ReadBytes(path)), pictures) << name;
    const auto rec = [](const QStringList& args) {
      return npktest::RunProcess(QStringLiteral(NPK_REC_PATH), args, 60000);
    };
    const QString file = QString::fromStdString(path);
    const auto check = rec({"check", file});
    EXPECT_EQ(check.exitCode, 0) << name << ": " << check.out;
    const auto out = f.Path("out");
    ASSERT_EQ(rec({"frames", file, QString::fromStdString(out)}).exitCode, 0) << name;
    // The tool numbers its files from 1. The five zeros in the name leave room for one digit, so
    // this holds for up to nine pictures.
    for (size_t k = 0; k < pictures.size(); ++k)
      EXPECT_EQ(rectest::ReadBytes(out + "/frame-00000" + std::to_string(k + 1) + ".jpg"), pictures[k])
          << name << " picture " << k + 1;
    // A name unlike any of the three recordings, so converting mixed.avi does not write over its
    // own source.
    const std::string avi = f.Path("converted.avi");
    ASSERT_EQ(rec({"avi", file, QString::fromStdString(avi)}).exitCode, 0) << name;
    EXPECT_EQ(rec({"check", QString::fromStdString(avi)}).exitCode, 0) << name;
    EXPECT_EQ(rectest::FramesOf(rectest::ReadBytes(avi)), pictures) << name;
    if (name.ends_with(".avi")) rectest::ExpectFfprobeAgrees(path);
  }
}
