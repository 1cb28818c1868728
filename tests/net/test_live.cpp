// The viewer end to end against the camera server on a kernel-chosen port:
// connect, request, receive, cut, decode, route, restart and stop.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>

#include "ControlFixture.h"
#include "ScriptedServer.h"
#include "TestSupport.h"

using npk::TNPKaltoPlugin;

namespace {

// Takes extra by value, so the parameters common to these tests can be appended without touching
// the caller's list.
TNPKaltoPlugin& Viewer(npktest::ControlFixture& f, const std::string& url,
                       std::vector<std::pair<std::string, std::string>> extra = {}) {
  extra.emplace_back("URL", url);
  extra.emplace_back("width", "704");
  extra.emplace_back("height", "596");
  extra.emplace_back("stats", "true");
  return f.Create(extra);
}

bool HasPicture(TNPKaltoPlugin& c, int n) {
  return c.Image[n]->HasPicture();
}
// The tests read four panels: 0 has the resolution, 1 Running or Stopped, 2 the statistics and 3
// the connection's message.
std::string Status(TNPKaltoPlugin& c, int i) {
  return c.StatusBar1->Panels()[static_cast<size_t>(i)].Text;
}

}  // namespace

TEST(Live, OneCameraShowsCaptionedPictures) {
  npktest::CamServer server({"--fps", "25"});
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Viewer(f, server.baseUrl() + "/display_pic.cgi?cam=3&res=LO");
  // Picture and caption are awaited together, because the checks below read both.
  ASSERT_TRUE(npktest::WaitFor([&] { return HasPicture(c, 1) && !c.Companel[1]->Caption().empty(); }));
  EXPECT_EQ(c.Image[1]->PictureSize(), QSize(176, 144));
  EXPECT_NE(c.Companel[1]->Caption().find(" 3:"), std::string::npos) << c.Companel[1]->Caption();
  EXPECT_EQ(c.FramePath.FrameCamera, 3);
  EXPECT_EQ(Status(c, 0), "LOW");
  EXPECT_EQ(Status(c, 1), "Running");
  EXPECT_TRUE(c.LOWRes1->isChecked());
  // This text may come later than the first picture, so it gets a wait of its own.
  EXPECT_TRUE(npktest::WaitFor([&] { return Status(c, 2).rfind("Inst=", 0) == 0; }, 5000)) << Status(c, 2);
  EXPECT_TRUE(c.Panel[2]->isHidden());
}

TEST(Live, FourCamerasAreRoutedByNumber) {
  npktest::CamServer server({"--fps", "40"});
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  // With seq=F the pictures of four cameras are expected; the flood test below asks for FFFF and
  // expects sixteen.
  TNPKaltoPlugin& c = Viewer(f, server.baseUrl() + "/display_pic.cgi?res=LO&seq=F");
  ASSERT_TRUE(npktest::WaitFor(
      [&] { return HasPicture(c, 1) && HasPicture(c, 2) && HasPicture(c, 3) && HasPicture(c, 4); }));
  for (int n = 1; n <= 4; ++n) {
    EXPECT_FALSE(c.Panel[n]->isHidden());
    // The blank before the number and the colon after it keep camera 1 from matching a caption
    // with 11 or 12.
    EXPECT_NE(c.Companel[n]->Caption().find(" " + std::to_string(n) + ":"), std::string::npos)
        << n << ": " << c.Companel[n]->Caption();
    EXPECT_NE(c.Layout.PanelTitle[n].find("NUMBER:" + std::to_string(n)), std::string::npos);
  }
  // Four panels of 352 x 288 form two columns and two rows, so the fourth starts one width across
  // and one height down.
  EXPECT_EQ(c.Panel[4]->geometry(), QRect(352, 288, 352, 288));
  EXPECT_TRUE(c.Panel[5]->isHidden());
}

TEST(Live, UnauthorisedOpensTheLoginPanelAndCredentialsGetPictures) {
  npktest::CamServer server({"--user", "op", "--password", "s3cret", "--fps", "25"});
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Viewer(f, server.baseUrl() + "/display_pic.cgi?cam=1&res=LO");
  // Nothing was given as a login, so the server's refusal has to bring up the panel before any
  // picture can be shown.
  ASSERT_TRUE(npktest::WaitFor([&] { return !c.Authpanel->isHidden(); }));
  EXPECT_EQ(c.Authpanel->pos(), QPoint(5, 5));
  EXPECT_FALSE(HasPicture(c, 1));
  EXPECT_EQ(c.Passwordedit->echoMode(), QLineEdit::Password);
  c.UserIDedit->setText("op");
  c.Passwordedit->setText("s3cret");
  c.AuthOK->click();
  // Checked without a wait: the click itself has to hide the panel, before the new connection
  // brings anything.
  EXPECT_TRUE(c.Authpanel->isHidden());
  ASSERT_TRUE(npktest::WaitFor([&] { return HasPicture(c, 1); }));
  const QJsonObject dump = c.DumpState();
  EXPECT_EQ(dump["state"].toObject()["Password"].toString(), "set");
  // The whole dump is searched as text, so the password would be found under any other key as
  // well.
  EXPECT_FALSE(QString::fromUtf8(QJsonDocument(dump).toJson()).contains("s3cret"));
}

TEST(Live, AServerThatClosesAfterEachFrameIsAskedAgain) {
  npktest::CamServer server({"--close-after", "1", "--fps", "50"});
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Viewer(f, server.baseUrl() + "/display_pic.cgi?cam=2&res=LO");
  ASSERT_TRUE(npktest::WaitFor([&] { return HasPicture(c, 1); }));
  // Every connection carries one frame, so more frames mean restarts.
  int shown = 0;
  // Starts as a null image, so the picture already on show counts as the first and three more have
  // to follow. With one frame per connection, that takes at least three restarts. A picture
  // replaced between two polls is missed, so the count can be too low but not too high.
  QImage last;
  ASSERT_TRUE(npktest::WaitFor(
      [&] {
        if (c.Image[1]->Shown().cacheKey() != last.cacheKey()) {
          last = c.Image[1]->Shown();
          ++shown;
        }
        return shown >= 4;
      },
      20000))
      << shown;
}

TEST(Live, AnOverflowingFrameAbortsAndTheStreamRestarts) {
  npktest::CamServer server({"--oversize-at", "2", "--fps", "50"});
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Viewer(f, server.baseUrl() + "/display_pic.cgi?cam=1&res=LO");
  int64_t firstStart = 0;
  // The start tick is stored in the same pass that finds the picture, and a tick of 0 keeps the
  // wait going. It has to belong to the first connection, since the next wait looks for any other
  // value.
  ASSERT_TRUE(
      npktest::WaitFor([&] { return HasPicture(c, 1) && (firstStart = c.Statistics.StartTick) > 0; }));
  // The oversized frame can never complete: the buffer fills, the socket is
  // aborted and the frame loop reconnects (a new StartTick) and pictures go on.
  ASSERT_TRUE(npktest::WaitFor([&] { return c.Statistics.StartTick != firstStart; }, 20000));
  // Taken after the restart, so a different cache key means that a picture arrived on the new
  // connection, not merely that the old one is still shown.
  const QImage before = c.Image[1]->Shown();
  EXPECT_TRUE(npktest::WaitFor([&] { return c.Image[1]->Shown().cacheKey() != before.cacheKey(); }));
}

TEST(Live, AFasterSenderIsSlowedDownNotCutOff) {
  // As fast as the viewer reads, 16 cameras of 704 x 576: far more than it
  // decodes, so the buffer fills again and again. Then silence, with the
  // connection kept open.
  constexpr int kFrames = 300;
  // A fixed number of frames followed by silence lets the test compare the count exactly: one lost
  // or cut twice would show.
  npktest::CamServer server({"--flood", "--pregen", "--stall-after", std::to_string(kFrames)});
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Viewer(f, server.baseUrl() + "/display_pic.cgi?res=HI&seq=FFFF");
  ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.FrameCount > 0; }));
  const int64_t started = c.Statistics.StartTick;
  ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.FrameCount >= kFrames; }, 120000))
      << c.FramePath.FrameCount;
  EXPECT_EQ(c.Statistics.StartTick, started) << "one connection: never aborted and restarted";
  // This wait is meant to run out: a frame counted beyond the number sent would end it early.
  EXPECT_FALSE(npktest::WaitFor([&] { return c.FramePath.FrameCount > kFrames; }, 300));
  EXPECT_EQ(c.FramePath.FrameCount, kFrames) << "every frame sent was cut and decoded";
  // Shared out evenly, 300 frames give each of the 16 cameras 18, with 12 left over, so none
  // should be without a picture.
  for (int n = 1; n <= 16; ++n) EXPECT_TRUE(HasPicture(c, n)) << n;
}

TEST(Live, StopLeavesTheStreamStopped) {
  npktest::CamServer server({"--fps", "25"});
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Viewer(f, server.baseUrl() + "/display_pic.cgi?cam=1&res=LO");
  ASSERT_TRUE(npktest::WaitFor([&] { return HasPicture(c, 1); }));
  // The checks that follow do not wait: socket, timer and buffer have to be at rest when the call
  // returns.
  c.AbortLivin();
  EXPECT_EQ(c.Connection.Livesocket->State(), npk::wsClosed);
  EXPECT_FALSE(c.Connection.Proctimer->isActive());
  EXPECT_EQ(c.Connection.BufLen, 0);
  // Read after the abort, so any byte received later shows up as a difference.
  const int64_t received = c.Connection.State.RecvCount;
  // Nothing reconnects: a short wait that must run out.
  EXPECT_FALSE(npktest::WaitFor(
      [&] {
        return c.Connection.State.RecvCount != received || c.Connection.Livesocket->State() != npk::wsClosed;
      },
      400));
  EXPECT_TRUE(HasPicture(c, 1)) << "the last picture stays";
}

TEST(Live, AConnectionThatCannotBeMadeIsReportedUntilOneIsMade) {
  // A loopback port with nothing behind it, until a server takes it.
  QTcpServer probe;
  // Port 0 lets the system choose a free port. Closing the probe leaves that port without a
  // listener, so connecting to it is refused until the server further down takes the same number.
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const int port = probe.serverPort();
  probe.close();
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Viewer(f, "http://127.0.0.1:" + std::to_string(port) + "/display_pic.cgi?cam=1");
  // The wait ends at the first message, so the text compared is that of an early attempt, with its
  // delay of one second.
  ASSERT_TRUE(npktest::WaitFor([&] { return !Status(c, 3).empty(); }));
  EXPECT_EQ(Status(c, 3),
            "Connection refused by 127.0.0.1:" + std::to_string(port) + " \u2014 retrying in 1 s");
  EXPECT_EQ(c.Connection.Livesocket->State(), npk::wsClosed);
  EXPECT_EQ(Status(c, 1), "Stopped");
  // The test does not touch the viewer from here on: the connection has to come from its own
  // retry.
  npktest::ScriptedServer server(
      [](int) {
        return npktest::Script{npktest::Step::AwaitRequest(), npktest::Step::Send(npktest::StreamHead()),
                               npktest::Step::Send(npktest::PartHead()), npktest::Step::Jpeg(),
                               npktest::Step::Stall()};
      },
      port);
  ASSERT_TRUE(server.ok());
  // The long limit leaves room for the delay before the next attempt as well as for the first
  // frame.
  ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.TotalFrames > 0; }, 20000));
  EXPECT_EQ(Status(c, 3), "") << "the connection's message goes once one is made";
  EXPECT_EQ(Status(c, 1), "Running");
}
