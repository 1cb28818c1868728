// When to connect again after a connection has ended, and what the message
// panel says meanwhile; and the watchdog's arithmetic for a stream that has
// gone quiet. Pure: the caller brings the clock and schedules the attempt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace npk {

// Why a connection ended, as the message panel shows it after "(".
inline constexpr const char* kReasonServerClosed = "server closed";
inline constexpr const char* kReasonCannotConnect = "cannot connect";
inline constexpr const char* kReasonNoColourFrames = "no colour JPEG frames in the stream";
// "frame larger than the receive buffer (200000 bytes)".
std::string FrameTooLargeReason(int64_t bufferBytes);
// "no data for 15 s".
std::string NoDataReason(int seconds);
// Why a connection could not be made, where names the camera ("HOST:PORT"):
// "connection refused by 127.0.0.1:8090", "host name camera.invalid not
// found", "TLS handshake with 127.0.0.1:8443 timed out after 15 s", and
// "cannot connect to 127.0.0.1:8090 (DETAIL)" for anything else (no
// parentheses without a detail).
std::string ConnectionRefusedReason(std::string_view where);
std::string HostNotFoundReason(std::string_view host);
std::string TlsHandshakeTimeoutReason(std::string_view where, int seconds);
std::string CannotConnectReason(std::string_view where, std::string_view detail);

// What ended a connection, for EndReason. A HTTP status, a 401 or a content
// that is no picture stream bring their own text (RefusedAnswerReason,
// LoginReason, ResponseReader::NotPicturesText).
struct ConnectionEnd {
  bool connectFailed = false;   // the connected event came with an error
  std::string connectReason;    // why, when known (ConnectionRefusedReason, ...)
  bool bufferOverflow = false;  // a single frame did not fit the receive buffer
  int64_t bufferBytes = 0;      // the receive buffer's size, for the overflow's text
  int noDataSeconds = 0;        // > 0: the watchdog closed it after that long without a byte
  std::string answerText;       // "HTTP 404 Not Found from H:P", "not a picture stream"; empty for none
  bool sawJpegStart = false;    // JPEG data arrived (and no frame was shown)
};

// The one reason shown, the most telling first: cannot connect, the server's
// own answer, a frame too large, no data, no colour frames, server closed.
std::string EndReason(const ConnectionEnd& end);

// A reason as the message panel shows it alone (while the login panel holds
// the next attempt): its first letter upper case.
std::string ReasonMessage(std::string_view reason);
// The message panel's text while an attempt waits, the reason first so that
// what a narrow panel cuts off is the least of it: "HTTP 404 Not Found from
// 127.0.0.1:8090 — retrying in 8 s". The seconds are the delay rounded to the
// nearest, at least 1; without a reason "Retrying in 8 s".
std::string ReconnectText(int64_t delayMs, std::string_view reason);

// The backoff. A connection that delivered at least one frame is followed at
// once by the next, as it always was; one that delivered none waits 1 s, then
// twice as long after each further connection without a frame, up to 30 s,
// each delay scaled by a random factor in [0.8, 1.2]. A frame resets the
// doubling. While the login panel is open the caller makes no attempt at all.
class ReconnectPolicy {
 public:
  static constexpr int64_t kFirstDelayMs = 1000;
  static constexpr int64_t kMaxDelayMs = 30000;
  static constexpr double kJitter = 0.2;

  // A uniform number in [0, 1); tests pass a fixed one.
  using Uniform = std::function<double()>;
  explicit ReconnectPolicy(Uniform uniform = SystemUniform());
  static Uniform SystemUniform();

  void ConnectionStarted() { framesThisConnection_ = 0; }
  void FrameReceived();
  // The connection has ended: milliseconds until the next attempt (0: at once).
  int64_t ConnectionEnded();
  // The delay before jitter that the next connection without a frame will get.
  int64_t NextBaseDelayMs() const { return baseDelayMs_; }

 private:
  Uniform uniform_;
  int64_t framesThisConnection_ = 0;
  int64_t baseDelayMs_ = kFirstDelayMs;
};

// The watchdog. Settings in seconds, 0 = off.
inline constexpr int kDefaultStallTimeS = 5;      // the frozen-picture mark
inline constexpr int kDefaultStallTimeoutS = 15;  // no byte at all: connect again

// Whether limitS seconds have passed since sinceMs (a limit of 0 never passes).
bool WatchdogDue(int64_t sinceMs, int64_t nowMs, int limitS);
// Milliseconds from nowMs until WatchdogDue turns true; -1 when the limit is off.
// The caller arms one single-shot timer with it, so an idle stream wakes the
// process only when something is due.
int64_t WatchdogRemainingMs(int64_t sinceMs, int64_t nowMs, int limitS);

// "No picture since hh:mm:ss" (24-hour clock), the text after a frozen
// panel's caption: the time of its last frame.
std::string NoPictureSinceText(int hour, int minute, int second);
// "No picture yet (trying since hh:mm:ss)", for a panel that never had one:
// the time the viewer began to wait for it.
std::string NoPictureYetText(int hour, int minute, int second);

}  // namespace npk
