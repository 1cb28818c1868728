/*
 * Words the reasons a connection ended and works out how long to wait before the next one.
 * EndReason picks one reason from what was recorded about the connection, and ReconnectText turns
 * a delay and a reason into the message shown. In the policy, ConnectionStarted opens a
 * connection's count, FrameReceived adds to it, and ConnectionEnded closes it and returns the
 * delay in milliseconds. The backoff and the repeated-reason count outlive single connections.
 * Times are passed in, so all calls must use the same clock.
 */
#include "net/ReconnectPolicy.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace npk {

std::string FrameTooLargeReason(int64_t bufferBytes) {
  return "frame larger than the receive buffer (" + std::to_string(bufferBytes) + " bytes)";
}

std::string NoDataReason(int seconds) {
  return "no data for " + std::to_string(seconds) + " s";
}

std::string HeadDeadlineReason(int seconds) {
  return "no complete HTTP header within " + std::to_string(seconds) + " s";
}

std::string FirstFrameDeadlineReason(int seconds) {
  return "no complete frame within " + std::to_string(seconds) + " s";
}

std::string ConnectionRefusedReason(std::string_view where) {
  return "connection refused by " + std::string(where);
}

// A reason that already contains the peer's text stays as it is, so the address is not named
// twice.
std::string ReasonNamingPeer(std::string_view reason, std::string_view peer) {
  if (peer.empty() || reason.find(peer) != std::string_view::npos) return std::string(reason);
  if (reason == "Connection refused" || reason == "connection refused") return ConnectionRefusedReason(peer);
  return std::string(reason) + " from " + std::string(peer);
}

std::string HostNotFoundReason(std::string_view host) {
  return "host name " + std::string(host) + " not found";
}

std::string TlsHandshakeTimeoutReason(std::string_view where, int seconds) {
  return "TLS handshake with " + std::string(where) + " timed out after " + std::to_string(seconds) + " s";
}

std::string CannotConnectReason(std::string_view where, std::string_view detail) {
  std::string text = "cannot connect to " + std::string(where);
  if (!detail.empty()) text += " (" + std::string(detail) + ")";
  return text;
}

// The first match wins, so order matters: an explicit answer text hides an overflow or a deadline
// noted for the same connection.
std::string EndReason(const ConnectionEnd& end) {
  if (end.connectFailed) return end.connectReason.empty() ? kReasonCannotConnect : end.connectReason;
  if (!end.answerText.empty()) return end.answerText;
  if (end.bufferOverflow) return FrameTooLargeReason(end.bufferBytes);
  if (end.noDataSeconds > 0) return NoDataReason(end.noDataSeconds);
  if (end.headDeadlineSeconds > 0) return HeadDeadlineReason(end.headDeadlineSeconds);
  if (end.frameDeadlineSeconds > 0) return FirstFrameDeadlineReason(end.frameDeadlineSeconds);
  if (end.sawJpegStart) return kReasonNoColourFrames;
  return kReasonServerClosed;
}

std::string ReasonMessage(std::string_view reason) {
  std::string text(reason);
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

std::string ReconnectText(int64_t delayMs, std::string_view reason) {
  // Rounds to the nearest second but shows at least 1: 1499 ms gives 1, 1500 ms gives 2, 0 ms
  // gives 1.
  const std::string seconds = std::to_string(std::max<int64_t>(1, (delayMs + 500) / 1000));
  if (reason.empty()) return "Retrying in " + seconds + " s";
  return ReasonMessage(reason) + " \u2014 retrying in " + seconds + " s";
}

ReconnectPolicy::ReconnectPolicy(Uniform uniform) : uniform_(std::move(uniform)) {}

ReconnectPolicy::Uniform ReconnectPolicy::SystemUniform() {
  return [] { return QRandomGenerator::global()->generateDouble(); };
}

void ReconnectPolicy::ConnectionStarted(int64_t nowMs) {
  framesThisConnection_ = 0;
  startedMs_ = nowMs;
  clean_ = false;
}

bool ReconnectPolicy::FrameReceived(int64_t nowMs) {
  ++framesThisConnection_;
  // A single frame resets the backoff, even if the connection never lasts long enough to count as
  // clean.
  baseDelayMs_ = kFirstDelayMs;
  // True is returned at most once per connection, on the frame that meets both limits.
  if (clean_ || framesThisConnection_ < kCleanFrames || nowMs - startedMs_ < kCleanMs) return false;
  clean_ = true;
  lastReason_.clear();
  repeats_ = 0;
  holdsReason_ = false;
  return true;
}

int64_t ReconnectPolicy::Jittered(int64_t ms) {
  const double u = std::clamp(uniform_(), 0.0, 1.0);
  // u = 0.5 leaves the delay unchanged; 0 and 1 give the ends of the jitter range.
  const double factor = 1.0 - kJitter + 2.0 * kJitter * u;
  return static_cast<int64_t>(std::llround(static_cast<double>(ms) * factor));
}

int64_t ReconnectPolicy::ConnectionEnded(std::string_view reason, int64_t nowMs) {
  const int64_t frames = std::exchange(framesThisConnection_, 0);
  const int64_t lastedMs = std::max<int64_t>(0, nowMs - startedMs_);
  // The time is tested again because clean_ changes only when a frame arrives; enough early frames
  // followed by silence can still qualify here.
  if (clean_ || (frames >= kCleanFrames && lastedMs >= kCleanMs)) {
    clean_ = false;
    lastReason_.clear();
    repeats_ = 0;
    holdsReason_ = false;
    return 0;
  }
  // Compared before lastReason_ is overwritten. The first occurrence counts 0, the second in a row
  // 1.
  repeats_ = !lastReason_.empty() && reason == lastReason_ ? repeats_ + 1 : 0;
  lastReason_ = reason;
  if (frames == 0) {
    holdsReason_ = false;
    const int64_t delay = Jittered(baseDelayMs_);
    // The unjittered base is doubled, so random spread does not build up across failures.
    baseDelayMs_ = std::min(kMaxDelayMs, baseDelayMs_ * 2);
    return delay;
  }
  holdsReason_ = repeats_ > kRepeatsAtOnce;
  if (!holdsReason_ || lastedMs >= kRepeatIntervalMs) return 0;
  // Only the rest of the interval is waited, as the connection's own duration counts towards it.
  return Jittered(kRepeatIntervalMs - lastedMs);
}

bool WatchdogDue(int64_t sinceMs, int64_t nowMs, int limitS) {
  // Widened before multiplying, so a large limit cannot overflow int.
  return limitS > 0 && nowMs - sinceMs >= static_cast<int64_t>(limitS) * 1000;
}

int64_t WatchdogRemainingMs(int64_t sinceMs, int64_t nowMs, int limitS) {
  // -1 means no limit is set, whereas 0 means already due.
  if (limitS <= 0) return -1;
  return std::max<int64_t>(0, sinceMs + static_cast<int64_t>(limitS) * 1000 - nowMs);
}

std::string NoPictureSinceText(int hour, int minute, int second) {
  char text[40];
  std::snprintf(text, sizeof text, "No picture since %02d:%02d:%02d", hour, minute, second);
  return text;
}

std::string NoPictureYetText(int hour, int minute, int second) {
  char text[48];
  std::snprintf(text, sizeof text, "No picture yet (trying since %02d:%02d:%02d)", hour, minute, second);
  return text;
}

}  // namespace npk
