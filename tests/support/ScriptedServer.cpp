/*
 * Plays a script of steps to each client that connects. OnNewConnection gives the socket a
 * Connection with its own script, and Run carries out steps until one has to wait or ends the
 * connection. Run is entered again from the readyRead handler and from a Wait step's timer; next,
 * waiting and done tell it where to go on. All of it runs on one event loop, so the state needs no
 * locks. The free functions build HTTP text for the scripts, and Fetch is a client that can share
 * the loop.
 */
#include "ScriptedServer.h"

#include <sys/socket.h>

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <iterator>

#include "Faults.h"  // the camera server's PadJpeg

namespace npktest {

namespace {

constexpr size_t kMaxRecorded = 64 * 1024;

Step Make(Step::Kind kind) {
  Step s;
  s.kind = kind;
  return s;
}

// Bare line feeds count as a blank line too. A full record also counts as ended, because nothing
// more is kept after that and AwaitRequest would otherwise never finish.
bool RequestEnded(const std::string& r) {
  return r.find("\r\n\r\n") != std::string::npos || r.find("\n\n") != std::string::npos ||
         r.size() >= kMaxRecorded;
}

}  // namespace

Step Step::AwaitRequest() {
  return Make(Kind::AwaitRequest);
}
Step Step::Send(std::string bytes) {
  Step s = Make(Kind::Send);
  s.bytes = std::move(bytes);
  return s;
}
Step Step::Reply(std::function<std::string(const std::string&)> make) {
  Step s = Make(Kind::Reply);
  s.reply = std::move(make);
  return s;
}
Step Step::Jpeg(JpegRecipe recipe, size_t padTo) {
  Step s = Make(Kind::Jpeg);
  s.recipe = std::move(recipe);
  s.padTo = padTo;
  return s;
}
Step Step::Wait(int ms) {
  Step s = Make(Kind::Wait);
  s.ms = ms;
  return s;
}
Step Step::Stall() {
  return Make(Kind::Stall);
}
Step Step::Close() {
  return Make(Kind::Close);
}
Step Step::Abort() {
  return Make(Kind::Abort);
}

std::string StreamHead(const std::string& boundary) {
  return "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=" + boundary + "\r\n\r\n";
}

std::string PartHead(const std::string& boundary) {
  return "--" + boundary + "\r\nContent-Type: image/jpeg\r\n\r\n";
}

std::string ChunkedStreamHead(const std::string& boundary) {
  return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: multipart/x-mixed-replace; "
         "boundary=" +
         boundary + "\r\n\r\n";
}

std::string ChunkFramed(const std::string& bytes) {
  static constexpr size_t kSizes[] = {1, 2, 3, 5, 8, 13, 100, 1000, 4096};
  std::string out;
  size_t k = 0;
  // For 20 bytes the chunks are 1, 2, 3, 5, 8 and the last 1, and the fourth is headed "5;ext=1".
  // No closing zero-size chunk is added, so results can be sent one after another in the same
  // body; empty input gives an empty string.
  for (size_t at = 0; at < bytes.size(); ++k) {
    const size_t n = std::min(kSizes[k % std::size(kSizes)], bytes.size() - at);
    char line[24];
    std::snprintf(line, sizeof line, k % 4 == 3 ? "%zX;ext=1\r\n" : "%zx\r\n", n);
    out += line + bytes.substr(at, n) + "\r\n";
    at += n;
  }
  return out;
}

std::string Fetch(int port, const std::string& path, size_t maxBytes, int timeoutMs,
                  const std::string& extraHeaders) {
  QTcpSocket sock;
  sock.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
  const std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
  sock.write(req.data(), static_cast<qint64>(req.size()));  // sent once connected
  std::string got;
  WaitFor(
      [&] {
        // The condition itself collects the data, asking for no more than is still missing from
        // maxBytes. A closed socket ends the wait only when its buffer is empty, so bytes that
        // came just before the close are not lost.
        const QByteArray chunk = sock.read(static_cast<qint64>(maxBytes - got.size()));
        got.append(chunk.constData(), static_cast<size_t>(chunk.size()));
        return got.size() >= maxBytes ||
               (sock.state() == QAbstractSocket::UnconnectedState && sock.bytesAvailable() == 0);
      },
      timeoutMs);
  return got;
}

// One client and where it is in its script. A child of the server, so it
// goes with it; its socket is its child.
struct ScriptedServer::Connection : QObject {
  QTcpSocket* socket = nullptr;
  Script script;
  size_t next = 0;
  size_t index = 0;      // into requests_
  bool waiting = false;  // a Wait step's timer is running
  bool done = false;     // stalled or closed: nothing more runs
};

ScriptedServer::ScriptedServer(Script script)
    : ScriptedServer(std::function<Script(int)>([script](int) { return script; })) {}

ScriptedServer::ScriptedServer(std::function<Script(int)> scripts, int port) : scripts_(std::move(scripts)) {
  connect(&server_, &QTcpServer::newConnection, this, &ScriptedServer::OnNewConnection);
  server_.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
  clock_.start();
}

ScriptedServer::~ScriptedServer() {
  server_.close();
  for (Connection* c : connections_) {
    // Cuts the handlers off first, since abort would otherwise signal disconnected. The Connection
    // objects are deleted by the QObject base, after requests_ is gone, so no handler may run from
    // here on.
    c->socket->disconnect();
    c->socket->abort();
  }
}

std::string ScriptedServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + path;
}

void ScriptedServer::OnNewConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    auto* c = new Connection;
    c->setParent(this);
    connections_.push_back(c);
    c->socket = socket;
    socket->setParent(c);
    // Taken before emplace_back, so the first connection gets 0. An index is kept instead of a
    // pointer because requests_ may move its strings when it grows.
    c->index = requests_.size();
    c->script = scripts_(static_cast<int>(c->index));
    requests_.emplace_back();
    acceptTimesMs_.push_back(clock_.elapsed());
    connect(socket, &QTcpSocket::readyRead, c, [this, c] {
      std::string& r = requests_[c->index];
      const QByteArray got = c->socket->readAll();
      // What goes beyond the cap is read and dropped. The record therefore never exceeds
      // kMaxRecorded, and the subtraction cannot wrap below zero.
      r.append(got.constData(), std::min(static_cast<size_t>(got.size()), kMaxRecorded - r.size()));
      Run(c);
    });
    connect(socket, &QTcpSocket::disconnected, c, [c] { c->done = true; });
    // Run at once, so that a script starting with Send speaks before the client has sent anything.
    Run(c);
  }
}

void ScriptedServer::Run(Connection* c) {
  // The waiting flag keeps data that arrives during a Wait from starting the later steps early; it
  // is still recorded.
  while (!c->done && !c->waiting) {
    if (c->next >= c->script.size()) {
      c->done = true;
      c->socket->disconnectFromHost();
      return;
    }
    const Step& step = c->script[c->next];
    switch (step.kind) {
      case Step::Kind::AwaitRequest:
        // Looks at everything received so far, which is not cleared between steps, so a second
        // AwaitRequest in one script passes at once.
        if (!RequestEnded(requests_[c->index])) return;  // readyRead brings us back
        break;
      case Step::Kind::Send:
        // The write only queues the bytes; the next step runs without waiting for the client to
        // receive them.
        c->socket->write(step.bytes.data(), static_cast<qint64>(step.bytes.size()));
        break;
      case Step::Kind::Reply: {
        const std::string bytes = step.reply(requests_[c->index]);
        c->socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
        break;
      }
      case Step::Kind::Jpeg: {
        const std::vector<uint8_t> made = MakeJpeg(step.recipe);
        const std::string jpeg = camserver::PadJpeg(
            std::string_view(reinterpret_cast<const char*>(made.data()), made.size()), step.padTo);
        c->socket->write(jpeg.data(), static_cast<qint64>(jpeg.size()));
        break;
      }
      case Step::Kind::Wait:
        c->waiting = true;
        // Moved on before returning, so the timer resumes at the step after the Wait. With c as
        // its context, the timer does not fire once the connection is deleted.
        ++c->next;
        QTimer::singleShot(step.ms, c, [this, c] {
          c->waiting = false;
          Run(c);
        });
        return;
      case Step::Kind::Stall:
        // Only the script ends here: the socket stays open, and what the client sends is still
        // recorded.
        c->done = true;
        return;
      case Step::Kind::Close:
        c->done = true;
        // disconnectFromHost lets queued bytes go out first, unlike the abort below.
        c->socket->disconnectFromHost();
        return;
      case Step::Kind::Abort: {
        c->done = true;
        // Lingering with a time of zero makes the close a reset.
        c->socket->flush();
        // The option must be set before abort, which closes the descriptor it applies to.
        const linger hard{1, 0};
        setsockopt(static_cast<int>(c->socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                   sizeof hard);
        c->socket->abort();
        return;
      }
      case Step::Kind::Invalid:
        break;
    }
    ++c->next;
  }
}

}  // namespace npktest
