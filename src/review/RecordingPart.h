// One part of a camera's recording as review sees it: a file the viewer
// wrote (Matroska, MP4, AVI, ".mjp", JPEG frames back to back) or an instant
// replay held in memory, placed on the wall clock; and the one way every kind
// is read: video packets (whole access units) with their recorded times, a
// seek to the key frame at or before a time, and where a cut part ends.
// Readers never write to what they read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "review/WallTime.h"

struct AVCodecParameters;
struct AVPacket;

namespace npk {

enum class TPartKind { Invalid, Matroska, Mp4, Avi, Mjp, JpegFrames, Replay };
// "mkv", "mp4", "avi", "mjp", "jpeg", "replay"; and back (Invalid for others).
const char* PartKindName(TPartKind kind);
TPartKind PartKindFromName(const std::string& name);
// The kinds whose packets are JPEG pictures, read by our own readers.
inline bool IsJpegKind(TPartKind kind) {
  return kind == TPartKind::Avi || kind == TPartKind::Mjp || kind == TPartKind::JpegFrames;
}

// What a file is by its first bytes (at most 12): Invalid when it is none of
// our recordings.
TPartKind PartKindOfHead(const uint8_t* head, size_t size);

struct TGap {
  TWallUs at = 0;        // the last picture before it
  TWallUs lengthUs = 0;  // to the next picture
};

// Gaps inside a part: a step between pictures over three times the usual
// one and at least this long.
inline constexpr TWallUs kGapMinUs = 2 * kUsPerSecond;

class TReplayClip;

struct TPartFacts {
  std::string path;  // the file (empty for a replay)
  TPartKind kind = TPartKind::Invalid;
  std::string camera;
  TWallUs startUs = 0;  // the first picture
  TWallUs endUs = 0;    // after the last picture (its time plus one picture's step)
  // false: the file says nothing of when it was recorded; its times count
  // back from the file's modification time.
  bool timeFromFile = true;
  bool cut = false;  // not closed (a crash, a full disk): it ends at its last whole piece
  std::vector<TGap> gaps;
  std::string codec;  // "h264", "hevc", "mjpeg", ...
  int width = 0, height = 0;
  int64_t frames = 0;
  int64_t size = 0, mtimeNs = 0;            // the file as it was indexed
  std::shared_ptr<const TReplayClip> clip;  // a replay's packets
};

// What every reader refuses: pictures larger than this, and more pixels than
// the viewer's limit.
struct TReaderLimits {
  int64_t maxPixels = 16777216;  // as the viewer's "maxpixels"
  bool audio = false;            // also hand out the first audio stream's packets (export)
};

struct TPacketFreer {
  void operator()(AVPacket* p) const;
};
using TPacketPtr = std::unique_ptr<AVPacket, TPacketFreer>;
TPacketPtr AllocPacket();

struct TPacket {
  TPacketPtr av;          // stream_index 0 video, 1 audio; time stamps in the stream's time base
  TWallUs wallUs = 0;     // presentation time on the wall clock
  TWallUs dtsWallUs = 0;  // decoding time on the wall clock
  bool key = false;
  bool video = true;
  std::string caption;  // an AVI frame's caption
};

struct TStreamInfo {
  const AVCodecParameters* parameters = nullptr;  // owned by the reader
  int timeBaseNum = 1, timeBaseDen = 1000000;
};

enum class TReadResult { Invalid, Packet, End, Error };

class TPacketReader {
 public:
  virtual ~TPacketReader() = default;
  virtual const TPartFacts& Facts() const = 0;
  virtual const TStreamInfo& Video() const = 0;
  // The first audio stream when TReaderLimits::audio asked for it and there is one.
  virtual const TStreamInfo* Audio() const { return nullptr; }
  // The next packet in decoding order. End: no more (for a cut part, after
  // its last whole packet); Error: reading failed, with the reason.
  virtual TReadResult Next(TPacket& out, std::string& error) = 0;
  // From now on Next() begins at the key frame at or before t (the first key
  // frame when t lies before it). false with the reason when it cannot.
  virtual bool SeekKey(TWallUs t, std::string& error) = 0;
  // The part ended before its writer closed it (known once End was read for
  // a file; from the start for one whose structure says so).
  virtual bool CutShort() const { return Facts().cut; }
};

// Opens the part for reading: the kind chosen by its facts (or, for a file of
// unknown kind, by its first bytes). null with the reason (for the user:
// "PATH is not a recording (...)") when it cannot be read.
std::unique_ptr<TPacketReader> OpenPartReader(const TPartFacts& part, const TReaderLimits& limits,
                                              std::string& error);

// The file's facts without an index: opens it and reads every packet (end,
// gaps, frames). nullopt with the reason when it is no recording.
std::optional<TPartFacts> ScanPart(const std::string& path, const TReaderLimits& limits, std::string& error);

// The camera a part belongs to when the file does not say: its name without
// the part number and extension ("gate-3.mkv" is "gate").
std::string CameraFromFileName(const std::string& path);

}  // namespace npk
