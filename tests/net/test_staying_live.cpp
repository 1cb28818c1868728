// The viewer against servers that misbehave, one mode per row: how often it
// connects (the policy's bounds over a few seconds), what the message panel
// says, whether the login panel holds the attempts, and that no secret shows.
// Then the login panel's hold, HTTPS with a pinned certificate, and the
// frozen-picture mark with the camera server.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QTemporaryDir>
#include <fstream>
#include <QTime>
#include <regex>

#include "ControlFixture.h"
#include "ScriptedServer.h"
#include "TestSupport.h"

using npk::TNPKaltoPlugin;
using npktest::Script;
using npktest::Step;

namespace {

// Long enough for the policy to show (waits of about 1 s, then 2 s), short
// enough to keep rows quick; the bounds hold on a slow machine too, which
// only makes fewer connections.
constexpr int kWindowMs = 5000;
constexpr const char* kSecret = "s3cret";

std::string Status(const TNPKaltoPlugin& c, int i) {
  return c.StatusBar1->Panels()[static_cast<size_t>(i)].Text;
}

std::string DumpText(const TNPKaltoPlugin& c) {
  return QJsonDocument(c.DumpState()).toJson().toStdString();
}

Script Answer(const std::string& bytes) {
  return {Step::AwaitRequest(), Step::Send(bytes), Step::Close()};
}

// A colour frame after the stream's head, then what follows.
Script Stream(std::vector<Step> after, size_t padTo = 0, int frames = 1) {
  Script s{Step::AwaitRequest(), Step::Send(npktest::StreamHead())};
  for (int i = 0; i < frames; ++i) {
    s.push_back(Step::Send(npktest::PartHead()));
    s.push_back(Step::Jpeg({}, padTo));
    s.push_back(Step::Send("\r\n"));
  }
  s.insert(s.end(), after.begin(), after.end());
  return s;
}

// The bytes one at a time, msEach apart.
std::vector<Step> Dripped(const std::string& bytes, int msEach) {
  std::vector<Step> steps;
  for (char ch : bytes) {
    steps.push_back(Step::Send(std::string(1, ch)));
    steps.push_back(Step::Wait(msEach));
  }
  return steps;
}

Script DrippedHead(int) {
  Script s{Step::AwaitRequest()};
  for (Step& step : Dripped(npktest::StreamHead(), 200)) s.push_back(std::move(step));
  s.push_back(Step::Stall());
  return s;
}

Script DrippedFirstFrame(int) {
  Script s{Step::AwaitRequest(), Step::Send(npktest::StreamHead() + npktest::PartHead())};
  const std::vector<uint8_t> jpeg = npktest::MakeJpeg({});
  for (Step& step : Dripped(std::string(jpeg.begin(), jpeg.end()), 50)) s.push_back(std::move(step));
  s.push_back(Step::Stall());
  return s;
}

std::string JpegText(const npktest::JpegRecipe& r = {}) {
  const std::vector<uint8_t> jpeg = npktest::MakeJpeg(r);
  return std::string(jpeg.begin(), jpeg.end());
}

// A chunked answer with one frame, then `after`, then nothing.
Script ChunkedFrame(const std::string& after) {
  return {Step::AwaitRequest(),
          Step::Send(npktest::ChunkedStreamHead() +
                     npktest::ChunkFramed(npktest::PartHead() + JpegText() + "\r\n") + after),
          Step::Stall()};
}
const std::string kRetrying = " \u2014 retrying in ";
// A name the resolver refuses before it asks anyone (a label past 63
// characters): tests send nothing beyond loopback, not even a DNS query.
const std::string kUnresolvable = std::string(64, 'a') + ".invalid";
const std::string kAskedFor = "User ID and password asked for by 127.0.0.1:PORT (HTTP 401 Unauthorized)";

const std::string kDigestChallenge =
    "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n0nce\", qop=\"auth\"\r\n\r\n";

struct Misbehaviour {
  const char* name;
  std::function<Script(int connection)> script;
  std::vector<std::pair<std::string, std::string>> params;
  std::string userinfo;  // "user:password@" before the host
  std::string query;     // after "/display_pic.cgi?cam=1"
  int minConnections, maxConnections;
  // The first message while the viewer waits: "REASON — retrying in 1 s";
  // or, for modes that never wait, the message itself. PORT stands for the
  // server's port.
  std::string reason;
  std::string message;
  bool loginPanel = false;
  bool picture = false;
};

void PrintTo(const Misbehaviour& m, std::ostream* os) {
  *os << m.name;
}

class StayingLive : public testing::TestWithParam<Misbehaviour> {};

TEST_P(StayingLive, ConnectsWithinThePolicyAndSaysWhy) {
  const Misbehaviour& m = GetParam();
  npktest::ScriptedServer server(m.script);
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  const std::string port = std::to_string(server.port());
  auto params = m.params;
  params.emplace_back("URL", "http://" + m.userinfo + "127.0.0.1:" + port + "/display_pic.cgi?cam=1" + m.query);
  params.emplace_back("width", "352");
  params.emplace_back("height", "288");
  TNPKaltoPlugin& c = f.Create(params);

  const auto expand = [&](std::string text) {
    for (size_t at; (at = text.find("PORT")) != std::string::npos;) text.replace(at, 4, port);
    return text;
  };
  std::string firstWait;
  std::vector<std::string> panel1;
  npktest::WaitFor(
      [&] {
        const std::string msg = Status(c, 3);
        if (firstWait.empty() && msg.find(kRetrying) != std::string::npos) firstWait = msg;
        if (panel1.empty() || panel1.back() != Status(c, 1)) panel1.push_back(Status(c, 1));
        EXPECT_EQ(std::string(DumpText(c)).find(kSecret), std::string::npos);
        return false;
      },
      kWindowMs);

  EXPECT_GE(server.connections(), m.minConnections);
  EXPECT_LE(server.connections(), m.maxConnections);
  if (!m.reason.empty())
    EXPECT_EQ(firstWait, expand(m.reason) + kRetrying + "1 s");
  else
    EXPECT_EQ(firstWait, "") << "a server that shows pictures is asked again at once";
  if (!m.message.empty()) {
    EXPECT_EQ(Status(c, 3), expand(m.message));
  }
  EXPECT_EQ(!c.Authpanel->isHidden(), m.loginPanel);
  EXPECT_EQ(c.Image[1]->HasPicture() && c.FramePath.TotalFrames > 0, m.picture);
  if (!m.reason.empty() || m.minConnections == 0) {
    EXPECT_NE(std::find(panel1.begin(), panel1.end(), "Stopped"), panel1.end())
        << "no connection open, and panel 1 says so";
  }
  for (const std::string& r : server.requests()) {
    EXPECT_EQ(r.find(kSecret), std::string::npos) << r;
    EXPECT_EQ(r.find("\r\nX-Injected"), std::string::npos) << r;
  }
  EXPECT_EQ(Status(c, 3).find(kSecret), std::string::npos);
}

const Misbehaviour kModes[] = {
    {"NotFound", [](int) { return Answer("HTTP/1.0 404 Not Found\r\n\r\n<html>no</html>"); }, {}, "", "", 2, 3,
     "HTTP 404 Not Found from 127.0.0.1:PORT", "", false, false},
    {"UnauthorizedBasic",
     [](int) { return Answer("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n"); },
     {}, "", "", 1, 1, "", kAskedFor, true, false},
    {"UnauthorizedDigest", [](int) { return Answer(kDigestChallenge); }, {}, "", "", 1, 1, "",
     kAskedFor, true, false},
    {"UnauthorizedHttp11",
     [](int) { return Answer("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n"); },
     {}, "", "", 1, 1, "", kAskedFor, true, false},
    {"HtmlPage",
     [](int) { return Answer("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>Log in</body></html>"); },
     {}, "", "", 2, 3, "Not a picture stream (text/html)", "", false, false},
    {"HeaderOnly", [](int) { return Script{Step::AwaitRequest(), Step::Send(npktest::StreamHead()), Step::Stall()}; },
     {{"stalltimeout", "1"}}, "", "", 2, 3, "No data for 1 s", "", false, false},
    // The buffer is empty when the close is seen: restarted all the same, at
    // once a few times, then about once a second.
    {"CloseAtEoiEmptyBuffer", [](int) { return Stream({Step::Close()}); }, {}, "", "", 4, 12, "Server closed", "",
     false, true},
    // Every byte feeds the no-data watchdog, but the head and then the first
    // frame have a deadline of their own.
    {"DrippedHead", DrippedHead, {{"stalltimeout", "1"}}, "", "", 2, 3, "No complete HTTP header within 1 s", "",
     false, false},
    {"DrippedFirstFrame", DrippedFirstFrame, {{"stalltimeout", "1"}}, "", "", 2, 3,
     "No complete frame within 1 s", "", false, false},
    {"ChunkedStream", [](int) { return ChunkedFrame(""); }, {}, "", "", 1, 1, "", "", false, true},
    // The chunk framing breaks after a frame: it is shown, and the connection
    // ends; again and again, so after a few the policy waits.
    {"MalformedChunks", [](int) { return ChunkedFrame("zz\r\n"); }, {}, "", "", 3, 10,
     "Malformed chunked encoding (chunk size is not hexadecimal)", "", false, true},
    {"AcceptAndNeverSend", [](int) { return Script{Step::Stall()}; }, {{"stalltimeout", "1"}}, "", "", 2, 3,
     "No data for 1 s", "", false, false},
    // Pictures, then nothing: the no-data restart comes at once after them.
    {"StallMidStream", [](int) { return Stream({Step::Stall()}); }, {{"stalltimeout", "1"}}, "", "", 2, 7, "",
     "", false, true},
    {"OversizedFrame", [](int) { return Stream({Step::Stall()}, 300000); }, {}, "", "", 2, 3,
     "Frame larger than the receive buffer (200000 bytes)", "", false, false},
    {"OversizedFrameRaisedBuffer", [](int) { return Stream({Step::Stall()}, 300000); },
     {{"buffersize", "1000000"}}, "", "", 1, 1, "", "", false, true},
    {"CrLfInUrl", [](int) { return Stream({Step::Stall()}); }, {}, "", "\r\nX-Injected: 1", 0, 0, "",
     "Invalid URL", false, false},
    // The URL's credentials answer the Digest challenge on the next request at once.
    {"UserInfoUrl",
     [](int n) { return n == 0 ? Answer(kDigestChallenge) : Stream({Step::Stall()}); }, {},
     std::string("op:") + kSecret + "@", "", 2, 2, "", "", false, true},
    // Refused credentials are asked for, not sent again and again.
    {"WrongCredentials", [](int) { return Answer(kDigestChallenge); }, {}, std::string("op:") + kSecret + "@", "",
     2, 2, "", "User ID and password refused by 127.0.0.1:PORT (HTTP 401 Unauthorized)", true, false},
};

INSTANTIATE_TEST_SUITE_P(Modes, StayingLive, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<Misbehaviour>& i) { return std::string(i.param.name); });

TEST(StayingLiveDetails, UrlCredentialsGoAsDigestAndNeverShow) {
  npktest::ScriptedServer server(
      [](int n) { return n == 0 ? Answer(kDigestChallenge) : Stream({Step::Stall()}); });
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  const std::string url = "http://op:" + std::string(kSecret) + "@127.0.0.1:" + std::to_string(server.port()) +
                          "/display_pic.cgi?cam=1";
  TNPKaltoPlugin& c = f.Create({{{"URL", url}, {"width", "352"}, {"height", "288"}}});
  ASSERT_TRUE(npktest::WaitFor([&] { return c.Image[1]->HasPicture() && c.FramePath.TotalFrames > 0; }));
  ASSERT_EQ(server.connections(), 2);
  EXPECT_EQ(server.requests()[0].find("Authorization"), std::string::npos) << "nothing before the challenge";
  // The answer as RFC 7616 computes it, from the request's own cnonce.
  const std::string& r = server.requests()[1];
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r, m,
                                std::regex("\r\nAuthorization: Digest username=\"op\", realm=\"cam\", "
                                           "uri=\"/display_pic.cgi\\?cam=1\", .*nc=00000001, "
                                           "cnonce=\"([0-9a-f]+)\", qop=auth, response=\"([0-9a-f]{32})\"\r\n")))
      << r;
  auto md5 = [](const std::string& s) {
    return QCryptographicHash::hash(QByteArray::fromStdString(s), QCryptographicHash::Md5).toHex().toStdString();
  };
  EXPECT_EQ(m[2].str(), md5(md5("op:cam:" + std::string(kSecret)) + ":n0nce:00000001:" + m[1].str() + ":auth:" +
                            md5("GET:/display_pic.cgi?cam=1")));
  EXPECT_EQ(c.DumpState()["state"].toObject()["Password"].toString(), "set");
  // The debug box shows the URL without its credentials, and its Start
  // button keeps them.
  std::u16string name = u"debug", value = u"true";
  ASSERT_EQ(c.PARAM(&name, &value), npk::S_OK);
  const std::string shown = c.Edit1->text().toStdString();
  EXPECT_EQ(shown, "***@127.0.0.1:" + std::to_string(server.port()) + "/display_pic.cgi?cam=1");
  c.Button1->click();
  EXPECT_NE(c.Url.URLText.find(kSecret), std::string::npos) << "the Start button keeps the credentials";
  EXPECT_EQ(DumpText(c).find(kSecret), std::string::npos);
}

TEST(StayingLiveDetails, TheLoginPanelHoldsTheAttemptsUntilTheUserAnswers) {
  npktest::ScriptedServer server([](int n) {
    return n < 2 ? Answer("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n")
                 : Stream({Step::Stall()});
  });
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = f.Create({{{"URL", server.url("/display_pic.cgi?cam=1")}, {"width", "352"}, {"height", "288"}}});
  ASSERT_TRUE(npktest::WaitFor([&] { return !c.Authpanel->isHidden(); }));
  // A wait that must run out: nothing is tried while the panel is open.
  EXPECT_FALSE(npktest::WaitFor([&] { return server.connections() > 1; }, 2500));
  EXPECT_EQ(Status(c, 1), "Stopped");
  // Cancel: the stream goes on as before, after the policy's wait, and the
  // server's next 401 opens the panel again.
  c.AuthCancel->click();
  ASSERT_TRUE(npktest::WaitFor([&] { return server.connections() == 2 && !c.Authpanel->isHidden(); }));
  c.UserIDedit->setText("op");
  c.Passwordedit->setText(kSecret);
  c.AuthOK->click();
  ASSERT_TRUE(npktest::WaitFor([&] { return c.Image[1]->HasPicture() && c.FramePath.TotalFrames > 0; }));
  EXPECT_NE(server.requests()[2].find("\r\nAuthorization: Basic b3A6czNjcmV0\r\n"), std::string::npos)
      << server.requests()[2];
  EXPECT_EQ(Status(c, 3), "") << "a successful connection clears the connection's message";
}

TEST(StayingLiveDetails, EnterInTheLoginPanelConnectsAndEscCancels) {
  npktest::ScriptedServer server([](int n) {
    return n < 2 ? Answer("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n")
                 : Stream({Step::Stall()});
  });
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  TNPKaltoPlugin& c =
      f.Create({{{"URL", server.url("/display_pic.cgi?cam=1")}, {"width", "352"}, {"height", "288"}}});
  ASSERT_TRUE(npktest::WaitFor([&] { return !c.Authpanel->isHidden(); }));
  EXPECT_TRUE(c.UserIDedit->hasFocus() || !c.isActiveWindow()) << "the user types into the panel at once";
  // Esc in a field: the panel goes, the stream goes on as after Cancel.
  QTest::keyClick(c.UserIDedit, Qt::Key_Escape);
  EXPECT_TRUE(c.Authpanel->isHidden());
  ASSERT_TRUE(npktest::WaitFor([&] { return server.connections() == 2 && !c.Authpanel->isHidden(); }));
  QTest::keyClicks(c.UserIDedit, "op");
  QTest::keyClicks(c.Passwordedit, kSecret);
  // Enter in either field is OK.
  QTest::keyClick(c.Passwordedit, Qt::Key_Return);
  EXPECT_TRUE(c.Authpanel->isHidden());
  ASSERT_TRUE(npktest::WaitFor([&] { return c.Image[1]->HasPicture(); }));
  EXPECT_NE(server.requests()[2].find("\r\nAuthorization: Basic b3A6czNjcmV0\r\n"), std::string::npos)
      << server.requests()[2];
}

TEST(StayingLiveDetails, WhatTheUserTypedWinsOverTheUrlsCredentialsUntilTheUrlChanges) {
  // Pictures for the right password only; a 401 for anything else.
  const std::string right = "\r\nAuthorization: Basic b3A6czNjcmV0\r\n";  // op:s3cret
  const std::vector<uint8_t> jpeg = npktest::MakeJpeg({});
  const std::string frame = npktest::PartHead() + std::string(jpeg.begin(), jpeg.end()) + "\r\n";
  npktest::ScriptedServer server([&](int) {
    return Script{
        Step::AwaitRequest(), Step::Reply([&](const std::string& request) {
          if (request.find(right) != std::string::npos) return npktest::StreamHead() + frame;
          return std::string("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n");
        }),
        Step::Stall()};
  });
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  const std::string at = "127.0.0.1:" + std::to_string(server.port()) + "/display_pic.cgi?cam=1";
  TNPKaltoPlugin& c = f.Create({{{"URL", "http://op:wrong@" + at}, {"width", "352"}, {"height", "288"}}});
  ASSERT_TRUE(npktest::WaitFor([&] { return !c.Authpanel->isHidden(); }));
  c.UserIDedit->setText("op");
  c.Passwordedit->setText(kSecret);
  c.AuthOK->click();
  ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.TotalFrames > 0; }));
  const size_t typed = server.requests().size() - 1;
  // A camera change from the menu, a resolution change from a script: the
  // credentials typed last go on, not the URL's wrong ones.
  c.CameraItem[2]->trigger();
  ASSERT_TRUE(npktest::WaitFor([&] {
    return c.FramePath.TotalFrames > 1 && server.requests().back().find("cam=2") != std::string::npos;
  }));
  std::u16string name = u"res", value = u"LO";
  ASSERT_EQ(c.PARAM(&name, &value), npk::S_OK);
  ASSERT_TRUE(npktest::WaitFor([&] {
    return c.FramePath.TotalFrames > 2 && server.requests().back().find("res=LO") != std::string::npos;
  }));
  EXPECT_TRUE(c.Authpanel->isHidden());
  for (size_t i = typed; i < server.requests().size(); ++i)
    EXPECT_NE(server.requests()[i].find(right), std::string::npos) << server.requests()[i];
  // A URL with other credentials is the URL's again.
  name = u"url";
  value = QString::fromStdString("http://op:other@" + at).toStdU16String();
  ASSERT_EQ(c.PARAM(&name, &value), npk::S_OK);
  ASSERT_TRUE(npktest::WaitFor([&] { return !c.Authpanel->isHidden(); }));
  EXPECT_NE(server.requests().back().find("Authorization: Basic b3A6b3RoZXI="), std::string::npos)
      << server.requests().back();
}

TEST(StayingLiveDetails, AFrozenPictureIsMarkedUntilItsNextFrame) {
  // Two frames, then silence with the connection open; every later
  // connection the same.
  npktest::ScriptedServer server([](int) { return Stream({Step::Stall()}, 0, 2); });
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = f.Create({{{"URL", server.url("/display_pic.cgi?cam=1")},
                                 {"width", "352"},
                                 {"height", "288"},
                                 {"stalltime", "1"},
                                 {"stalltimeout", "3"}}});
  ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.TotalFrames == 2; }));
  const std::string caption = c.Companel[1]->Caption();
  ASSERT_TRUE(npktest::WaitFor([&] { return c.Layout.Watch[1].Marked(); }));
  EXPECT_TRUE(std::regex_match(c.Companel[1]->Mark(), std::regex(R"(No picture since \d\d:\d\d:\d\d)")))
      << c.Companel[1]->Mark();
  EXPECT_EQ(c.Companel[1]->Caption(), caption) << "the caption stays";
  EXPECT_EQ(server.connections(), 1) << "marked long before the no-data restart";
  // After the no-data restart the next connection's frames take the mark away.
  // FrameCount moves as frames are cut, TotalFrames as they are shown.
  ASSERT_TRUE(npktest::WaitFor(
      [&] { return server.connections() == 2 && c.FramePath.TotalFrames >= 3 && !c.DecodesInFlight(); }));
  EXPECT_FALSE(c.Layout.Watch[1].Marked());
  EXPECT_EQ(c.Companel[1]->Mark(), "");
  EXPECT_EQ(c.FramePath.FrameCount, 1 + (c.FramePath.TotalFrames > 3))
      << "FrameCount is the connection's, TotalFrames all";
  // Off: no mark.
  std::u16string name = u"stalltime", value = u"0";
  ASSERT_EQ(c.PARAM(&name, &value), npk::S_OK);
  EXPECT_FALSE(npktest::WaitFor([&] { return c.Layout.Watch[1].Marked(); }, 1500));
}

// ---- Servers that end every connection the same way ----

TEST(StayingLiveDetails, AServerThatEndsEveryConnectionAlikeIsAskedAboutOnceASecond) {
  // Each row's storm was hundreds of connections a second (a picture, then
  // the close) or a few (four pictures, then one too large).
  constexpr int kWatchMs = 6000;
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string reason;
    int framesEach;
    int minConnections, maxConnections;
  } rows[] = {
      {"one picture, then the close", {"--close-at-eoi", "1", "--fps", "25"}, "Server closed", 1, 4, 14},
      {"four pictures, then one too large",
       {"--oversize-at", "5", "--fps", "25"},
       "Frame larger than the receive buffer (200000 bytes)",
       4,
       4,
       14},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    npktest::CamServer server(r.args);
    ASSERT_TRUE(server.ok());
    npktest::ControlFixture f;
    TNPKaltoPlugin& c = f.Create(
        {{{"URL", server.baseUrl() + "/display_pic.cgi?cam=1&res=LO"}, {"width", "352"}, {"height", "288"}}});
    const std::string& why = r.reason;
    bool waited = false;
    int running = 0, runningWithoutReason = 0;
    npktest::WaitFor(
        [&] {
          const std::string msg = Status(c, 3);
          if (msg.rfind(why, 0) == 0 && msg.find(kRetrying) != std::string::npos) waited = true;
          if (waited && Status(c, 1) == "Running") {
            ++running;
            if (msg.find(why) == std::string::npos) ++runningWithoutReason;
          }
          return false;
        },
        kWatchMs);
    const int connections = server.CountLogLines(" requested GET ");
    EXPECT_GE(connections, r.minConnections);
    EXPECT_LE(connections, r.maxConnections);
    EXPECT_TRUE(waited) << "the reason was never shown: " << Status(c, 3);
    EXPECT_GT(running, 0);
    EXPECT_EQ(runningWithoutReason, 0) << "the reason must stay while the next connection runs";
    // Every picture each connection brought was shown.
    EXPECT_GE(c.FramePath.TotalFrames, int64_t{r.framesEach} * (connections - 1));
    EXPECT_LE(c.FramePath.TotalFrames, int64_t{r.framesEach} * connections);
  }
}

TEST(StayingLiveDetails, AHealthyStreamThatDropsOnceIsAskedAgainAtOnce) {
  // Four seconds of pictures, then the close: every connection the same.
  npktest::CamServer server({"--close-after", "100", "--fps", "25"});
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = f.Create(
      {{{"URL", server.baseUrl() + "/display_pic.cgi?cam=1&res=LO"}, {"width", "352"}, {"height", "288"}}});
  bool waited = false;
  ASSERT_TRUE(npktest::WaitFor(
      [&] {
        waited = waited || Status(c, 3).find(kRetrying) != std::string::npos;
        return c.FramePath.TotalFrames > 100 && server.CountLogLines(" requested GET ") >= 2;
      },
      30000));
  EXPECT_FALSE(waited) << "a stream that ran clean is asked again without a wait";
  EXPECT_EQ(Status(c, 3), "");
}

TEST(StayingLiveDetails, AnAnswerThatDripsInEndsAtItsDeadline) {
  // The stall timeout is also the deadline of the head, and then of the
  // first frame; a stream merely slow meets both.
  const struct {
    const char* what;
    std::string drip;
    std::string reason;  // empty: pictures
  } rows[] = {
      {"a head at ten bytes a second", "1:100", "No complete HTTP header within 2 s"},
      {"frames at a kilobyte a second", "100:100", "No complete frame within 2 s"},
      {"frames at 40 kB a second", "2000:50", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    npktest::CamServer server({"--drip", r.drip, "--fps", "5"});
    ASSERT_TRUE(server.ok());
    npktest::ControlFixture f;
    TNPKaltoPlugin& c = f.Create({{{"URL", server.baseUrl() + "/display_pic.cgi?cam=1&res=LO"},
                                   {"width", "352"},
                                   {"height", "288"},
                                   {"stalltimeout", "2"}}});
    if (r.reason.empty()) {
      EXPECT_TRUE(npktest::WaitFor([&] { return c.FramePath.TotalFrames >= 3; }, 15000));
      EXPECT_EQ(server.CountLogLines(" requested GET "), 1);
      continue;
    }
    ASSERT_TRUE(npktest::WaitFor([&] { return Status(c, 3).find(kRetrying) != std::string::npos; }, 15000));
    EXPECT_EQ(Status(c, 3), r.reason + kRetrying + "1 s");
    EXPECT_EQ(c.FramePath.TotalFrames, 0);
  }
}

TEST(StayingLiveDetails, AChunkedStreamShowsEveryFrameAsSent) {
  // The same frames plainly and chunk-framed: the same pictures, in order,
  // none of them damaged; then broken framing ends the connection.
  std::vector<std::string> frames;
  for (int i = 0; i < 4; ++i) {
    npktest::JpegRecipe r;
    r.width = 96;
    r.height = 64;
    r.comments = {"NUMBER:1\nNAME:frame-" + std::to_string(i)};
    r.pixel = [i](int x, int y, int ch) {
      return static_cast<uint8_t>((x * 5 + y * 3 + ch * 70 + i * 60) & 0xFF);
    };
    frames.push_back(JpegText(r));
  }
  std::string body;
  for (const std::string& f : frames) body += npktest::PartHead() + f + "\r\n";
  const std::string plain = npktest::StreamHead() + body;
  const std::string chunked =
      npktest::ChunkedStreamHead() + npktest::ChunkFramed(body) + "12345678901234567\r\n";
  // The last picture shown, and the connections made.
  auto shows = [&](const std::string& answer, QImage& picture, int& connections) {
    npktest::ScriptedServer server([&](int n) {
      return n == 0 ? Script{Step::AwaitRequest(), Step::Send(answer), Step::Stall()} : Script{Step::Stall()};
    });
    ASSERT_TRUE(server.ok());
    npktest::ControlFixture f;
    TNPKaltoPlugin& c =
        f.Create({{{"URL", server.url("/display_pic.cgi?cam=1")}, {"width", "96"}, {"height", "64"}}});
    ASSERT_TRUE(npktest::WaitFor([&] {
      return c.FramePath.TotalFrames == 4 && c.Companel[1]->Caption().find("frame-3") != std::string::npos;
    }));
    picture = c.Image[1]->Shown().copy();
    // The server says nothing more: only the viewer can end the connection.
    npktest::WaitFor([&] { return server.connections() > 1; }, 2000);
    connections = server.connections();
  };
  QImage plainPicture, chunkedPicture;
  int plainConnections = 0, chunkedConnections = 0;
  shows(plain, plainPicture, plainConnections);
  shows(chunked, chunkedPicture, chunkedConnections);
  ASSERT_FALSE(chunkedPicture.isNull());
  EXPECT_EQ(chunkedPicture, plainPicture) << "the last frame, pixel for pixel";
  EXPECT_EQ(plainConnections, 1);
  EXPECT_EQ(chunkedConnections, 2) << "a chunk size of 17 digits ends the connection";
}

TEST(StayingLiveDetails, TheCameraServersChunkedStreamDecodesWithoutAFault) {
  npktest::CamServer server({"--chunked", "--fps", "25"});
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  const std::string log = f.Path("debug.log");
  // Debug mode logs every decoder warning and failure; its Start button starts.
  f.WriteIni("[General]\ndebug=TRUE\nlogfile=" + log + "\n");
  TNPKaltoPlugin& c = f.Create(
      {{{"URL", server.baseUrl() + "/display_pic.cgi?cam=2&res=LO"}, {"width", "352"}, {"height", "288"}}});
  c.Button1->click();
  ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.TotalFrames >= 20; }, 20000));
  EXPECT_NE(c.Companel[1]->Caption().find(" 2:"), std::string::npos) << c.Companel[1]->Caption();
  EXPECT_EQ(server.CountLogLines(" requested GET "), 1);
  std::ifstream in(log);
  std::string line;
  int faults = 0;
  while (std::getline(in, line))
    if (line.find("decompress warning") != std::string::npos ||
        line.find("Decompress error") != std::string::npos)
      ++faults, ADD_FAILURE() << line;
  EXPECT_EQ(faults, 0);
}

TEST(StayingLiveDetails, APanelThatNeverHadAPictureSaysSinceWhenItIsTrying) {
  npktest::ScriptedServer server(
      Script{Step::AwaitRequest(), Step::Send(npktest::StreamHead()), Step::Stall()});
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  const QTime start = QTime::currentTime();
  TNPKaltoPlugin& c = f.Create({{{"URL", server.url("/display_pic.cgi?cam=1")},
                                 {"width", "352"},
                                 {"height", "288"},
                                 {"stalltime", "1"},
                                 {"stalltimeout", "60"}}});
  ASSERT_TRUE(npktest::WaitFor([&] { return c.Layout.Watch[1].Marked(); }));
  std::smatch m;
  const std::string mark = c.Companel[1]->Mark();
  ASSERT_TRUE(std::regex_match(mark, m, std::regex(R"(No picture yet \(trying since (\d\d:\d\d:\d\d)\))")))
      << mark;
  // When the viewer began to wait, not when the mark came.
  const int since = start.secsTo(QTime::fromString(QString::fromStdString(m[1].str()), "hh:mm:ss"));
  EXPECT_TRUE(since >= -1 && since <= 1) << mark << ", started at " << start.toString().toStdString();
}

// ---- HTTPS ----

struct Tls {
  QTemporaryDir dir;
  QString cert, key;
  std::string fingerprint;  // as openssl prints it
  bool made = false;
  // A self-signed certificate for 127.0.0.1, valid for two days, or one that
  // expired in 2020.
  explicit Tls(bool expired = false) {
    cert = dir.filePath("cert.pem");
    key = dir.filePath("key.pem");
    const auto run = [](const QStringList& args) {
      QProcess p;
      p.start(QStringLiteral("openssl"), args);
      return p.waitForFinished(60000) && p.exitCode() == 0;
    };
    if (!expired) {
      if (!run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-addext",
                "subjectAltName=IP:127.0.0.1", "-days", "2", "-keyout", key, "-out", cert}))
        return;
    } else {
      // "req" cannot date a certificate in the past; "ca" can sign it so.
      const QString csr = dir.filePath("req.csr"), cnf = dir.filePath("ca.cnf"), db = dir.filePath("db");
      QDir().mkpath(db);
      QFile(db + "/index.txt").open(QIODevice::WriteOnly);
      QFile serial(db + "/serial");
      if (!serial.open(QIODevice::WriteOnly) || serial.write("01\n") != 3) return;
      serial.close();
      QFile conf(cnf);
      if (!conf.open(QIODevice::WriteOnly)) return;
      conf.write(("[ca]\ndefault_ca = d\n[d]\ndatabase = " + db + "/index.txt\nnew_certs_dir = " + db +
                  "\nserial = " + db +
                  "/serial\ndefault_md = sha256\npolicy = p\ncopy_extensions = copy\n"
                  "[p]\ncommonName = supplied\n")
                     .toUtf8());
      conf.close();
      if (!run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-addext",
                "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", csr}) ||
          !run({"ca", "-batch", "-config", cnf, "-selfsign", "-keyfile", key, "-in", csr, "-out", cert,
                "-startdate", "20200101000000Z", "-enddate", "20200102000000Z", "-notext"}))
        return;
    }
    QProcess fp;
    fp.start(QStringLiteral("openssl"), {"x509", "-noout", "-fingerprint", "-sha256", "-in", cert});
    if (!fp.waitForFinished(60000) || fp.exitCode() != 0) return;
    fingerprint = fp.readAllStandardOutput().trimmed().toStdString();
    made = true;
  }
  // The fingerprint as the message shows it.
  std::string Shown() const { return fingerprint.substr(fingerprint.find('=') + 1); }
};

TEST(StayingLiveDetails, HttpsIsAcceptedOnlyByThePinnedCertificate) {
  if (QStandardPaths::findExecutable("openssl").isEmpty()) GTEST_SKIP() << "openssl is not installed";
  Tls tls, expired(true);
  ASSERT_TRUE(tls.made && expired.made);
  npktest::CamServer server({"--tls-cert", tls.cert.toStdString(), "--tls-key", tls.key.toStdString()});
  npktest::CamServer old({"--tls-cert", expired.cert.toStdString(), "--tls-key", expired.key.toStdString()});
  ASSERT_TRUE(server.ok() && old.ok());
  std::string wrongPin;
  for (int i = 0; i < 32; ++i) wrongPin += (i ? ":" : "") + std::string("AB");
  const struct {
    const char* what;
    const Tls& tls;
    npktest::CamServer& server;
    std::string ini;
    std::vector<std::pair<std::string, std::string>> page;
    bool pictures;
    std::string why;  // of the refusal
  } rows[] = {
      {"pinned in the settings file",
       tls,
       server,
       "[General]\ncertfingerprint=" + tls.fingerprint + "\n",
       {},
       true,
       ""},
      {"a pin of another certificate",
       tls,
       server,
       "[General]\ncertfingerprint=" + wrongPin + "\n",
       {},
       false,
       "not the pinned certificate"},
      {"no pin: the system's store does not know it", tls, server, "", {}, false, "self-signed"},
      {"a page cannot pin", tls, server, "", {{"certfingerprint", tls.fingerprint}}, false, "self-signed"},
      {"expired, and self-signed too", expired, old, "", {}, false, "expired, self-signed"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    npktest::ControlFixture f;
    f.WriteIni(r.ini);
    const std::string port = std::to_string(r.server.port());
    auto params = r.page;
    params.insert(params.end(), {{"URL", "https://127.0.0.1:" + port + "/display_pic.cgi?cam=2&res=LO"},
                                 {"width", "352"},
                                 {"height", "288"}});
    TNPKaltoPlugin& c = f.Create(params);
    if (r.pictures) {
      EXPECT_TRUE(npktest::WaitFor([&] { return c.FramePath.TotalFrames >= 2; }));
      EXPECT_NE(c.Companel[1]->Caption().find(" 2:"), std::string::npos) << c.Companel[1]->Caption();
      EXPECT_EQ(Status(c, 3), "");
      continue;
    }
    ASSERT_TRUE(npktest::WaitFor([&] { return Status(c, 3).find(kRetrying) != std::string::npos; }));
    // Why, and the presented certificate's fingerprint, to pin it by.
    EXPECT_EQ(Status(c, 3), "Certificate of 127.0.0.1:" + port + " not accepted (" + r.why + "); SHA-256 " +
                                r.tls.Shown() + kRetrying + "1 s");
    EXPECT_EQ(c.FramePath.TotalFrames, 0);
  }
}

TEST(StayingLiveDetails, EachFailureSaysWhatHappenedAndWhere) {
  // A loopback port with nothing behind it.
  int closedPort = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    closedPort = probe.serverPort();
  }
  const std::string basic = "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n";
  const struct {
    const char* what;
    std::string reply;  // a scripted server's answer; empty: it never answers
    std::string url;    // HOST stands for 127.0.0.1:PORT of the scripted server
    std::string message;
    bool loginPanel = false;
    std::string stallTimeout = "1";
  } rows[] = {
      {"a status", "HTTP/1.0 404 Not Found\r\n\r\n", "http://HOST/display_pic.cgi",
       "HTTP 404 Not Found from HOST" + kRetrying + "1 s"},
      {"credentials asked for", basic, "http://HOST/display_pic.cgi",
       "User ID and password asked for by HOST (HTTP 401 Unauthorized)", true},
      {"credentials refused", basic, "http://op:wrong@HOST/display_pic.cgi",
       "User ID and password refused by HOST (HTTP 401 Unauthorized)", true},
      {"a name that does not resolve", "", "http://" + kUnresolvable + "/display_pic.cgi",
       "Host name " + kUnresolvable + " not found" + kRetrying + "1 s", false, "60"},
      {"a connection refused", "", "http://127.0.0.1:" + std::to_string(closedPort) + "/display_pic.cgi",
       "Connection refused by 127.0.0.1:" + std::to_string(closedPort) + kRetrying + "1 s"},
      {"a TLS handshake that never ends", "", "https://HOST/display_pic.cgi",
       "TLS handshake with HOST timed out after 1 s" + kRetrying + "1 s"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    npktest::ScriptedServer server(r.reply.empty() ? Script{Step::Stall()} : Answer(r.reply));
    ASSERT_TRUE(server.ok());
    const auto expand = [&](std::string text) {
      for (size_t at; (at = text.find("HOST")) != std::string::npos;)
        text.replace(at, 4, "127.0.0.1:" + std::to_string(server.port()));
      return text;
    };
    npktest::ControlFixture f;
    TNPKaltoPlugin& c = f.Create(
        {{{"URL", expand(r.url)}, {"width", "352"}, {"height", "288"}, {"stalltimeout", r.stallTimeout}}});
    const std::string expected = expand(r.message);
    EXPECT_TRUE(npktest::WaitFor([&] { return Status(c, 3) == expected; }, 15000)) << Status(c, 3);
    EXPECT_EQ(!c.Authpanel->isHidden(), r.loginPanel);
  }
}

}  // namespace
