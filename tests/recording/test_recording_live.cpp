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
#include "recording/avi.h"

using npk::TNPKaltoPlugin;

namespace {

TNPKaltoPlugin& Viewer(npktest::ControlFixture& f, const std::string& url, const std::string& filename) {
  return f.Create(
      std::vector<std::pair<std::string, std::string>>{{"URL", url},
                                                       {"width", "352"},
                                                       {"height", "288"},
                                                       {"filename", filename},
                                                       {"mindiskspace", "0"},
                                                       {"directory", f.dir.path().toStdString()}});
}

std::string Status(const TNPKaltoPlugin& c) {
  return c.StatusBar1->Panels()[3].Text;
}

// The frames of one stream as the server sends them, cut as the viewer cuts.
std::vector<std::vector<uint8_t>> Sent(int port, const std::string& path, size_t frames) {
  // About 6 KB a frame at this size: enough bytes for the frames asked for.
  const std::string got = npktest::HttpGet(port, path, frames * 16000);
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(got.data()), got.size());
  std::vector<std::vector<uint8_t>> out;
  size_t start = 0;
  while (out.size() < frames) {
    const auto f = npk::FindFrame(bytes, start);
    if (!f) break;
    if (f->soi)
      out.emplace_back(bytes.begin() + static_cast<long>(*f->soi),
                       bytes.begin() + static_cast<long>(f->end + 1));
    start = f->end;
  }
  return out;
}

std::string Number(const std::vector<uint8_t>& frame) {
  return npk::AviCommentValue(npk::ReadFrameMarkers(frame).comment.value_or(""), "NUMBER");
}

}  // namespace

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
    ASSERT_TRUE(npktest::WaitFor([&] { return c.FrameCount >= 30; }, 20000)) << name;
    EXPECT_EQ(Status(c), "Saving to: " + f.Path(name));
    c.StopLivin();
    EXPECT_EQ(Status(c), "Downloaded file " + f.Path(name));
    const auto file = rectest::ReadBytes(f.Path(name));
    const auto frames = rectest::FramesOf(file);
    ASSERT_GE(frames.size(), 30u) << name;
    for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i], ring[i % 25]) << name << " frame " << i;
    const auto scan = npk::ScanRecording(file);
    EXPECT_TRUE(scan.damage.empty()) << name << ": " << scan.damage.front();
    if (name == std::string("cam.avi")) {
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
  ASSERT_TRUE(npktest::WaitFor([&] { return c.FrameCount >= 3; }));
  // As the popup menu does, twice.
  for (const char* camera : {"2", "3"}) {
    c.ChangeURLcam(camera);
    c.CheckURL();
    c.RestartURL();
    EXPECT_TRUE(c.Downloading);
    ASSERT_TRUE(npktest::WaitFor([&] { return c.FrameCount >= 4; }));
  }
  EXPECT_EQ(Status(c), "Saving to: " + f.Path("rec-3.mjp"));
  c.StopLivin();
  // What the status bar called "Downloaded file" is still there.
  const std::pair<const char*, const char*> parts[] = {
      {"rec.mjp", "1"}, {"rec-2.mjp", "2"}, {"rec-3.mjp", "3"}};
  for (const auto& [name, camera] : parts) {
    const auto frames = rectest::FramesOf(rectest::ReadBytes(f.Path(name)));
    ASSERT_GE(frames.size(), 3u) << name;
    for (const auto& fr : frames) EXPECT_EQ(Number(fr), camera) << name;
  }
}

TEST(RecordingLive, AGeneratedAviNameAndItsFileAtOnce) {
  npktest::CamServer server({"--fps", "25"});
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Viewer(f, server.baseUrl() + "/display_pic.cgi?cam=1&res=LO", "*.avi");
  EXPECT_TRUE(std::regex_match(c.DownloadFilename, std::regex(R"(127_0_0_1_\d{8}_\d{6}\.avi)")))
      << c.DownloadFilename;
  EXPECT_TRUE(std::filesystem::exists(f.Path(c.DownloadFilename)));
  ASSERT_TRUE(npktest::WaitFor([&] { return c.FrameCount >= 3; }));
  c.StopLivin();
  EXPECT_FFPROBE_FRAMES(f.Path(c.DownloadFilename), static_cast<int>(npk::Avi().AviFrames));
}

TEST(RecordingLive, AFullDiskEndsTheRecordingAndThePicturesGoOn) {
  npktest::CamServer server({"--fps", "40"});
  ASSERT_TRUE(server.ok());
  rectest::DiskFullScope full(20000);
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Viewer(f, server.baseUrl() + "/display_pic.cgi?cam=1&res=LO", "cam.mjp");
  const std::string message =
      "Download terminated: cannot write " + f.Path("cam.mjp") + ": No space left on device";
  ASSERT_TRUE(npktest::WaitFor([&] { return Status(c) == message; })) << Status(c);
  const int at = c.FrameCount;
  EXPECT_TRUE(npktest::WaitFor([&] { return c.FrameCount >= at + 5; }));
  EXPECT_EQ(Status(c), message);
  const auto file = rectest::ReadBytes(f.Path("cam.mjp"));
  EXPECT_LE(file.size(), 20000u);
  const auto scan = npk::ScanRecording(file);
  EXPECT_FALSE(scan.frames.empty());
  EXPECT_TRUE(scan.damage.empty()) << scan.damage.front();
}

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
              "--param", "width=352", "--param", "height=288", "--param", "filename=killed.avi", "--param",
              "directory=" + dir.path(), "--param", "mindiskspace=0", "--exit-after", "60000"});
  ASSERT_TRUE(host.waitForStarted());
  // At least two refreshes of the header (about a second apart) before the kill.
  ASSERT_TRUE(npktest::WaitFor(
      [&] {
        const auto scan = npk::ScanRecording(rectest::ReadBytes(path));
        return scan.avi && scan.avi->totalFrames >= 20 && scan.avi->totalFrames < 514;
      },
      30000));
  host.kill();  // SIGKILL: no close, no flush of ours
  host.waitForFinished();
  ASSERT_EQ(host.exitStatus(), QProcess::CrashExit);

  const auto file = rectest::ReadBytes(path);
  const auto scan = npk::ScanRecording(file);
  ASSERT_TRUE(scan.avi);
  const uint32_t refreshed = scan.avi->totalFrames;
  EXPECT_GE(refreshed, 20u);
  EXPECT_GE(scan.frames.size(), refreshed);
  EXPECT_EQ(scan.avi->width, 176u);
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
  // Five frames in one burst, then the close: the viewer finds the close
  // with all five still to cut. Later connections get nothing.
  constexpr int kFrames = 5;
  std::vector<std::vector<uint8_t>> sent;
  npktest::Script burst{npktest::Step::AwaitRequest(), npktest::Step::Send(npktest::StreamHead())};
  for (int i = 0; i < kFrames; ++i) {
    npktest::JpegRecipe r;
    r.comments = {rectest::CameraComment(1, "01/02/2026", "10:00:0" + std::to_string(i))};
    r.pixel = [i](int x, int y, int ch) { return static_cast<uint8_t>((x * 3 + y + ch * 50 + i * 40) & 0xFF); };
    sent.push_back(npktest::MakeJpeg(r));
    burst.push_back(npktest::Step::Send(npktest::PartHead()));
    burst.push_back(npktest::Step::Jpeg(r));
    burst.push_back(npktest::Step::Send("\r\n"));
  }
  burst.push_back(npktest::Step::Close());
  npktest::ScriptedServer server([&](int n) { return n == 0 ? burst : npktest::Script{npktest::Step::Stall()}; });
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Viewer(f, server.url("/display_pic.cgi?cam=1"), "burst.mjp");
  // Nothing is read until the server has sent everything and closed.
  c.Livesocket->Pause();
  ASSERT_TRUE(npktest::WaitFor([&] { return c.Livesocket->PeerClosed(); }));
  c.Livesocket->Resume();
  // The close ends the recording once the frames before it are in.
  ASSERT_TRUE(npktest::WaitFor([&] { return server.connections() == 2 && !c.Downloading; }));
  EXPECT_EQ(c.TotalFrames, kFrames) << "all shown";
  EXPECT_EQ(Status(c), "Downloaded file " + f.Path("burst.mjp"));
  EXPECT_EQ(rectest::FramesOf(rectest::ReadBytes(f.Path("burst.mjp"))), sent) << "all recorded, in order";
}
