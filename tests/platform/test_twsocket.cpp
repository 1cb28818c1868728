// The socket component's contract, against a loopback server in the test:
// connected events with error codes, paused delivery, and the close seen only
// after the data before it has been read.
#include "TestSupport.h"
#include "platform/TWSocket.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using npk::TWSocket;

namespace {
// Records what a socket reports, in order, as short strings that the tests compare. Bind stores
// this object's address in the callbacks, so it must not be copied or moved to another place
// afterwards.
struct Events {
  std::vector<std::string> log;
  std::string received;
  void Bind(TWSocket& s, bool readOnEvent = true) {
    s.OnSessionConnected = [this](TWSocket&, uint16_t e) { log.push_back("connected " + std::to_string(e)); };
    s.OnDataAvailable = [this, readOnEvent](TWSocket& sock, uint16_t) {
      log.push_back("data");
      if (!readOnEvent) return;
      char buf[4];  // small reads: the event must come again while data is left
      const int n = sock.Receive(buf, sizeof buf);
      if (n > 0) received.append(buf, static_cast<size_t>(n));
    };
    s.OnChangeState = [this](TWSocket&, npk::TSocketState, npk::TSocketState n) {
      log.push_back(std::string("state ") + npk::SocketStateName(n));
    };
  }
  size_t Count(const std::string& e) const {
    return static_cast<size_t>(std::count(log.begin(), log.end(), e));
  }
};

struct Server {
  QTcpServer server;
  QTcpSocket* peer = nullptr;
  Server() {
    // Port 0 lets the system pick a free port, which Port() then reads back, so tests can run side
    // by side.
    server.listen(QHostAddress::LocalHost, 0);
    // The connection belongs to the QTcpServer, which deletes it with itself; peer only points to
    // it.
    QObject::connect(&server, &QTcpServer::newConnection, [this] { peer = server.nextPendingConnection(); });
  }
  std::string Port() const { return std::to_string(server.serverPort()); }
  // Connects `s` to this server and waits until both ends see the connection.
  bool Accept(TWSocket& s) {
    s.Addr = "127.0.0.1";
    s.Port = Port();
    s.Connect();
    // Either end may see the connection first. Waiting for both means that peer is not null once
    // this returns true.
    return npktest::WaitFor([&] { return peer && s.State() == npk::wsConnected; });
  }
};
}  // namespace

TEST(TWSocket, DeliversUntilReadThenReportsThePeersClose) {
  Server srv;
  TWSocket s;
  Events ev;
  ev.Bind(s);
  ASSERT_TRUE(srv.Accept(s));
  EXPECT_EQ(ev.Count("connected 0"), 1u);
  s.SendStr("GET / HTTP/1.0\r\n\r\n");
  // The request is 18 bytes long: 14 characters and two line ends.
  ASSERT_TRUE(npktest::WaitFor([&] { return srv.peer->bytesAvailable() >= 18; }));
  srv.peer->write("0123456789abcdef");
  srv.peer->flush();
  // disconnectFromHost closes only after the written bytes have gone out, so the close follows
  // right behind data that the client still reads in small pieces.
  srv.peer->disconnectFromHost();
  ASSERT_TRUE(npktest::WaitFor([&] { return s.State() == npk::wsClosed; }));
  EXPECT_EQ(ev.received, "0123456789abcdef") << "every byte before the close was delivered";
  // Sixteen bytes read four at a time need at least four events, so one event per arrival would
  // not be enough.
  EXPECT_GE(ev.Count("data"), 4u);
  EXPECT_EQ(ev.log.back(), "state wsClosed");
}

TEST(TWSocket, PauseHoldsEventsAndResumeDeliversThem) {
  Server srv;
  TWSocket s;
  Events ev;
  ev.Bind(s);
  ASSERT_TRUE(srv.Accept(s));
  s.Pause();
  srv.peer->write("held");
  srv.peer->flush();
  // This wait is meant to run out: success means that nothing arrived during it.
  EXPECT_FALSE(npktest::WaitFor([&] { return ev.Count("data") > 0; }, 300)) << "no event while paused";
  s.Resume();
  ASSERT_TRUE(npktest::WaitFor([&] { return ev.received == "held"; }));
  s.Abort();
  // Checked without waiting, so Abort has to change the state before it returns.
  EXPECT_EQ(s.State(), npk::wsClosed) << "abort closes at once";
}

TEST(TWSocket, AFailedConnectIsReportedByTheConnectedEventThenCloses) {
  QTcpServer unused;
  ASSERT_TRUE(unused.listen(QHostAddress::LocalHost, 0));
  const std::string port = std::to_string(unused.serverPort());
  // Listening first and closing again yields a port number that was free a moment ago.
  unused.close();  // nothing listens there now: refused
  for (const auto& [addr, p] : std::vector<std::pair<std::string, std::string>>{
           {"127.0.0.1", port}, {"", "80"}, {"127.0.0.1", "notaport"}}) {
    SCOPED_TRACE(addr + ":" + p);
    TWSocket s;
    Events ev;
    ev.Bind(s);
    s.Addr = addr;
    s.Port = p;
    s.Connect();
    ASSERT_TRUE(npktest::WaitFor([&] { return s.State() == npk::wsClosed; }));
    // Exactly three entries: a bad address or port takes the same route as a refused connection,
    // with no data event and no second close.
    ASSERT_EQ(ev.log.size(), 3u);
    EXPECT_EQ(ev.log[0], "state wsConnecting");
    EXPECT_NE(ev.log[1], "connected 0");
    // rfind with position 0 tests for a prefix, so the error code itself is left open.
    EXPECT_EQ(ev.log[1].rfind("connected ", 0), 0u);
    EXPECT_EQ(ev.log[2], "state wsClosed");
  }
}

TEST(TWSocket, APausedSocketHoldsTheSenderBackAndLosesNothing) {
  Server srv;
  TWSocket s;
  Events ev;
  std::string received;
  ev.Bind(s);
  // Replaces the handler set by Bind, so the bytes collect in the local string and ev logs no data
  // events.
  s.OnDataAvailable = [&](TWSocket& sock, uint16_t) {
    char buf[10000];
    const int n = sock.Receive(buf, sizeof buf);
    if (n > 0) received.append(buf, static_cast<size_t>(n));
  };
  ASSERT_TRUE(srv.Accept(s));
  s.Pause();
  // Far more than the socket buffers hold: while paused the rest stays with the sender.
  std::string sent(32 << 20, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes, as i * 7 alone would, so a
  // lost or doubled block changes the comparison.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 251);
  srv.peer->write(sent.data(), static_cast<qint64>(sent.size()));
  const qint64 held = 16 << 20;
  // At least 16 of the 32 MiB must still be queued in the sending QTcpSocket when the wait runs
  // out. A client that kept reading into its own memory while paused would let that queue drain.
  EXPECT_FALSE(npktest::WaitFor([&] { return srv.peer->bytesToWrite() < held; }, 500))
      << "TCP pushes back on the sender";
  EXPECT_TRUE(received.empty());
  s.Resume();
  ASSERT_TRUE(npktest::WaitFor([&] { return received.size() == sent.size(); }, 60000)) << received.size();
  // A plain comparison keeps a failure from printing 32 MiB of data.
  EXPECT_TRUE(received == sent) << "every byte, in order";
}
