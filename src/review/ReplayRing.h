// Instant replay: per live camera the last seconds of its stream, kept in
// memory as whole access units (new references to the source's packets, no
// copy) from a key frame on, so that the oldest picture always decodes.
// Bounded twice: by time ("replayseconds": at least that much is kept when
// the stream has it, at most one key-frame interval more) and by bytes
// ("replaymemory": the oldest key-frame intervals go first; an interval larger
// than the bound alone empties the ring until the next key frame). Either
// bound 0 turns the ring off.
//
// Thread-safe: the source's thread feeds it, any thread takes a snapshot,
// which is a clip of its own (the units shared, never copied) that plays in
// the file source and exports as a recording does.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "review/RecordingPart.h"

struct AVCodecParameters;
struct AVPacket;

namespace npk {

struct TReplayLimits {
  int seconds = 30;                         // "replayseconds"
  int64_t memoryBytes = int64_t{64} << 20;  // "replaymemory" (MB there)
};

// One access unit as the ring keeps it.
struct TReplayUnit {
  TReplayUnit() = default;
  ~TReplayUnit();
  TReplayUnit(const TReplayUnit&) = delete;
  TReplayUnit& operator=(const TReplayUnit&) = delete;
  AVPacket* packet = nullptr;  // a reference to the source's buffer
  TWallUs wallUs = 0, dtsWallUs = 0;
  bool key = false;
  int64_t bytes = 0;  // what it holds in memory
};

// The stream's parameters, shared by the ring and its clips.
struct TReplayStream {
  TReplayStream() = default;
  ~TReplayStream();
  TReplayStream(const TReplayStream&) = delete;
  TReplayStream& operator=(const TReplayStream&) = delete;
  AVCodecParameters* parameters = nullptr;
  std::string camera;
};

// A snapshot: what the ring held when it was taken, from a key frame.
class TReplayClip {
 public:
  std::shared_ptr<const TReplayStream> stream;
  std::vector<std::shared_ptr<const TReplayUnit>> units;

  bool Empty() const { return units.empty(); }
  TWallUs StartUs() const;
  TWallUs EndUs() const;  // after the last unit (one usual step)
  int64_t Bytes() const;
  // The clip as a part that the file source plays and export writes.
  static TPartFacts Part(const std::shared_ptr<const TReplayClip>& clip);
};

struct TReplayStats {
  size_t units = 0, keyFrames = 0;
  int64_t bytes = 0;
  TWallUs spanUs = 0;    // from the oldest unit to the newest
  uint64_t dropped = 0;  // units not kept: before a key frame, or in an interval past the memory bound
};

class TReplayRing {
 public:
  // Per unit, besides its bytes: the packet, its buffer reference, our record.
  static constexpr int64_t kUnitOverhead = 256;

  explicit TReplayRing(TReplayLimits limits = {});

  bool Enabled() const { return limits_.seconds > 0 && limits_.memoryBytes > 0; }

  // The stream the units will belong to (its parameters are copied) and the
  // camera's name; a stream other than the one before empties the ring.
  void SetStream(const AVCodecParameters* parameters, const std::string& camera);
  // One whole access unit of the video stream, its time stamps in timeBase;
  // wallUs is when it is to be shown on the wall clock. Before SetStream, or
  // when off: nothing is kept.
  void Push(const AVPacket& packet, int timeBaseNum, int timeBaseDen, TWallUs wallUs);
  std::shared_ptr<const TReplayClip> Snapshot() const;
  TReplayStats Stats() const;
  void Clear();

 private:
  struct TInterval {  // a key frame and the units up to the next one
    std::vector<std::shared_ptr<const TReplayUnit>> units;
    int64_t bytes = 0;
  };
  void Trim();

  const TReplayLimits limits_;
  mutable std::mutex mutex_;
  std::shared_ptr<const TReplayStream> stream_;
  std::deque<TInterval> intervals_;
  int64_t bytes_ = 0;
  uint64_t dropped_ = 0;
};

// Reads a clip as a part (OpenPartReader's for a replay).
std::unique_ptr<TPacketReader> OpenClipReader(const std::shared_ptr<const TReplayClip>& clip,
                                              std::string& error);

}  // namespace npk
