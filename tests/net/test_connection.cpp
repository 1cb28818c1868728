// The server-push connection on its own, without a control: a sink that
// records what it is told, against a scripted server on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ScriptedServer.h"
#include "TestSupport.h"
#include "net/ServerPushConnection.h"
#include "platform/Clock.h"

namespace {

using npktest::Script;
using npktest::Step;

// Does what the control does with each call, as far as the connection can
// tell: the frame loop takes every byte (one frame per pass) and acts on a
// close, a wanted reconnect connects again.
struct RecordingSink final : npk::IConnectionSink {
  // Both pointers are borrowed from the Rig, whose constructor sets them before anything connects.
  npk::TServerPushConnection* conn = nullptr;
  npk::TStreamUrl* url = nullptr;
  int passes = 0, reconnects = 0, credentialsAsked = 0;
  int64_t bytesSeen = 0;
  // Set when the connection asks for a login and cleared only by the test, which plays the user.
  bool pending = false;
  std::vector<bool> running;
  std::vector<std::string> requests, ends, messages;
  std::vector<int64_t> delays;

  // Emptying BufLen tells the connection that its bytes are used up, so they have to be counted
  // first. The close is looked at last, after the final bytes are taken, and is ignored during an
  // abort so that a deliberate stop does not start a new attempt.
  void RunFrameLoop() override {
    ++passes;
    bytesSeen += conn->BufLen;
    conn->BufLen = 0;
    conn->FrameCut(npk::TickCountMs());
    if (conn->State.SocketClosed && !conn->InAbortLivin()) conn->RestartAfterClose();
  }
  void ConnectionRunning(bool r) override { running.push_back(r); }
  void RequestSent(const std::string& path) override { requests.push_back(path); }
  // Notes the reason and delay before aborting, so the record is complete whatever calls the abort
  // leads to.
  void ConnectionEnded(const std::string& reason, int64_t delayMs) override {
    ends.push_back(reason);
    delays.push_back(delayMs);
    conn->Abort();
  }
  // The buffer is emptied before connecting, so leftovers of the old stream cannot run into the
  // new one.
  void Reconnect() override {
    ++reconnects;
    conn->ResetBuffer();
    npk::SplitStreamPort(*url);
    conn->Connect();
  }
  void CredentialsNeeded() override {
    ++credentialsAsked;
    pending = true;
  }
  bool CredentialsPending() const override { return pending; }
  void StatusMessage(const std::string& text) override { messages.push_back(text); }
  std::string StatusMessageShown() const override { return messages.empty() ? "" : messages.back(); }
  void Trace(const std::string&) override {}
  int64_t WatchPanels(int64_t, int) override { return -1; }
};

// The connection is built from references to url, settings and sink, so it is declared after them
// and destroyed before them. The destructor aborts while all of them still exist.
struct Rig {
  npk::TStreamUrl url;
  npk::TLiveSettings settings;
  RecordingSink sink;
  npk::TServerPushConnection conn{url, settings, sink};

  // The address is parsed from URLText first, and the port is split off the result.
  explicit Rig(const std::string& address) {
    sink.conn = &conn;
    sink.url = &url;
    url.URLText = address;
    npk::ReadStreamUrl(url);
    npk::SplitStreamPort(url);
  }
  ~Rig() { conn.Abort(); }
};

}  // namespace

TEST(Connection, HandsTheStreamToTheSinkAndReconnectsAfterTheClose) {
  // Connections are numbered from 0. The second one stalls instead of closing, which keeps the
  // counts below at exactly one close and one reconnect.
  npktest::ScriptedServer server([](int n) {
    if (n > 0) return Script{Step::AwaitRequest(), Step::Stall()};
    return Script{Step::AwaitRequest(), Step::Send(npktest::StreamHead() + npktest::PartHead()), Step::Jpeg(),
                  Step::Close()};
  });
  ASSERT_TRUE(server.ok());
  Rig rig(server.url("/display_pic.cgi?cam=2"));
  ASSERT_TRUE(rig.conn.Connect());
  ASSERT_TRUE(npktest::WaitFor([&] { return rig.sink.reconnects == 1 && server.connections() == 2; }));
  RecordingSink& s = rig.sink;
  EXPECT_GT(s.passes, 0);
  EXPECT_GT(s.bytesSeen, 0);
  EXPECT_EQ(rig.conn.State.RecvCount, s.bytesSeen) << "every byte kept reached the frame loop";
  // Open, closed once, open again for the second connection.
  ASSERT_FALSE(s.running.empty());
  EXPECT_TRUE(s.running.front());
  EXPECT_EQ(std::count(s.running.begin(), s.running.end(), false), 1);
  EXPECT_TRUE(s.running.back());
  EXPECT_EQ(s.requests, (std::vector<std::string>{"/display_pic.cgi?cam=2", "/display_pic.cgi?cam=2"}));
  EXPECT_EQ(s.ends, std::vector<std::string>{npk::kReasonServerClosed});
  EXPECT_EQ(s.delays, std::vector<int64_t>{0}) << "after a frame the next attempt is at once";
  // Searching backwards from position 0 can only match at the very start, so this tests a prefix.
  EXPECT_EQ(server.requests()[1].rfind("GET /display_pic.cgi?cam=2 ", 0), 0u) << server.requests()[1];
}

TEST(Connection, AChallengeWithoutCredentialsWaitsForTheUser) {
  npktest::ScriptedServer server(
      Script{Step::AwaitRequest(),
             Step::Send("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n"),
             Step::Close()});
  ASSERT_TRUE(server.ok());
  Rig rig(server.url("/display_pic.cgi?cam=1"));
  ASSERT_TRUE(rig.conn.Connect());
  RecordingSink& s = rig.sink;
  ASSERT_TRUE(npktest::WaitFor([&] { return !s.ends.empty(); }));
  EXPECT_EQ(s.credentialsAsked, 1);
  EXPECT_NE(s.ends[0].find("127.0.0.1:" + std::to_string(server.port())), std::string::npos) << s.ends[0];
  // A delay of zero or more marks an attempt that is being held; a negative one means nothing is
  // held, as the check after SetLogin expects.
  EXPECT_GE(rig.conn.Staying.HeldDelayMs, 0) << "the attempt is held for the login";
  ASSERT_FALSE(s.messages.empty());
  EXPECT_EQ(s.messages.back(), npk::ReasonMessage(s.ends[0]));
  EXPECT_EQ(s.reconnects, 0);

  // The user's credentials go out on the next request.
  s.pending = false;
  rig.conn.SetLogin("op", "pw");
  EXPECT_LT(rig.conn.Staying.HeldDelayMs, 0);
  // The test itself starts the next attempt here, in place of the control.
  s.Reconnect();
  // The count is tested first, so the second request is not indexed before it exists. Waiting for
  // the blank line makes sure all its headers have arrived.
  ASSERT_TRUE(npktest::WaitFor([&] {
    return server.connections() == 2 && server.requests()[1].find("\r\n\r\n") != std::string::npos;
  }));
  // Basic authentication sends user and password, joined by a colon, in base64, so this header
  // follows from the login set above.
  EXPECT_NE(server.requests()[1].find("\r\nAuthorization: Basic b3A6cHc=\r\n"), std::string::npos)
      << server.requests()[1];
}
