// The pictures of the camera server: a moving test picture per camera, the
// comment metadata that travels with it, and the JPEG encoding of both.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HttpRequest.h"
#include "Options.h"

namespace camserver {

using FrameBytes = std::shared_ptr<const std::string>;

struct FrameInfo {
  int camera = 1;
  Resolution res = Resolution::High;
  int64_t cameraFrameNo = 0;  // frames of this camera so far in its stream; drives the motion
  QDateTime utc;              // when the frame was made
  int64_t uptimeMs = 0;       // since the server started; drives the alarms
  QDateTime startUtc;         // when the server started
};

// Alarms come every few seconds; each frame repeats the last few numbered
// lines, since a viewer merges them and drops numbers it has shown already.
inline constexpr int64_t kAlarmPeriodMs = 5000;
inline constexpr int64_t kAlarmTextMs = 2000;  // how long ALARM-TEXT stays after an alarm
inline constexpr int kAlarmLinesPerFrame = 4;

// The motion-detection zone of a frame on the 80 x 64 grid.
struct Zone {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
Zone ZoneOf(int64_t cameraFrameNo, int camera);

// The JPEG comment: LF-separated KEY:value lines.
std::string BuildComment(const Options& options, const FrameInfo& info);

// The picture before encoding, in blue-green-red byte order.
QImage DrawPicture(const Options& options, const FrameInfo& info);

// Encodes one frame; empty when the encoder fails (the reason in *error).
std::string EncodeFrame(const Options& options, const FrameInfo& info, std::string* error);

// Hands out the frames of every stream: made on demand, or with --pregen taken
// from a ring encoded once per camera and resolution (clock and comment then
// repeat with the ring).
class FrameSource {
 public:
  explicit FrameSource(const Options& options);
  FrameBytes Next(int camera, Resolution res, int64_t cameraFrameNo, std::string* error);

  static constexpr int kRingFrames = 25;
  static constexpr size_t kMaxRings = 48;

 private:
  FrameInfo InfoFor(int camera, Resolution res, int64_t cameraFrameNo) const;

  const Options& options_;
  QElapsedTimer uptime_;
  QDateTime startUtc_;
  std::map<std::pair<int, Resolution>, std::vector<FrameBytes>> rings_;
};

}  // namespace camserver
