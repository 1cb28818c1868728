// RTSP cameras in the control's panels, against the RTSP test server on
// loopback: one table of sources (H.264, H.265, JPEG over RTP) through what a
// panel does (pictures, caption, frozen mark, reconnection, enlarging to the
// main stream), the faults that must say why (a missing path, credentials),
// and a page that mixes the control's own server-push stream with cameras.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CamServerProcess.h"
#include "ControlFixture.h"
#include "PanelTestSupport.h"
#include "RtspTestServer.h"
#include "TestSupport.h"
#include "platform/ErrorInfo.h"
#include "sources/SourceReaper.h"

using npk::TNPKaltoPlugin;
using npktest::ControlFixture;
using npktest::RtspTestServer;
using npktest::WaitFor;

using npktest::Frames;
using npktest::Message;
using npktest::MorePictures;
using npktest::PanelDump;
using npktest::Params;
using npktest::State;
constexpr int kWaitMs = npktest::kPanelWaitMs;

namespace {

std::string Why(TNPKaltoPlugin& c, RtspTestServer& server) {
  return npktest::PanelsWhy(c) + "\nserver: " + server.Log();
}

struct SourceCase {
  const char* name;
  const char* path;
  const char* codec;
  int width, height;
};

void PrintTo(const SourceCase& c, std::ostream* os) {
  *os << c.name;
}

class RtspPanels : public ::testing::TestWithParam<SourceCase> {};

// One camera through the life of a panel: its pictures at the panel's size
// with its caption, the frozen mark when the server stalls and its end when
// pictures return, a reconnection after the server went and came back, and
// double-click to the main stream and back.
TEST_P(RtspPanels, PanelShowsTheCameraMarksStallsReconnectsAndEnlargesToMain) {
  const SourceCase& sc = GetParam();
  RtspTestServer server;
  ASSERT_TRUE(server.ok()) << server.Log();
  ControlFixture f;
  TNPKaltoPlugin& c = f.Create(Params{{"camera1", server.url(sc.path, "viewer:s3cret")},
                                      {"camera1name", "Gate"},
                                      {"camera1main", server.url("/main", "viewer:s3cret")},
                                      {"camera2", server.url("/sub")},
                                      {"stalltime", "1"},
                                      {"stalltimeout", "0"},
                                      {"width", "704"},
                                      {"height", "576"}});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.host));

  // The layout follows the highest panel with a camera: two panels.
  EXPECT_FALSE(c.Panel[2]->isHidden());
  EXPECT_TRUE(c.Panel[3]->isHidden());
  ASSERT_TRUE(MorePictures(c, 1, 5)) << Why(c, server);
  QJsonObject d = PanelDump(c, 1);
  EXPECT_EQ(d["Codec"].toString().toStdString(), sc.codec);
  EXPECT_EQ(d["Width"].toInt(), sc.width);
  EXPECT_EQ(d["Height"].toInt(), sc.height);
  EXPECT_EQ(d["State"].toString(), "playing");
  EXPECT_EQ(d["Stream"].toString(), "sub");
  EXPECT_EQ(c.Image[1]->PictureSize(), c.Image[1]->size()) << "converted once, to the panel's size";
  // "Gate ddmmmyy hh:mm:ss": the name and the wall clock in the caption's format.
  const std::string caption = c.Companel[1]->Caption();
  EXPECT_EQ(caption.rfind("Gate ", 0), 0u) << caption;
  EXPECT_EQ(caption.size(), std::string("Gate 31Dec26 12:00:00").size()) << caption;
  EXPECT_EQ(caption[caption.size() - 3], ':') << caption;

  // A stall: the frozen mark, then gone when pictures come again.
  ASSERT_EQ(server.Command("stall"), "ok stall");
  ASSERT_TRUE(WaitFor([&] { return c.Layout.Watch[1].Marked(); }, kWaitMs)) << Why(c, server);
  EXPECT_EQ(c.Companel[1]->Mark().rfind("No picture since ", 0), 0u) << c.Companel[1]->Mark();
  ASSERT_EQ(server.Command("resume"), "ok resume");
  ASSERT_TRUE(WaitFor([&] { return !c.Layout.Watch[1].Marked(); }, kWaitMs)) << Why(c, server);
  EXPECT_EQ(c.Companel[1]->Mark(), "");

  // The server goes: the reason and the wait in the status bar; it comes back:
  // pictures again, through the same policy as the server-push stream.
  ASSERT_EQ(server.Command("stop"), "ok stop");
  ASSERT_TRUE(WaitFor([&] { return State(c, 1) == "waiting"; }, kWaitMs)) << Why(c, server);
  // Both cameras are on the server: the message names whichever ended last.
  EXPECT_FALSE(PanelDump(c, 1)["Reason"].toString().isEmpty());
  EXPECT_TRUE(Message(c).rfind("Gate: ", 0) == 0 || Message(c).rfind("Camera 2: ", 0) == 0) << Message(c);
  EXPECT_NE(Message(c).find("retrying in"), std::string::npos) << Message(c);
  ASSERT_EQ(server.Command("start"), "ok start");
  ASSERT_TRUE(WaitFor([&] { return State(c, 1) == "playing"; }, kWaitMs)) << Why(c, server);
  ASSERT_TRUE(MorePictures(c, 1, 3)) << Why(c, server);
  EXPECT_GT(PanelDump(c, 1)["Attempts"].toInt(), 1);

  // Enlarged: the main stream, the last picture kept until its first; back:
  // the sub-stream again.
  const QImage last = c.Image[1]->Shown();
  QTest::mouseDClick(c.Image[1], Qt::LeftButton, {}, QPoint(20, 20));
  ASSERT_EQ(c.EnlargedPanel(), 1);
  EXPECT_EQ(PanelDump(c, 1)["Stream"].toString(), "main");
  EXPECT_TRUE(c.Image[1]->HasPicture()) << "the sub-stream's last picture stays";
  ASSERT_TRUE(WaitFor([&] { return PanelDump(c, 1)["Width"].toInt() == 1280; }, kWaitMs)) << Why(c, server);
  ASSERT_TRUE(MorePictures(c, 1, 2)) << Why(c, server);
  EXPECT_EQ(PanelDump(c, 1)["Codec"].toString(), "h264");
  EXPECT_EQ(c.Image[1]->PictureSize(), c.Image[1]->size());
  EXPECT_NE(c.Image[1]->Shown(), last);
  QTest::mouseDClick(c.Image[1], Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(c.EnlargedPanel(), 0);
  EXPECT_EQ(PanelDump(c, 1)["Stream"].toString(), "sub");
  ASSERT_TRUE(WaitFor([&] { return PanelDump(c, 1)["Width"].toInt() == sc.width; }, kWaitMs))
      << Why(c, server);
  ASSERT_TRUE(MorePictures(c, 1, 2)) << Why(c, server);

  // The password never shows: dump, status bar, captions, the debug field.
  const std::string all = QJsonDocument(c.DumpState()).toJson().toStdString() + Message(c);
  EXPECT_EQ(all.find("s3cret"), std::string::npos);
  EXPECT_NE(all.find("rtsp://***@127.0.0.1"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sources, RtspPanels,
                         ::testing::Values(SourceCase{"H264", "/sub", "h264", 320, 180},
                                           SourceCase{"H265", "/h265", "hevc", 320, 180},
                                           SourceCase{"Mjpeg", "/mjpeg", "mjpeg", 320, 240}),
                         [](const auto& info) { return std::string(info.param.name); });

// Faults that must say why, and must not turn into a storm of attempts.
TEST(RtspPanelFaults, MissingPathAndWrongCredentialsSayWhyAndBackOff) {
  struct Case {
    const char* name;
    std::vector<std::string> serverArgs;
    const char* path;
    const char* userInfo;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"missing path", {}, "/nothing", "", 404, "404 Not Found"},
      {"wrong password",
       {"--user", "viewer", "--password", "right"},
       "/sub",
       "viewer:wr0ng",
       401,
       "401 Unauthorized"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RtspTestServer server(k.serverArgs);
    ASSERT_TRUE(server.ok()) << server.Log();
    ControlFixture f;
    TNPKaltoPlugin& c =
        f.Create(Params{{"URL", server.url(k.path, k.userInfo)}, {"width", "352"}, {"height", "288"}});
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WaitFor([&] { return State(c, 1) == "waiting"; }, kWaitMs)) << Why(c, server);
    QJsonObject d = PanelDump(c, 1);
    EXPECT_EQ(d["Status"].toInt(), k.status);
    EXPECT_NE(d["Reason"].toString().toStdString().find(k.text), std::string::npos) << Why(c, server);
    EXPECT_NE(Message(c).find(k.text), std::string::npos) << Message(c);
    EXPECT_NE(Message(c).find("retrying in"), std::string::npos) << Message(c);
    EXPECT_EQ(Message(c).find("wr0ng"), std::string::npos);
    EXPECT_EQ(QJsonDocument(c.DumpState()).toJson().indexOf("wr0ng"), -1);
    EXPECT_EQ(c.Companel[1]->Caption(), "");
    // No storm: the waits double (1 s, 2 s, each within 20 %), so a third
    // attempt cannot begin sooner than 2.4 s after the first.
    ASSERT_TRUE(WaitFor([&] { return PanelDump(c, 1)["Attempts"].toInt() >= 3; }, kWaitMs)) << Why(c, server);
    EXPECT_GE(clock.elapsed(), 2400);
    EXPECT_EQ(Frames(c, 1), 0);
    EXPECT_EQ(c.StatusBar1->Panels()[1].Text, "Stopped");

    // The server-push stream's "cam=" would only break a camera's URL.
    const std::string url = c.Url.URLText;
    std::u16string name = u"cam", value = u"3";
    EXPECT_EQ(c.PARAM(&name, &value), npk::S_OK);
    EXPECT_EQ(c.Url.URLText, url);
    EXPECT_EQ(Message(c), "An RTSP camera has no camera or resolution to choose");
  }
}

// A page of both kinds: the control's own server-push stream of four cameras,
// and RTSP cameras in panels 2 and 5. The stream's frames for panel 2 are
// counted, not shown; the layout follows panel 5 (a grid of nine).
TEST(RtspPanelMix, ServerPushPanelsBesideCameraPanels) {
  RtspTestServer rtsp;
  ASSERT_TRUE(rtsp.ok()) << rtsp.Log();
  npktest::CamServerProcess push({"--fps", "10"});
  ASSERT_TRUE(push.ok());
  ControlFixture f;
  TNPKaltoPlugin& c = f.Create(Params{{"URL", push.baseUrl() + "/display_pic.cgi?seq=F"},
                                      {"camera2", rtsp.url("/sub")},
                                      {"camera5", rtsp.url("/mjpeg")},
                                      {"camera5name", "Yard"},
                                      {"width", "704"},
                                      {"height", "576"}});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.host));
  for (int n = 1; n <= 5; ++n) EXPECT_FALSE(c.Panel[n]->isHidden()) << n;
  EXPECT_TRUE(c.Panel[10]->isHidden());
  EXPECT_EQ(c.Panel[1]->width(), c.Layout.CellWidth[3]);

  ASSERT_TRUE(MorePictures(c, 2, 3)) << Why(c, rtsp);
  ASSERT_TRUE(MorePictures(c, 5, 3)) << Why(c, rtsp);
  ASSERT_TRUE(WaitFor([&] { return c.Image[1]->HasPicture() && c.Image[3]->HasPicture(); }, kWaitMs))
      << Message(c) << "\n"
      << push.Log();
  ASSERT_TRUE(WaitFor([&] { return PanelDump(c, 2)["StreamFramesCounted"].toDouble() > 2; }, kWaitMs));
  // Panel 2 shows its camera: its caption is the camera's (no name, the
  // clock), never the stream's comment caption of camera 2.
  EXPECT_EQ(c.Companel[2]->Caption()[0], ' ') << c.Companel[2]->Caption();
  EXPECT_EQ(c.Image[2]->PictureSize(), c.Image[2]->size());
  EXPECT_EQ(c.Companel[5]->Caption().rfind("Yard ", 0), 0u);
  EXPECT_EQ(PanelDump(c, 5)["Codec"].toString(), "mjpeg");
  EXPECT_EQ(c.StatusBar1->Panels()[1].Text, "Running");

  // PARAM camera5 restarts that panel alone.
  const double panel2Attempts = PanelDump(c, 2)["Attempts"].toDouble();
  std::u16string name = u"camera5", value = QString::fromStdString(rtsp.url("/h265")).toStdU16String();
  ASSERT_EQ(c.PARAM(&name, &value), npk::S_OK);
  ASSERT_TRUE(WaitFor([&] { return PanelDump(c, 5)["Codec"].toString() == "hevc"; }, kWaitMs))
      << Why(c, rtsp);
  EXPECT_EQ(PanelDump(c, 2)["Attempts"].toDouble(), panel2Attempts);
  EXPECT_EQ(State(c, 2), "playing");

  // A URL that is no camera is refused with its reason, its password
  // unquoted, and changes nothing.
  value = u"ftp://127.0.0.1/x";
  EXPECT_EQ(c.PARAM(&name, &value), npk::E_UNEXPECTED);
  EXPECT_EQ(npk::TakeErrorInfo(),
            "PARAM(camera5, ftp://127.0.0.1/x): 'ftp://127.0.0.1/x' is not an rtsp://, rtsps://, http:// or "
            "https:// camera URL");
  value = u"rtsp://viewer:s3cret@/x";
  EXPECT_EQ(c.PARAM(&name, &value), npk::E_UNEXPECTED);
  EXPECT_EQ(npk::TakeErrorInfo(),
            "PARAM(camera5, rtsp://***@/x): 'rtsp://***@/x' is not an rtsp://, rtsps://, http:// or https:// "
            "camera URL");
  EXPECT_EQ(c.Cameras.Camera[5], rtsp.url("/h265"));

  // STOP stops every camera; a restart (the URL again) starts them.
  c.STOP1Click(c.STOP1);
  EXPECT_EQ(State(c, 2), "stopped");
  EXPECT_EQ(State(c, 5), "stopped");
  c.RestartURL();
  ASSERT_TRUE(MorePictures(c, 2, 2)) << Why(c, rtsp);
}

// Closing a control whose cameras never answer waits for none of them, and
// every camera's thread ends within a stop's deadline (250 ms: the TEARDOWN's
// chance) on the reaper's thread, none left behind.
TEST(RtspPanelLifetime, ControlWithSilentCamerasClosesAtOnce) {
  RtspTestServer server({"--stall"});
  ASSERT_TRUE(server.ok()) << server.Log();
  ControlFixture f;
  Params params{{"width", "704"}, {"height", "576"}};
  for (int n = 1; n <= 16; ++n) params.emplace_back("camera" + std::to_string(n), server.url("/sub"));
  TNPKaltoPlugin& c = f.Create(params);
  ASSERT_TRUE(WaitFor([&] { return State(c, 16) == "opening"; }, kWaitMs));
  for (int n = 1; n <= 16; ++n) EXPECT_FALSE(c.Panel[n]->isHidden()) << n;
  QElapsedTimer clock;
  clock.start();
  delete f.control;
  f.control = nullptr;
  const qint64 closed = clock.elapsed();
  npk::DrainReaper();
  const qint64 joined = clock.elapsed();
  EXPECT_LT(closed, 250);
  // The threads end side by side: one stop's deadline, and slack for a busy machine.
  EXPECT_LT(joined, 250 + 750);
  std::printf("closed after %lld ms, every thread joined after %lld ms\n", static_cast<long long>(closed),
              static_cast<long long>(joined));
}

}  // namespace

namespace {

// A camera the page or the settings file gives that cannot be shown is said
// in the status bar (its password as ***), and its panel shows the stream.
TEST(RtspPanelFaults, CameraThatIsNoRtspUrlIsRefusedAloud) {
  struct Case {
    const char* where;
    const char* ini;
    Params page;
  };
  const Case cases[] = {
      {"page", "", {{"camera2", "http://viewer:s3cret@/x"}}},
      {"settings file", "[General]\ncamera2=rtsp://viewer:s3cret@/x\n", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.where);
    ControlFixture f;
    f.WriteIni(k.ini);
    Params page = k.page;
    page.emplace_back("URL", "http://127.0.0.1:1/display_pic.cgi?seq=3");
    TNPKaltoPlugin& c = f.Create(page);
    EXPECT_EQ(c.Cameras.Camera[2], "");
    EXPECT_FALSE(c.Sources->OwnsPanel(2));
    EXPECT_EQ(Message(c).rfind("camera2: '", 0), 0u) << Message(c);
    EXPECT_NE(Message(c).find("***@"), std::string::npos) << Message(c);
    EXPECT_NE(Message(c).find("is not an rtsp://, rtsps://, http:// or https:// camera URL"),
              std::string::npos)
        << Message(c);
    EXPECT_EQ(Message(c).find("s3cret"), std::string::npos);
    // The refusal is panel 2's message: a later command's clearing of the
    // control's own message leaves it standing.
    std::u16string name = u"stats", value = u"false";
    ASSERT_EQ(c.PARAM(&name, &value), npk::S_OK);
    EXPECT_EQ(c.Messages().Of(npk::kStatusOwnerPanel + 2).rfind("camera2: '", 0), 0u) << c.Messages().Tooltip();
  }
}

}  // namespace
