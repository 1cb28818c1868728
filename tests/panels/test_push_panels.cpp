// Server-push cameras of the panels' own (cameraN = http://...), each its own
// connection and frame path, against camera servers on loopback: pictures and
// captions per panel beside the control's own stream, a camera that goes away
// and comes back, PARAM cameraN restarting one panel, STOP and start, the
// faults that must say why without a login panel, and the password never shown.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "CamServerProcess.h"
#include "ControlFixture.h"
#include "PanelTestSupport.h"
#include "TestSupport.h"
#include "platform/ErrorInfo.h"

using npk::TNPKaltoPlugin;
using npktest::CamServerProcess;
using npktest::ControlFixture;
using npktest::WaitFor;

using npktest::Frames;
using npktest::Message;
using npktest::MorePictures;
using npktest::PanelDump;
using npktest::Params;
using npktest::State;
constexpr int kWaitMs = npktest::kPanelWaitMs;

std::string Why(TNPKaltoPlugin& c) {
  return npktest::PanelsWhy(c);
}

namespace {

std::string Dump(TNPKaltoPlugin& c) {
  return QJsonDocument(c.DumpState()).toJson().toStdString();
}

std::string Caption(TNPKaltoPlugin& c, int panel) {
  return c.Companel[panel]->Caption();
}

TEST(PushPanels, CamerasBesideTheStreamReconnectRestartAndStop) {
  CamServerProcess stream({"--fps", "10", "--site", "Stream"});
  CamServerProcess alpha({"--fps", "10", "--site", "Alpha"});
  CamServerProcess bravo({"--fps", "10", "--site", "Bravo", "--user", "viewer", "--password", "s3cret"});
  ASSERT_TRUE(stream.ok() && alpha.ok() && bravo.ok());
  const std::string bravoUrl =
      "http://viewer:s3cret@127.0.0.1:" + std::to_string(bravo.port()) + "/display_pic.cgi";
  ControlFixture f;
  TNPKaltoPlugin& c = f.Create(Params{{"URL", stream.baseUrl() + "/display_pic.cgi"},
                                      {"camera2", alpha.baseUrl() + "/display_pic.cgi"},
                                      {"camera3", bravoUrl},
                                      {"camera3name", "Yard"},
                                      {"width", "704"},
                                      {"height", "576"}});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.host));
  for (int n = 1; n <= 3; ++n) EXPECT_FALSE(c.Panel[n]->isHidden()) << n;

  // Each panel shows its own camera: the stream in panel 1, Alpha's comment
  // caption in panel 2, the name instead of Bravo's in panel 3.
  ASSERT_TRUE(MorePictures(c, 2, 3)) << Why(c) << alpha.Log();
  ASSERT_TRUE(MorePictures(c, 3, 3)) << Why(c) << bravo.Log();
  ASSERT_TRUE(WaitFor([&] { return c.Image[1]->HasPicture(); }, kWaitMs)) << Message(c);
  EXPECT_NE(Caption(c, 1).find("Stream"), std::string::npos) << Caption(c, 1);
  EXPECT_NE(Caption(c, 2).find("Alpha"), std::string::npos) << Caption(c, 2);
  EXPECT_EQ(Caption(c, 3), "Yard");
  EXPECT_EQ(c.Image[2]->PictureSize(), c.Image[2]->size());
  const QJsonObject two = PanelDump(c, 2);
  EXPECT_EQ(two["Codec"].toString(), "mjpeg");
  EXPECT_GT(two["Width"].toInt(), 0);
  EXPECT_GT(two["Height"].toInt(), 0);
  EXPECT_EQ(two["State"].toString(), "playing");
  EXPECT_EQ(PanelDump(c, 3)["Url"].toString().toStdString(),
            "http://***@127.0.0.1:" + std::to_string(bravo.port()) + "/display_pic.cgi");
  EXPECT_EQ(c.StatusBar1->Panels()[1].Text, "Running");

  // Panel 2's camera goes away: its reason in the status bar, named for the
  // panel; it comes back on the same port and the pictures go on.
  alpha.Kill();
  ASSERT_TRUE(WaitFor([&] { return State(c, 2) == "waiting"; }, kWaitMs)) << Why(c);
  ASSERT_TRUE(WaitFor(
      [&] {
        return Message(c).rfind("Camera 2: ", 0) == 0 && Message(c).find("retrying in") != std::string::npos;
      },
      kWaitMs))
      << Why(c);
  EXPECT_FALSE(PanelDump(c, 2)["Reason"].toString().isEmpty());
  EXPECT_EQ(State(c, 3), "playing");
  ASSERT_TRUE(alpha.Restart());
  ASSERT_TRUE(WaitFor([&] { return State(c, 2) == "playing"; }, kWaitMs)) << Why(c) << alpha.Log();
  ASSERT_TRUE(MorePictures(c, 2, 2)) << Why(c);
  // The reason stands until the connection has run clean, then goes with its message.
  EXPECT_FALSE(PanelDump(c, 2)["Reason"].toString().isEmpty());
  ASSERT_TRUE(WaitFor([&] { return PanelDump(c, 2)["Reason"].toString().isEmpty(); }, kWaitMs)) << Why(c);
  EXPECT_EQ(Message(c).find("Camera 2: "), std::string::npos) << Message(c);

  // PARAM camera2 restarts panel 2 alone, on its new camera.
  const double threeAttempts = PanelDump(c, 3)["Attempts"].toDouble();
  std::u16string name = u"camera2",
                 value = QString::fromStdString(stream.baseUrl() + "/display_pic.cgi").toStdU16String();
  ASSERT_EQ(c.PARAM(&name, &value), npk::S_OK);
  ASSERT_TRUE(WaitFor([&] { return Caption(c, 2).find("Stream") != std::string::npos; }, kWaitMs)) << Why(c);
  EXPECT_EQ(PanelDump(c, 2)["Attempts"].toDouble(), 1);
  EXPECT_EQ(PanelDump(c, 3)["Attempts"].toDouble(), threeAttempts);
  EXPECT_EQ(State(c, 3), "playing");

  // A panel records RTSP cameras only: a push camera's recording name is
  // refused aloud instead of waiting for packets that never come.
  name = u"camera3filename";
  value = u"yard.mkv";
  ASSERT_EQ(c.PARAM(&name, &value), npk::S_OK);
  EXPECT_EQ(Message(c),
            "Download terminated: Yard is a server-push camera; a panel records RTSP cameras only");
  EXPECT_FALSE(PanelDump(c, 3)["Recording"].toBool());
  value = u"";
  ASSERT_EQ(c.PARAM(&name, &value), npk::S_OK);

  // STOP closes every camera's connection; a restart opens them again.
  c.STOP1Click(c.STOP1);
  EXPECT_EQ(State(c, 2), "stopped");
  EXPECT_EQ(State(c, 3), "stopped");
  const double stoppedAt = Frames(c, 3);
  ASSERT_TRUE(WaitFor([&] { return bravo.Log().find("disconnected") != std::string::npos; }, kWaitMs))
      << bravo.Log();
  c.RestartURL();
  ASSERT_TRUE(MorePictures(c, 2, 2)) << Why(c);
  ASSERT_TRUE(WaitFor([&] { return Frames(c, 3) >= stoppedAt + 2; }, kWaitMs)) << Why(c);

  // The password of camera3's URL is in no dump, message or caption.
  const std::string dump = Dump(c);
  EXPECT_EQ(dump.find("s3cret"), std::string::npos) << dump;
  EXPECT_EQ(Message(c).find("s3cret"), std::string::npos);
}

// A camera that keeps its connection open but sends no more pictures: the
// panel's frozen mark, timed by the panel's own connection, and gone with the
// next picture after the reconnect.
TEST(PushPanels, StalledCameraGetsTheFrozenMark) {
  CamServerProcess server({"--fps", "10", "--stall-after", "3"});
  ASSERT_TRUE(server.ok());
  ControlFixture f;
  TNPKaltoPlugin& c = f.Create(Params{{"camera2", server.baseUrl() + "/display_pic.cgi"},
                                      {"stalltime", "1"},
                                      {"stalltimeout", "4"},
                                      {"width", "704"},
                                      {"height", "576"}});
  ASSERT_TRUE(MorePictures(c, 2, 3)) << Why(c);
  ASSERT_TRUE(WaitFor([&] { return c.Companel[2]->Mark().rfind("No picture since ", 0) == 0; }, kWaitMs))
      << c.Companel[2]->Mark() << Why(c);
  // The no-data restart brings pictures again, and they clear the mark.
  ASSERT_TRUE(MorePictures(c, 2, 1)) << Why(c) << server.Log();
  EXPECT_EQ(c.Companel[2]->Mark(), "");
}

// A camera that refuses says why in the status bar, for its panel, and asks
// nobody: a panel's camera has its credentials in its URL.
TEST(PushPanels, RefusalsSayWhyWithoutALoginPanel) {
  CamServerProcess server({"--fps", "10", "--user", "viewer", "--password", "right"});
  ASSERT_TRUE(server.ok());
  const std::string where = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    const char* what;
    std::string url;
    std::string reason;
  };
  const Case cases[] = {
      {"wrong password", "http://viewer:s3cret@" + where + "/display_pic.cgi",
       "User ID and password refused by " + where + " (HTTP 401 Unauthorized)"},
      {"no credentials", "http://" + where + "/display_pic.cgi",
       "User ID and password asked for by " + where + " (HTTP 401 Unauthorized)"},
      {"missing path", "http://viewer:right@" + where + "/nothing.cgi", "HTTP 404 Not Found from " + where},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ControlFixture f;
    TNPKaltoPlugin& c = f.Create(Params{{"camera2", k.url}, {"width", "704"}, {"height", "576"}});
    ASSERT_TRUE(
        WaitFor([&] { return State(c, 2) == "waiting" && Message(c).rfind("Camera 2: ", 0) == 0; }, kWaitMs))
        << Why(c) << server.Log();
    EXPECT_EQ(Message(c).rfind("Camera 2: " + k.reason + " — retrying in ", 0), 0u) << Message(c);
    EXPECT_TRUE(c.Authpanel->isHidden());
    EXPECT_EQ(Frames(c, 2), 0);
    EXPECT_EQ(Dump(c).find("s3cret"), std::string::npos);
    EXPECT_EQ(Message(c).find("s3cret"), std::string::npos);
  }
}

}  // namespace
