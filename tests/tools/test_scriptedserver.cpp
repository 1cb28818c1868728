// The scripted test server itself: each step does what it says, per connection.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpSocket>
#include <cerrno>
#include <string>

#include "ScriptedServer.h"
#include "TestSupport.h"

namespace {

using npktest::Fetch;
using npktest::ScriptedServer;
using npktest::Step;
using npktest::WaitFor;

std::vector<uint8_t> Part(const std::string& raw, size_t from, size_t* end) {
  const size_t soi = raw.find("\xFF\xD8", from);
  const size_t eoi = raw.find("\xFF\xD9", soi);
  if (soi == std::string::npos || eoi == std::string::npos) return {};
  *end = eoi + 2;
  return std::vector<uint8_t>(raw.begin() + static_cast<long>(soi), raw.begin() + static_cast<long>(eoi + 2));
}

// How a raw client's read ends: 0 after an orderly close, ECONNRESET after a reset.
int HowItEnds(int port, std::string* received) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  const std::string req = "GET / HTTP/1.0\r\n\r\n";
  (void)!write(fd, req.data(), req.size());
  int result = -1;
  bool ended = false;
  WaitFor([&] {
    if (ended) return true;  // asked again: the first end counts
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      received->append(buf, static_cast<size_t>(n));
      return false;
    }
    result = n == 0 ? 0 : errno;
    ended = true;
    return true;
  });
  close(fd);
  return result;
}

npktest::JpegRecipe Small() {
  npktest::JpegRecipe r;
  r.width = 32;
  r.height = 16;
  return r;
}

}  // namespace

TEST(ScriptedServer, RunsItsScriptForEveryConnection) {
  ScriptedServer server(
      {Step::AwaitRequest(), Step::Send(npktest::StreamHead()), Step::Send(npktest::PartHead()), Step::Jpeg(),
       Step::Wait(30), Step::Send("\r\n" + npktest::PartHead()), Step::Jpeg(Small(), 250000), Step::Close()});
  ASSERT_TRUE(server.ok());
  for (int round = 1; round <= 2; ++round) {
    const std::string raw = Fetch(server.port(), "/display_pic.cgi?cam=" + std::to_string(round), 1 << 20);
    ASSERT_TRUE(
        raw.starts_with("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame"));
    size_t end = 0;
    const auto first = Part(raw, 0, &end);
    const auto second = Part(raw, end, &end);
    EXPECT_EQ(npktest::ReferenceDecode(first).width, 64);
    EXPECT_EQ(npktest::ReferenceDecode(second).width, 32);
    EXPECT_GE(second.size(), 250000u);  // padded past the viewer's buffer
    EXPECT_LT(first.size(), 10000u);
    EXPECT_EQ(end, raw.size());  // nothing after the last frame
    EXPECT_EQ(server.connections(), round);
    EXPECT_TRUE(server.requests().back().starts_with("GET /display_pic.cgi?cam=" + std::to_string(round) +
                                                     " HTTP/1.0\r\n"));
  }
  ASSERT_EQ(server.acceptTimesMs().size(), 2u);
  EXPECT_LE(server.acceptTimesMs()[0], server.acceptTimesMs()[1]);
}

TEST(ScriptedServer, ScriptsPerConnectionAndReplies) {
  ScriptedServer server([](int n) -> npktest::Script {
    if (n == 0) return {Step::AwaitRequest(), Step::Send("HTTP/1.0 401 Unauthorized\r\n\r\n")};
    return {Step::AwaitRequest(), Step::Reply([](const std::string& request) {
              const size_t at = request.find("Authorization: ");
              return "HTTP/1.0 200 OK\r\n\r\n" +
                     (at == std::string::npos ? "none" : request.substr(at, request.find("\r\n", at) - at));
            })};
  });
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(Fetch(server.port(), "/", 4096), "HTTP/1.0 401 Unauthorized\r\n\r\n");
  EXPECT_EQ(Fetch(server.port(), "/", 4096, 10000, "Authorization: Basic YTpi\r\n"),
            "HTTP/1.0 200 OK\r\n\r\nAuthorization: Basic YTpi");
  EXPECT_EQ(server.connections(), 2);
}

TEST(ScriptedServer, StallsClosesAndResets) {
  {  // a stall keeps the connection open with nothing more sent
    ScriptedServer server({Step::AwaitRequest(), Step::Send("HTTP/1.0 200 OK\r\n\r\n"), Step::Stall()});
    QTcpSocket sock;
    sock.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(server.port()));
    ASSERT_TRUE(sock.waitForConnected(10000));
    sock.write("GET / HTTP/1.0\r\n\r\n");
    std::string got;
    ASSERT_TRUE(WaitFor([&] {
      got += sock.readAll().toStdString();
      return got == "HTTP/1.0 200 OK\r\n\r\n";
    }));
    EXPECT_FALSE(WaitFor(
        [&] { return sock.bytesAvailable() > 0 || sock.state() != QAbstractSocket::ConnectedState; }, 300));
  }
  {  // accept and never send: not even a request is awaited
    ScriptedServer server({Step::Stall()});
    std::string got;
    QTcpSocket sock;
    sock.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(server.port()));
    ASSERT_TRUE(sock.waitForConnected(10000));
    ASSERT_TRUE(WaitFor([&] { return server.connections() == 1; }));
    EXPECT_FALSE(WaitFor([&] { return sock.bytesAvailable() > 0; }, 300));
  }
  {  // an orderly close ends the read with 0, an abortive one with a reset
    ScriptedServer closing({Step::AwaitRequest(), Step::Send("bye"), Step::Close()});
    ScriptedServer resetting({Step::AwaitRequest(), Step::Wait(50), Step::Abort()});
    std::string got;
    EXPECT_EQ(HowItEnds(closing.port(), &got), 0);
    EXPECT_EQ(got, "bye");
    got.clear();
    EXPECT_EQ(HowItEnds(resetting.port(), &got), ECONNRESET);
    EXPECT_EQ(got, "");
  }
}
