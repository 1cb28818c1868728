/*
 * Serves one client from its request to its disconnect, driven by socket signals and timers. Input
 * gathers in request_ until the head is complete, which is then refused, left unanswered, answered
 * with a page or turned into a stream. Frames are paced by a timer or, with fps 0, by how fast the
 * client drains them. Output goes through Queue, straight to the socket or into a buffer that the
 * drip tick releases piece by piece. state_ decides what a late callback may still do; an ending
 * passes through CloseWhenSent to OnDisconnected, which schedules the deletion.
 */
#include "StreamSession.h"

#include <QTcpSocket>
#include <algorithm>
#include <cstdio>

namespace camserver {
namespace {

void Log(const std::string& line) {
  std::fprintf(stderr, "npkalto-camserver: %s\n", line.c_str());
}

}  // namespace

StreamSession::StreamSession(QTcpSocket* socket, const Options& options, FrameSource& frames,
                             DigestNonces& nonces, QObject* parent)
    : QObject(parent),
      socket_(socket),
      options_(options),
      frames_(frames),
      nonces_(nonces),
      plan_(options),
      rng_(std::random_device{}()) {
  // A pending connection starts out as a child of the listening server; reparented, it lives and
  // dies with this session instead.
  socket_->setParent(this);
  peer_ = socket_->peerAddress().toString().toStdString() + ":" + std::to_string(socket_->peerPort());
  Log("client " + peer_ + " connected");

  connect(socket_, &QTcpSocket::readyRead, this, &StreamSession::OnReadyRead);
  connect(socket_, &QTcpSocket::bytesWritten, this, &StreamSession::OnBytesWritten);
  connect(socket_, &QTcpSocket::disconnected, this, &StreamSession::OnDisconnected);

  requestTimer_.setSingleShot(true);
  connect(&requestTimer_, &QTimer::timeout, this, [this] {
    if (state_ == State::ReadingRequest)
      Refuse(408, "Request Timeout", "No complete request arrived in time.");
  });
  // Started once and not renewed by incoming bytes, so a client that trickles its request still
  // gets the 408 after ten seconds.
  requestTimer_.start(kRequestTimeoutMs);

  frameTimer_.setTimerType(Qt::PreciseTimer);
  connect(&frameTimer_, &QTimer::timeout, this, &StreamSession::OnFrameTick);
  pumpTimer_.setSingleShot(true);
  connect(&pumpTimer_, &QTimer::timeout, this, &StreamSession::Pump);
  dripTimer_.setTimerType(Qt::PreciseTimer);
  connect(&dripTimer_, &QTimer::timeout, this, &StreamSession::OnDripTick);
  closeTimer_.setSingleShot(true);
  // abort() drops what is still unsent; the disconnect it causes ends the session.
  connect(&closeTimer_, &QTimer::timeout, this, [this] { socket_->abort(); });
  if (options_.drip()) dripTimer_.start(options_.dripIntervalMs);

  // A client may have written its request before we connected the signal.
  if (socket_->bytesAvailable() > 0) QTimer::singleShot(0, this, &StreamSession::OnReadyRead);
}

// The socket outlives this body by a moment (it is a child): keep its last
// signals from reaching a half-destroyed session.
StreamSession::~StreamSession() {
  socket_->disconnect(this);
  // In state Closed, OnDisconnected has already written the final line.
  if (state_ != State::Closed) LogDisconnect("dropped at shutdown");
}

void StreamSession::OnReadyRead() {
  if (state_ != State::ReadingRequest) {
    socket_->readAll();  // nothing more is expected; do not let it pile up
    return;
  }
  // Reads at most one byte beyond the limit, which is enough for the size test below to notice.
  // The subtraction cannot wrap, since a request that long has left ReadingRequest.
  const QByteArray chunk = socket_->read(static_cast<qint64>(kMaxRequestBytes + 1 - request_.size()));
  request_.append(chunk.constData(), static_cast<size_t>(chunk.size()));
  if (const size_t end = FindRequestEnd(request_); end > 0) {
    requestTimer_.stop();
    HandleRequest(std::string_view(request_).substr(0, end));
    return;
  }
  if (request_.size() > kMaxRequestBytes) {
    Refuse(431, "Request Header Fields Too Large", "The request is too large.");
    return;
  }
  if (socket_->bytesAvailable() > 0) OnReadyRead();
}

// head is a view into request_, which stays unchanged once this runs. Credentials are checked
// before the path, so a client without them gets 401 even where the path would give 404. Each way
// out leaves ReadingRequest, so a request is handled once.
void StreamSession::HandleRequest(std::string_view head) {
  const auto req = ParseRequest(head);
  if (!req) {
    summary_ = "malformed request";
    Refuse(400, "Bad Request", "The request could not be read.");
    return;
  }
  summary_ = req->method.substr(0, 16) + " " + LoggableTarget(req->target);
  // Logged when it arrives, so that a script (or a test) can count requests
  // while their streams still run.
  Log("client " + peer_ + " requested " + summary_);
  if (options_.silent) {
    summary_ += " -> silence";
    // The request timer has been stopped, so the connection stays open until the client leaves or
    // the server shuts down.
    state_ = State::Stalled;
    return;
  }
  if (req->method != "GET") {
    Refuse(405, "Method Not Allowed", "Only GET is served.", "Allow: GET\r\n");
    return;
  }
  if (options_.hasCredentials()) {
    const AuthResult auth =
        CheckAuthorization(options_, req->Header("Authorization"), req->method, req->target, nonces_);
    if (auth != AuthResult::Admitted) {
      Refuse(401, "Unauthorized", "User ID and password required.",
             ChallengeHeader(options_, nonces_, auth == AuthResult::Stale));
      return;
    }
  }
  const auto query = ParseStreamTarget(req->target);
  if (!query) {
    Refuse(404, "Not Found", "Only /display_pic.cgi is served here.");
    return;
  }
  if (options_.html) {
    summary_ += " -> 200 html";
    Queue(
        "HTTP/1.0 200 OK\r\nServer: npkalto-camserver\r\nContent-Type: text/html; charset=utf-8\r\n"
        "Connection: close\r\n\r\n"
        "<!DOCTYPE html>\n<html><head><title>Camera</title></head>"
        "<body><p>Please log in to see the pictures.</p></body></html>\n");
    CloseWhenSent();
    return;
  }
  StartStream(*query);
}

// Sent with Queue and not QueueBody, so a refusal is not chunk-framed even with --chunked.
void StreamSession::Refuse(int status, std::string_view reason, std::string_view body,
                           std::string_view extraHeaders) {
  summary_ += " -> " + std::to_string(status);
  Queue(ErrorResponse(status, reason, body, extraHeaders));
  CloseWhenSent();
}

void StreamSession::StartStream(const StreamQuery& query) {
  query_ = query;
  summary_ += " -> 200";
  state_ = State::Streaming;
  // Chunked coding exists only from HTTP/1.1 on, hence the two status lines. The head itself must
  // stay outside the chunks.
  Queue(std::string(options_.chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                                     : "HTTP/1.0 200 OK\r\n") +
        "Server: npkalto-camserver\r\n"
        "Cache-Control: no-cache, no-store\r\n"
        "Pragma: no-cache\r\n"
        "Connection: close\r\n"
        "Content-Type: multipart/x-mixed-replace; boundary=" +
        kBoundary + "\r\n\r\n");
  if (options_.headerOnly) {
    summary_ += " header only";
    state_ = State::Stalled;
    return;
  }
  if (options_.fps > 0) {
    // Whole milliseconds: 30 fps gives 33 ms, and rates above 1000 are held at 1 ms. Started
    // before the first frame, because that frame may already end the stream and stop the timer.
    frameTimer_.start(std::max(1, 1000 / options_.fps));
    OnFrameTick();
  } else {
    Pump();
  }
}

void StreamSession::OnFrameTick() {
  if (state_ != State::Streaming) return;
  // A slow reader gets fewer frames rather than a growing queue.
  const bool busy = options_.drip() ? dripOffset_ < dripPending_.size() : Backlog() > kHighWaterBytes;
  if (busy) {
    // A skipped tick leaves nextCamera_ and cameraFrames_ alone, so the next frame continues both
    // without a hole.
    ++framesSkipped_;
    return;
  }
  SendFrame();
}

// Called by the start of the stream, the pump timer, bytesWritten and the drip tick, any of which
// may come after the stream has ended; hence the state test.
void StreamSession::Pump() {
  if (state_ != State::Streaming || options_.fps > 0) return;
  const bool room = options_.drip() ? dripOffset_ >= dripPending_.size() : Backlog() < kFloodLowWater;
  if (!room) return;  // bytesWritten or the drip brings us back
  SendFrame();
  // One frame per pass keeps the event loop fair to the other clients.
  if (state_ == State::Streaming) pumpTimer_.start(0);
}

void StreamSession::SendFrame() {
  // Takes the cameras in turn: 1 and 3 give 1, 3, 1, 3. The list must not be empty, or the
  // remainder divides by zero.
  const int camera = query_.cameras[nextCamera_++ % query_.cameras.size()];
  const int64_t cameraFrameNo = cameraFrames_[camera]++;
  std::string error;
  const FrameBytes frame = frames_.Next(camera, query_.res, cameraFrameNo, &error);
  if (!frame) {
    Log("client " + peer_ + ": cannot encode a frame: " + error);
    state_ = State::Closing;
    CloseWhenSent();
    return;
  }
  // Counted before plan_ is asked, so the plan sees the first frame as number 1.
  ++framesSent_;
  // Declared out here because jpeg may point into it until the end of the method; frame likewise
  // keeps the shared bytes alive.
  std::string padded;
  std::string_view jpeg = *frame;
  if (plan_.IsOversize(framesSent_)) {
    padded = PadJpeg(jpeg, kViewerBufferBytes + 4096);
    jpeg = padded;
  }
  QueueBody(std::string("--") + kBoundary +
            "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n");
  QueueBody(jpeg);
  // A frame cut at its end marker stops with its last JPEG byte. Otherwise a line break follows,
  // which Content-Length does not count, and any garbage comes after it, ahead of the next
  // boundary.
  if (!plan_.CutsAtEoi(framesSent_)) {
    QueueBody("\r\n");
    if (plan_.GarbageBytes() > 0) QueueBody(MakeGarbage(plan_.GarbageBytes(), rng_));
  }

  switch (plan_.After(framesSent_)) {
    case AfterFrame::EndCleanly:
      QueueBody(std::string("--") + kBoundary + "--\r\n");
      // Queue, since QueueBody would wrap the terminator in a chunk of its own.
      if (options_.chunked) Queue("0\r\n\r\n");  // the last chunk
      CloseWhenSent();
      break;
    case AfterFrame::Cut:
    case AfterFrame::CutAtEoi:
      CloseWhenSent();
      break;
    case AfterFrame::Stall:
      // The connection stays open and bytes already queued still go out.
      state_ = State::Stalled;
      frameTimer_.stop();
      break;
    case AfterFrame::Continue:
    case AfterFrame::Invalid:
      break;
  }
}

// bytesQueued_ counts what was handed over here, not what the client received. The drip buffer is
// emptied only once fully sent, so its offset stays valid.
void StreamSession::Queue(std::string_view bytes) {
  bytesQueued_ += bytes.size();
  if (options_.drip()) {
    if (dripOffset_ == dripPending_.size()) {
      dripPending_.clear();
      dripOffset_ = 0;
    }
    dripPending_.append(bytes);
    return;
  }
  socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void StreamSession::QueueBody(std::string_view bytes) {
  if (!options_.chunked) {
    Queue(bytes);
    return;
  }
  // Chunks of every size, so that chunk lines fall anywhere in a frame.
  std::uniform_int_distribution<size_t> size(1, 4096);
  std::string framed;
  framed.reserve(bytes.size() + bytes.size() / 64 + 16);
  char line[24];
  while (!bytes.empty()) {
    // At least 1 and at most what is left: a chunk of size zero would end the body early. A pick
    // of 2000 is written as 7d0, a line break, the bytes and another line break.
    const size_t n = std::min(size(rng_), bytes.size());
    framed.append(line, static_cast<size_t>(std::snprintf(line, sizeof line, "%zx\r\n", n)));
    framed.append(bytes.substr(0, n));
    framed += "\r\n";
    bytes.remove_prefix(n);
  }
  Queue(framed);
}

int64_t StreamSession::Backlog() const {
  return socket_->bytesToWrite() + static_cast<int64_t>(dripPending_.size() - dripOffset_);
}

void StreamSession::OnDripTick() {
  if (dripOffset_ >= dripPending_.size()) return;
  if (socket_->bytesToWrite() >= options_.dripBytes) return;  // the client is behind even the drip
  // With 250 bytes waiting and dripBytes at 100, three ticks send 100, 100 and 50.
  const size_t n = std::min(static_cast<size_t>(options_.dripBytes), dripPending_.size() - dripOffset_);
  socket_->write(dripPending_.data() + dripOffset_, static_cast<qint64>(n));
  dripOffset_ += n;
  if (dripOffset_ < dripPending_.size()) return;
  // The last piece is out: finish a close that was waiting for it, or make the next flood frame. A
  // timed stream waits for its frame timer.
  if (state_ == State::Closing) {
    CloseWhenSent();
  } else if (options_.fps == 0) {
    Pump();
  }
}

void StreamSession::OnBytesWritten() {
  // An active pump timer means a pass is already due; pumping here too would add a second frame.
  if (state_ == State::Streaming && options_.fps == 0 && !options_.drip() && !pumpTimer_.isActive()) Pump();
}

// Can run twice with drip: first to stop new frames, then from the drip tick when the buffer is
// empty.
void StreamSession::CloseWhenSent() {
  state_ = State::Closing;
  requestTimer_.stop();
  frameTimer_.stop();
  pumpTimer_.stop();
  // The drip tick calls again once its queue is out; the socket flushes its own.
  if (dripOffset_ < dripPending_.size()) return;
  // Started before disconnectFromHost(), which may report the disconnect at once and so stop this
  // timer again.
  if (!closeTimer_.isActive()) closeTimer_.start(kCloseTimeoutMs);
  if (socket_->state() == QAbstractSocket::ConnectedState) socket_->disconnectFromHost();
}

void StreamSession::OnDisconnected() {
  if (state_ == State::Closed) return;
  state_ = State::Closed;
  requestTimer_.stop();
  frameTimer_.stop();
  pumpTimer_.stop();
  dripTimer_.stop();
  closeTimer_.stop();
  LogDisconnect("disconnected");
  // Deferred, because the signal can arrive inside a call made by this session, whose callers
  // still use its members.
  deleteLater();
}

void StreamSession::LogDisconnect(const std::string& how) const {
  std::string line = "client " + peer_ + " " + how + " (" + summary_;
  if (framesSent_ > 0 || framesSkipped_ > 0)
    line += ", " + std::to_string(framesSent_) + (framesSent_ == 1 ? " frame, " : " frames, ") +
            std::to_string(framesSkipped_) + " skipped";
  line += ", " + std::to_string(bytesQueued_) + " bytes)";
  Log(line);
}

}  // namespace camserver
