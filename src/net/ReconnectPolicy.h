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
// "no complete HTTP header within 15 s".
std::string HeadDeadlineReason(int seconds);
// "no complete frame within 15 s".
std::string FirstFrameDeadlineReason(int seconds);
// Why a connection could not be made, where names the camera ("HOST:PORT"):
// "connection refused by 127.0.0.1:8090", "host name camera.invalid not
// found", "TLS handshake with 127.0.0.1:8443 timed out after 15 s", and
// "cannot connect to 127.0.0.1:8090 (DETAIL)" for anything else (no
// parentheses without a detail).
std::string ConnectionRefusedReason(std::string_view where);
std::string HostNotFoundReason(std::string_view host);
std::string TlsHandshakeTimeoutReason(std::string_view where, int seconds);
std::string CannotConnectReason(std::string_view where, std::string_view detail);

// A reason that does not name the camera yet, naming it: "Connection
// refused" as ConnectionRefusedReason(peer), any other as "REASON from PEER";
// one that names it already, or an empty peer, as it is.
std::string ReasonNamingPeer(std::string_view reason, std::string_view peer);

// What ended a connection, for EndReason. A HTTP status, a 401 or a content
// that is no picture stream bring their own text (RefusedAnswerReason,
// LoginReason, ResponseReader::NotPicturesText).
struct ConnectionEnd {
  bool connectFailed = false;    // the connected event came with an error
  std::string connectReason;     // why, when known (ConnectionRefusedReason, ...)
  bool bufferOverflow = false;   // a single frame did not fit the receive buffer
  int64_t bufferBytes = 0;       // the receive buffer's size, for the overflow's text
  int noDataSeconds = 0;         // > 0: the watchdog closed it after that long without a byte
  int headDeadlineSeconds = 0;   // > 0: the answer's head had not ended that long after the start
  int frameDeadlineSeconds = 0;  // > 0: no frame had come that long after the head
  std::string answerText;        // "HTTP 404 Not Found from H:P", "not a picture stream"; empty for none
  bool sawJpegStart = false;     // JPEG data arrived (and no frame was shown)
};

// The one reason shown, the most telling first: cannot connect, the server's
// own answer, a frame too large, no data, the head's or first frame's
// deadline, no colour frames, server closed.
std::string EndReason(const ConnectionEnd& end);

// A reason as the message panel shows it alone (while the login panel holds
// the next attempt): its first letter upper case.
std::string ReasonMessage(std::string_view reason);
// The message panel's text while an attempt waits, the reason first so that
// what a narrow panel cuts off is the least of it: "HTTP 404 Not Found from
// 127.0.0.1:8090 — retrying in 8 s". The seconds are the delay rounded to the
// nearest, at least 1; without a reason "Retrying in 8 s".
std::string ReconnectText(int64_t delayMs, std::string_view reason);

// The backoff. A connection that ran clean (kCleanFrames frames and
// kCleanMs long) is followed at once by the next, as it always was; so are
// the first kRepeatsAtOnce short ones that end the same way as the one
// before. Past those, a short connection that brought frames is followed so
// that the next starts about kRepeatIntervalMs after it did: a server that
// fails every connection alike gets about one a second, and every frame it
// sends is still shown. A connection without a frame waits 1 s, then twice
// as long after each further one, up to 30 s. Every wait is scaled by a
// random factor in [0.8, 1.2]; a frame resets the doubling. While the login
// panel is open the caller makes no attempt at all.
class ReconnectPolicy {
 public:
  static constexpr int64_t kFirstDelayMs = 1000;
  static constexpr int64_t kMaxDelayMs = 30000;
  static constexpr double kJitter = 0.2;
  static constexpr int64_t kCleanFrames = 10;
  static constexpr int64_t kCleanMs = 3000;
  static constexpr int kRepeatsAtOnce = 2;
  static constexpr int64_t kRepeatIntervalMs = 1000;

  // A uniform number in [0, 1); tests pass a fixed one.
  using Uniform = std::function<double()>;
  explicit ReconnectPolicy(Uniform uniform = SystemUniform());
  static Uniform SystemUniform();

  void ConnectionStarted(int64_t nowMs);
  // True once per connection: at the frame that makes it run clean.
  bool FrameReceived(int64_t nowMs);
  // The connection has ended with `reason` (EndReason's text): milliseconds
  // until the next attempt (0: at once).
  int64_t ConnectionEnded(std::string_view reason, int64_t nowMs);
  int64_t FramesThisConnection() const { return framesThisConnection_; }
  // The last connections ended alike and are being held back: their reason
  // stays shown until a connection runs clean.
  bool HoldsReason() const { return holdsReason_; }
  // The delay before jitter that the next connection without a frame will get.
  int64_t NextBaseDelayMs() const { return baseDelayMs_; }

 private:
  int64_t Jittered(int64_t ms);

  Uniform uniform_;
  int64_t framesThisConnection_ = 0;
  int64_t startedMs_ = 0;
  bool clean_ = false;
  int64_t baseDelayMs_ = kFirstDelayMs;
  std::string lastReason_;  // of the last short connection; empty after a clean one
  int repeats_ = 0;         // short connections in a row that ended as the one before
  bool holdsReason_ = false;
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
