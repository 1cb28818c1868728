#include "net/ReconnectPolicy.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace npk {

std::string FrameTooLargeReason(int64_t bufferBytes) {
  return "frame larger than the receive buffer (" + std::to_string(bufferBytes) + " bytes)";
}

std::string NoDataReason(int seconds) {
  return "no data for " + std::to_string(seconds) + " s";
}

std::string EndReason(const ConnectionEnd& end) {
  if (end.connectFailed) return kReasonCannotConnect;
  if (!end.answerText.empty()) return end.answerText;
  if (end.bufferOverflow) return FrameTooLargeReason(end.bufferBytes);
  if (end.noDataSeconds > 0) return NoDataReason(end.noDataSeconds);
  if (end.sawJpegStart) return kReasonNoColourFrames;
  return kReasonServerClosed;
}

std::string ReconnectText(std::string_view host, std::string_view port, int64_t delayMs,
                          std::string_view reason) {
  const int64_t seconds = std::max<int64_t>(1, (delayMs + 500) / 1000);
  std::string text = "Reconnecting to ";
  text += host;
  text += ':';
  text += port;
  text += " in " + std::to_string(seconds) + " s";
  if (!reason.empty()) {
    text += " (";
    text += reason;
    text += ')';
  }
  return text;
}

ReconnectPolicy::ReconnectPolicy(Uniform uniform) : uniform_(std::move(uniform)) {}

ReconnectPolicy::Uniform ReconnectPolicy::SystemUniform() {
  return [] { return QRandomGenerator::global()->generateDouble(); };
}

void ReconnectPolicy::FrameReceived() {
  ++framesThisConnection_;
  baseDelayMs_ = kFirstDelayMs;
}

int64_t ReconnectPolicy::ConnectionEnded() {
  if (framesThisConnection_ > 0) {
    framesThisConnection_ = 0;
    return 0;
  }
  const double u = std::clamp(uniform_(), 0.0, 1.0);
  const double factor = 1.0 - kJitter + 2.0 * kJitter * u;
  const auto delay = static_cast<int64_t>(std::llround(static_cast<double>(baseDelayMs_) * factor));
  baseDelayMs_ = std::min(kMaxDelayMs, baseDelayMs_ * 2);
  return delay;
}

bool WatchdogDue(int64_t sinceMs, int64_t nowMs, int limitS) {
  return limitS > 0 && nowMs - sinceMs >= static_cast<int64_t>(limitS) * 1000;
}

int64_t WatchdogRemainingMs(int64_t sinceMs, int64_t nowMs, int limitS) {
  if (limitS <= 0) return -1;
  return std::max<int64_t>(0, sinceMs + static_cast<int64_t>(limitS) * 1000 - nowMs);
}

std::string NoPictureSinceText(int hour, int minute, int second) {
  char text[40];
  std::snprintf(text, sizeof text, "No picture since %02d:%02d:%02d", hour, minute, second);
  return text;
}

}  // namespace npk
