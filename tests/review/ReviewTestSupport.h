// Helpers of the review tests: clips that ffmpeg encodes once per run,
// recordings made of them by the viewer's own recorder on a clock the test
// sets (parts by segmentminutes and across reconnections), JPEG recordings
// whose frames carry their camera's comment, ffmpeg's own decode of a time,
// and waiting for a file source's pictures.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "review/FileSource.h"
#include "review/RecordingPart.h"
#include "review/ReplayRing.h"
#include "sources/PictureSlot.h"
#include "sources/SourceEvents.h"

namespace reviewtest {

// A fixed start for recordings: 2026-03-14 03:12:00 UTC.
inline constexpr npk::TWallUs kT0 = 1773457920LL * 1000000;

struct TClipSpec {
  int width = 160, height = 120, fps = 10, seconds = 10, gop = 10;
  std::string codec = "libx264";  // or "mjpeg"
};

// An H.264 (or Motion-JPEG) clip in Matroska of testsrc2, each frame
// different; made once per spec and process.
std::string Clip(const TClipSpec& spec);

// How the viewer's recorder is fed: the clip's packets in order, the part's
// wall clock following them, a reconnection (the stream ends and opens again
// after gapUs) before the first key frame at or after each of `reconnectAt`
// seconds of the clip.
struct TRecordSpec {
  std::string clip;
  std::string directory, filename;  // "cam.mkv", "cam.mp4"
  npk::TWallUs startUs = 0;         // the clip's first picture on the wall clock
  int segmentMinutes = 0;
  std::vector<double> reconnectAt;  // seconds of the clip
  npk::TWallUs gapUs = 0;
  std::string camera = "Gate";
};
// The parts written, in order.
std::vector<std::string> Record(const TRecordSpec& spec);
// One part of the whole clip in directory/name, its first picture at startUs.
std::string RecordOne(const std::string& clip, const std::string& directory, const std::string& name,
                      npk::TWallUs startUs);

// A recording as the viewer makes it: 140 s of a camera at 10 pictures a
// second (a key frame each second) in parts of one minute, its connection
// lost at 70 s for 20 s: parts 0-60 s, 60-70 s, 90-150 s, 150-160 s after
// kT0, camera "Gate".
struct TReconnectedRecording {
  TReconnectedRecording();
  QTemporaryDir dir;
  std::string clip;
  std::vector<std::string> parts;
};

// Every packet of the clip pushed into the ring as a live camera's, its
// first picture at startUs.
void FillRing(npk::TReplayRing& ring, const std::string& clip, npk::TWallUs startUs);

// A JPEG recording of `count` frames every stepMs from startUtcMs (the
// comments' UTC date and time), kind "avi", "mjp" or "jpg" (frames back to
// back); each frame's picture differs; jumps: frame index -> extra ms before it.
struct TJpegSpec {
  std::string path;
  int count = 20;
  int64_t startUtcMs = 0;
  int stepMs = 200;
  int width = 64, height = 48;
  std::string name = "Yard";
  std::map<int, int64_t> jumps;
};
void MakeJpegRecording(const TJpegSpec& spec);
// The frames of such a recording as written, in order.
std::vector<std::vector<uint8_t>> JpegFrames(const TJpegSpec& spec);

// ffmpeg's decode of `file` at `seconds` (its first frame at or after), as
// 32-bit blue, green, red, x rows of width x height.
QImage FfmpegPicture(const std::string& file, double seconds, int width, int height);
// ffmpeg's decode of the file's picture number `index` (0 first).
QImage FfmpegFrame(const std::string& file, int index, int width, int height);
// Mean absolute difference of two RGB32 pictures of one size (255 when they differ in size).
double MeanDifference(const QImage& a, const QImage& b);
// The share of pixels where a channel differs by more than `threshold`.
double DifferentShare(const QImage& a, const QImage& b, int threshold = 32);

// Every picture the slot is handed, and the source's events, gathered on the
// test's thread.
struct TWatch {
  TWatch();
  npk::TPictureSlot slot;
  npk::TSourceEventQueue events;
  std::vector<npk::TSourceEvent> seen;
  std::optional<npk::TSlotPicture> last;
  int pictures = 0;

  void Drain();
  // Waits for a picture whose recorded time is t (within 1 ms).
  bool WaitPicture(npk::TWallUs t, int timeoutMs = 20000);
  bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 20000);
  std::vector<std::string> Texts(npk::TSourceEventKind kind);
  npk::TWallUs LastTime() const;
};

npk::TWallUs WallOf(const npk::TSlotPicture& p);

// The packets' picture data of a file's video stream, one md5 each (H.264
// as Annex B slices), as `ffmpeg -c copy -f framemd5` hashes them.
std::vector<std::string> PacketHashes(const std::string& file);
// Every video packet's decoding time, in seconds, and whether it is a key frame.
struct TProbedPacket {
  double dts = 0, pts = 0;
  bool key = false;
};
std::vector<TProbedPacket> ProbePackets(const std::string& file);

}  // namespace reviewtest
