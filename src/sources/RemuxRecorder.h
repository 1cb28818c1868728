// Recording an RTSP camera as it arrives: the packets the source received,
// without decoding or copying a picture (each is a new reference to the
// source's buffer), remuxed by libavformat into Matroska (".mkv") or MP4
// (".mp4"), chosen by the file name's extension.
//
// A file is always playable: it starts at a key frame with the stream's
// parameters in its header, its time stamps run from zero without a jump,
// and it is written in pieces of at most a second (Matroska clusters, MP4
// fragments) that reach the kernel as each one closes, so a process that is
// killed or a disk that fills loses at most the piece being written. A clean
// close adds the index (Matroska cues, the MP4 fragments' random-access
// table).
//
// Parts: before a file would pass its size limit, after `segmentminutes` of
// stream, and when the camera's connection ends and a new one opens, the part
// closes cleanly at a key frame and the recording goes on in name-2.mkv, ...
// The guards of every recording (free disk space, "maxfilesize", a file that
// cannot be created or written, one removed while recording) end it with
// their message; the pictures go on.
//
// Every member may be called from any thread: the source's thread hands over
// the streams and packets, the owner's thread stops the recording; a mutex
// keeps them apart. What the owner's thread reads (Recording, Paths) has a
// lock of its own, so a write that a slow disk holds up never holds it. Status goes to the owner as events in its source event
// queue (RecordingStarted, RecordingContinues, RecordingEnded).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "recording/RecordingState.h"
#include "sources/SourceEvents.h"

struct AVCodecParameters;
struct AVPacket;

namespace npk {

enum class TRemuxContainer { None, Matroska, Mp4 };

// By the name's extension, in any case: ".mkv", ".mp4" ("*.mkv" asks for a
// generated name of that kind); None for every other name.
TRemuxContainer RemuxContainerOf(const std::string& filename);

// What the status bar says when an RTSP camera is asked to record into a
// kind that only a JPEG stream can fill (".jpg", ".mjp", ".avi", a generated
// name of those kinds); nullopt for a name it can record.
std::optional<std::string> RtspRecordingRefusal(const std::string& filename);

// Before a part would pass this many bytes it closes and the next begins.
inline constexpr int64_t kRemuxPartLimit = int64_t{1} << 30;

struct TRemuxOptions {
  int64_t partLimit = kRemuxPartLimit;
  int segmentMinutes = 0;  // 0: parts only by size and reconnection
  std::string address;     // the camera's host, for generated names
  int tag = 0;             // copied into every event (the panel)
  // Written into every part with its wall-clock start (the time its first
  // packet is written: Matroska DateUTC, MP4 creation_time, and a "date" tag
  // with the microseconds), so that review places it on the clock.
  std::string camera;
  // The wall clock a part's start is read from; empty: the system's.
  std::function<std::chrono::system_clock::time_point()> wallClock;
};

// One stream of the source as the recorder is to take it.
struct TRemuxStream {
  int index = -1;  // the packets' stream_index
  const AVCodecParameters* parameters = nullptr;
  int timeBaseNum = 1, timeBaseDen = 90000;
};

// Counters for tests and the benchmark; read under the recorder's mutex.
struct TRemuxStats {
  uint64_t videoPackets = 0, audioPackets = 0, droppedBeforeKey = 0;
  int parts = 0;
};

class TRemuxRecorder {
 public:
  // settings: "filename" (".mkv", ".mp4", "*.mkv"), "directory",
  // "mindiskspace", "maxfilesize", "filenamelimit". events must outlive the
  // recorder.
  TRemuxRecorder(TRecordingSettings settings, TRemuxOptions options, TSourceEventQueue& events);
  // The recorder keeps the queue alive: a source's thread that still holds
  // the recorder may post after the owner has gone.
  TRemuxRecorder(TRecordingSettings settings, TRemuxOptions options, std::shared_ptr<TSourceEventQueue> events);
  ~TRemuxRecorder();
  TRemuxRecorder(const TRemuxRecorder&) = delete;
  TRemuxRecorder& operator=(const TRemuxRecorder&) = delete;

  // A connection opened with these streams (the first is the video; their
  // parameters are copied): the next part starts at its first key frame.
  // Streams of other codecs than H.264, H.265, JPEG, MPEG-4 video and AAC,
  // G.711 audio are left out; without a video stream the recording ends. Returns the connection's number,
  // which its packets and its end carry: a source that lost the recorder to another one meanwhile is ignored.
  uint64_t StreamOpened(const std::vector<TRemuxStream>& streams);
  // A packet as received, its time stamps in its stream's time base.
  void Packet(uint64_t connection, const AVPacket& packet);
  // The connection is gone: the part closes cleanly; the next StreamOpened
  // goes on in a new part, saying "Recording continues in PATH".
  void StreamEnded(uint64_t connection);
  // Ends the recording: the part closes cleanly ("Downloaded file PATH").
  // Idempotent; later calls of the others do nothing. Writes: the owner's
  // thread asks with RequestStop and leaves Stop to the reaper.
  void Stop();
  // Recording() is false from now on and no packet is written any more;
  // Stop closes the part. Never waits.
  void RequestStop();

  bool Recording() const;                  // not stopped, not ended by a guard
  std::vector<std::string> Paths() const;  // every part so far, in order
  TRemuxStats Stats() const;

 private:
  class TPart;
  struct TStreamCopy;

  void OpenPart();
  // Writes the trailer and closes the file; false when that failed, after
  // the recording was ended with the failure's message.
  bool ClosePart();
  void End(const std::string& message);
  void Fail(const std::string& message);
  bool SplitDue() const;
  void Post(TSourceEventKind kind, const std::string& text);
  const TStreamCopy* StreamOf(int index) const;

  const TRecordingSettings settings_;
  const TRemuxOptions options_;
  const std::shared_ptr<TSourceEventQueue> eventsOwner_;
  TSourceEventQueue& events_;

  std::atomic<bool> stopRequested_{false};
  mutable std::mutex statusMutex_;  // never held while writing
  bool statusEnded_ = false;
  std::vector<std::string> statusPaths_;

  mutable std::mutex mutex_;
  bool ended_ = false;
  std::vector<TStreamCopy> streams_;  // of the open connection
  uint64_t connection_ = 0;
  std::unique_ptr<TPart> part_;
  bool continues_ = false;  // the next part says "Recording continues in PATH"
  std::string base_;        // the path part 1 was chosen for
  int nextPart_ = 1;
  std::set<std::string> recorded_;
  std::vector<std::string> paths_;
  int64_t largestGop_ = 0;  // bytes of the largest key frame to key frame run seen
  int64_t gopBytes_ = 0;
  int64_t lastGuardMs_ = 0;
  TRemuxStats stats_;
};

}  // namespace npk
