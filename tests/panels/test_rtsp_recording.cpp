// Recording the panels' RTSP cameras through the control, against the RTSP
// test server on loopback: "filename" for a control whose URL is a camera,
// cameraNfilename for a panel's own camera. Each file must read in ffprobe
// with the packets the recorder took, survive the server's going and coming
// back in a second part, and close with its index when the user ends it; a
// JPEG-only kind is refused with its message and writes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ControlFixture.h"
#include "MediaProbe.h"
#include "PanelTestSupport.h"
#include "RtspTestServer.h"
#include "TestSupport.h"
#include "platform/ErrorInfo.h"

extern char** environ;

using npk::TNPKaltoPlugin;
using npktest::ControlFixture;
using npktest::RtspTestServer;
using npktest::WaitFor;

using npktest::Message;
using npktest::PanelDump;
using npktest::Params;
constexpr int kWaitMs = npktest::kPanelWaitMs;

namespace {

// The user's recording folder, as the settings file names it.
void RecordInto(ControlFixture& f, const QTemporaryDir& dir) {
  f.WriteIni("[General]\ndirectory=" + dir.path().toStdString() + "\n");
}

std::vector<std::string> Paths(TNPKaltoPlugin& c, int panel) {
  std::vector<std::string> paths;
  for (const QJsonValue& v : PanelDump(c, panel)["RecordingPaths"].toArray())
    paths.push_back(v.toString().toStdString());
  return paths;
}

std::string Why(TNPKaltoPlugin& c, RtspTestServer& server) {
  return npktest::PanelsWhy(c) + "\nserver: " + server.Log();
}

uint64_t VideoPackets(TNPKaltoPlugin& c, int panel) {
  const auto& rec = c.Sources->Panel(panel).Recorder;
  return rec ? rec->Stats().videoPackets : 0;
}

bool Param(TNPKaltoPlugin& c, const std::u16string& name, const std::u16string& value) {
  std::u16string n = name, v = value;
  return c.PARAM(&n, &v) == npk::S_OK;
}

// How the user ends the recording.
enum class Ending { StopCommand, StopMenu, OtherFilename };

struct RecordingCase {
  const char* name;
  int panel;
  const char* extension;
  const char* cameraPath;
  const char* codecs;
  Ending ending;
};

void PrintTo(const RecordingCase& c, std::ostream* os) {
  *os << c.name;
}

class RtspPanelRecording : public ::testing::TestWithParam<RecordingCase> {};

// A recording through its life: a file of the camera's packets, a second
// part after the server went and came back, and a clean close (the index
// written) when the user ends it; the pictures go on throughout.
TEST_P(RtspPanelRecording, RecordsGoesOnAfterReconnectingAndClosesCleanly) {
  const RecordingCase& rc = GetParam();
  RtspTestServer server({"--paths", "sub,withaudio"});
  ASSERT_TRUE(server.ok()) << server.Log();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string base = std::string("rec") + rc.extension;
  const std::string camera = server.url(rc.cameraPath, "viewer:s3cret");
  Params params{{"stalltimeout", "3"}, {"width", "704"}, {"height", "576"}};
  if (rc.panel == 1) {
    params.emplace_back("URL", camera);
    params.emplace_back("filename", base);
  } else {
    params.emplace_back("camera" + std::to_string(rc.panel), camera);
    params.emplace_back("camera" + std::to_string(rc.panel) + "filename", base);
  }
  ControlFixture f;
  RecordInto(f, dir);
  TNPKaltoPlugin& c = f.Create(params);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.host));
  const int n = rc.panel;
  const std::string part1 = dir.filePath(QString::fromStdString(base)).toStdString();
  const std::string part2 = dir.filePath(QString("rec-2") + rc.extension).toStdString();

  ASSERT_TRUE(WaitFor([&] { return VideoPackets(c, n) >= 30; }, kWaitMs)) << Why(c, server);
  EXPECT_TRUE(PanelDump(c, n)["Recording"].toBool());
  EXPECT_EQ(Paths(c, n), std::vector<std::string>{part1});
  EXPECT_EQ(Message(c), "Saving to: " + part1);

  // The server goes and comes back: the same recording, in a second part
  // from the new connection's first key frame.
  ASSERT_EQ(server.Command("stop"), "ok stop");
  ASSERT_TRUE(WaitFor([&] { return PanelDump(c, n)["State"].toString() == "waiting"; }, kWaitMs))
      << Why(c, server);
  const uint64_t inPart1 = VideoPackets(c, n);
  ASSERT_EQ(server.Command("start"), "ok start");
  ASSERT_TRUE(WaitFor([&] { return Paths(c, n).size() == 2 && VideoPackets(c, n) >= inPart1 + 30; }, kWaitMs))
      << Why(c, server);
  EXPECT_EQ(Paths(c, n), (std::vector<std::string>{part1, part2}));
  EXPECT_TRUE(PanelDump(c, n)["Recording"].toBool());

  // The user ends it: the part closes cleanly, and it is said.
  const std::shared_ptr<npk::TRemuxRecorder> recorder = c.Sources->Panel(n).Recorder;
  switch (rc.ending) {
    case Ending::StopCommand:
      ASSERT_TRUE(Param(c, u"stop", u"1"));
      break;
    case Ending::StopMenu:
      c.STOP1Click(nullptr);
      break;
    case Ending::OtherFilename:
      ASSERT_TRUE(Param(c, u"camera" + QString::number(n).toStdU16String() + u"filename", u"other.avi"));
      break;
  }
  // The recording's own message (the camera's reason from its reconnection
  // may still stand above it until the camera has run clean).
  ASSERT_TRUE(WaitFor(
      [&] {
        return c.Messages().Of(npk::kStatusOwnerPanelRecording + n).find("Downloaded file " + part2) !=
               std::string::npos;
      },
      kWaitMs))
      << Why(c, server);
  EXPECT_FALSE(PanelDump(c, n)["Recording"].toBool());
  const uint64_t recorded = recorder->Stats().videoPackets;

  int inFiles = 0;
  for (const std::string& part : {part1, part2}) {
    SCOPED_TRACE(part);
    const npktest::TMediaProbe probe = npktest::ProbeMedia(part);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.codecs, rc.codecs);
    EXPECT_GT(probe.videoPackets, 0);
    inFiles += probe.videoPackets;
    const npktest::TProgramResult info = npktest::RunProgram({NPK_REC_PATH, "info", part});
    EXPECT_NE(info.out.find("index: yes"), std::string::npos) << info.out;
    const npktest::TProgramResult check = npktest::RunProgram({NPK_REC_PATH, "check", part});
    EXPECT_EQ(check.exitCode, 0) << check.out;
  }
  // Every packet the recorder took is in one of the parts; none is doubled.
  EXPECT_EQ(static_cast<uint64_t>(inFiles), recorded);

  // Nothing begins again by itself, and no password shows anywhere.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << Why(c, server);
  const std::string all = QJsonDocument(c.DumpState()).toJson().toStdString() + Message(c);
  EXPECT_EQ(all.find("s3cret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RtspPanelRecording,
    ::testing::Values(RecordingCase{"UrlMkv", 1, ".mkv", "/sub", "h264", Ending::StopCommand},
                      RecordingCase{"UrlMp4", 1, ".mp4", "/sub", "h264", Ending::StopMenu},
                      RecordingCase{"Camera2MkvWithAudio", 2, ".mkv", "/withaudio", "h264,aac",
                                    Ending::OtherFilename}),
    [](const auto& info) { return std::string(info.param.name); });

// A kind only a JPEG stream can fill: the status bar says so and nothing is
// written, while the camera's pictures go on; PARAM filename then records the
// camera that is playing.
TEST(RtspPanelRecordingKinds, AnAviNameIsRefusedAndParamFilenameThenRecordsThePlayingCamera) {
  RtspTestServer server;
  ASSERT_TRUE(server.ok()) << server.Log();
  QTemporaryDir dir;
  ControlFixture f;
  RecordInto(f, dir);
  TNPKaltoPlugin& c = f.Create(
      Params{{"URL", server.url("/sub")}, {"filename", "x.avi"}, {"width", "352"}, {"height", "288"}});
  ASSERT_TRUE(WaitFor([&] { return PanelDump(c, 1)["Frames"].toDouble() >= 5; }, kWaitMs)) << Why(c, server);
  EXPECT_EQ(
      Message(c),
      "Download terminated: recording to .avi needs a JPEG stream (an RTSP camera records to .mkv or .mp4)");
  EXPECT_FALSE(PanelDump(c, 1)["Recording"].toBool());
  EXPECT_TRUE(Paths(c, 1).empty());
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << Why(c, server);

  ASSERT_TRUE(Param(c, u"filename", u"x.mp4"));
  ASSERT_TRUE(WaitFor([&] { return VideoPackets(c, 1) >= 30; }, kWaitMs)) << Why(c, server);
  const std::string path = dir.filePath("x.mp4").toStdString();
  EXPECT_EQ(Paths(c, 1), std::vector<std::string>{path});
  EXPECT_TRUE(PanelDump(c, 1)["Recording"].toBool());
  EXPECT_EQ(PanelDump(c, 1)["State"].toString(), "playing");
  ASSERT_TRUE(Param(c, u"stop", u"1"));
  ASSERT_TRUE(WaitFor([&] { return Message(c) == "Downloaded file " + path; }, kWaitMs)) << Why(c, server);
  const npktest::TMediaProbe probe = npktest::ProbeMedia(path);
  ASSERT_TRUE(probe.ok);
  EXPECT_GT(probe.videoPackets, 0);
}

// A file of this control is never replaced: not by a second camera given the
// name another one records into (refused), nor by a recording begun again
// under the same name (the next part's name).
TEST(RtspPanelRecordingKinds, ANewRecordingNeverReplacesAnEarlierFileOfTheControl) {
  RtspTestServer server;
  ASSERT_TRUE(server.ok()) << server.Log();
  QTemporaryDir dir;
  const std::string first = dir.filePath("y.mkv").toStdString();
  ControlFixture f;
  RecordInto(f, dir);
  TNPKaltoPlugin& c = f.Create(Params{{"camera2", server.url("/sub")},
                                      {"camera2filename", "y.mkv"},
                                      {"camera3", server.url("/sub")},
                                      {"camera3filename", "y.mkv"},
                                      {"width", "352"},
                                      {"height", "288"}});
  ASSERT_TRUE(WaitFor([&] { return VideoPackets(c, 2) >= 30; }, kWaitMs)) << Why(c, server);
  EXPECT_FALSE(PanelDump(c, 3)["Recording"].toBool());
  EXPECT_TRUE(Paths(c, 3).empty());
  // Its pictures go on.
  ASSERT_TRUE(WaitFor([&] { return PanelDump(c, 3)["Frames"].toDouble() >= 5; }, kWaitMs)) << Why(c, server);

  // Panel 2 ends (another name, which the kind refuses), then takes y.mkv again.
  ASSERT_TRUE(Param(c, u"camera2filename", u"y.avi"));
  ASSERT_TRUE(Param(c, u"camera3filename", u"z.avi"));
  const npktest::TMediaProbe before = npktest::ProbeMedia(first);
  ASSERT_TRUE(before.ok);
  ASSERT_TRUE(Param(c, u"camera2filename", u"y.mkv"));
  ASSERT_TRUE(WaitFor([&] { return VideoPackets(c, 2) >= 30; }, kWaitMs)) << Why(c, server);
  EXPECT_EQ(Paths(c, 2), (std::vector<std::string>{first, dir.filePath("y-2.mkv").toStdString()}));
  const npktest::TMediaProbe after = npktest::ProbeMedia(first);
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(after.videoPackets, before.videoPackets);
}

}  // namespace
