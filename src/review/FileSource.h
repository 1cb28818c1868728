// A recording played into a panel: a thread of its own reads one camera's
// parts (files, or an instant replay's clip) in time order, decodes them and
// publishes each picture, converted once to the size the panel wants, to its
// picture slot, with the picture's recorded wall-clock time (the caption's
// time). It plays by a clock (TPlaybackClock) that it may share with other
// file sources, which then play in step: each shows what its recording holds
// at the clock's time, or says "No recording at 03:12:07" and joins when its
// recording begins.
//
// Transport (play, pause, seek, scrub, step, speed, +/-10 s) may be asked for
// from any thread and returns at once; the thread acts on it. A seek decodes
// from the key frame at or before the time and shows the picture at it;
// scrubbing shows the key frame at or before each time, at once, at the
// panel's size. The state is readable at any time (Status()).
//
// Events (TSourceEventQueue): Opened (codec and size, at the first picture
// and when they change), Notice ("No recording at ...", "recording cut at
// ...", "cannot play PATH: ..."; empty text when it no longer holds), Error
// (a recording that cannot be played at all: the thread ends), Ended (the
// thread has ended). Nothing here writes to a recording.
#pragma once

#include <QSize>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "review/PlaybackClock.h"
#include "review/RecordingPart.h"
#include "sources/PictureSlot.h"
#include "sources/SourceEvents.h"

namespace npk {

enum class TPlayState {
  Invalid,
  Opening,      // nothing shown yet
  Playing,      // the clock runs and this recording has pictures at it
  Paused,       // the clock stands
  NoRecording,  // the clock is where this camera recorded nothing
  AtEnd,        // past the last picture of the last part
  Failed,       // the recording cannot be played (Error was posted)
  Stopped,      // the thread has ended
};
// "opening", "playing", "paused", "no recording", "ended", "failed", "stopped".
const char* PlayStateName(TPlayState state);

struct TFileSourceConfig {
  // One camera's parts, in any order: a file, what the index lists, a replay.
  // A part whose times are not known (a file given by its path alone) is
  // read first.
  std::vector<TPartFacts> parts;
  int tag = 0;  // copied into every event
  int64_t maxPixels = 16777216;
  int decodeThreads = 0;  // 0: as many as fit the picture (up to four)
  // Where its own clock starts (a shared clock is where it is): none, at the
  // first picture.
  std::optional<TWallUs> startUs;
  bool play = true;  // its own clock starts playing
};

struct TFileSourceStatus {
  TPlayState state = TPlayState::Opening;
  TWallUs positionUs = 0;  // the recorded time of the picture shown; 0 before the first
  std::string notice;      // as the last Notice event said
  std::string codec;
  QSize size;                       // the recording's own picture size
  std::string path;                 // the part shown
  TWallUs firstUs = 0, lastUs = 0;  // the recording: its first picture, the end of its last
  uint64_t framesShown = 0, framesDecoded = 0;
  double speed = 1;
  bool playing = false;  // the clock's
};

class TFileSource {
 public:
  // slot and events must outlive the source (its destructor joins the
  // thread). clock: shared with the sources that play in step with this one;
  // null: a clock of its own.
  TFileSource(TFileSourceConfig config, TPictureSlot& slot, TSourceEventQueue& events,
              std::shared_ptr<TPlaybackClock> clock = nullptr);
  ~TFileSource();
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;

  void Start();  // once
  void Stop();   // ends the thread and joins it; idempotent
  void RequestStop();
  bool Finished() const { return finished_.load(std::memory_order_acquire); }

  // The size pictures are converted to (empty: the recording's own).
  void SetWantedSize(QSize size);
  QSize WantedSize() const;

  // Transport, from any thread; a shared clock moves every source on it.
  void Play() { clock_->Play(); }
  void Pause() { clock_->Pause(); }
  void SeekTo(TWallUs t) { clock_->SeekTo(t); }
  void Scrub(TWallUs t) { clock_->Scrub(t); }  // SeekTo on release
  void Jump(TWallUs deltaUs) { clock_->Jump(deltaUs); }
  void SetSpeed(double speed) { clock_->SetSpeed(speed); }
  // One picture forward (+1) or back (-1) of this recording, paused there.
  void Step(int direction);

  TPlaybackClock& Clock() { return *clock_; }
  const std::shared_ptr<TPlaybackClock>& SharedClock() const { return clock_; }
  TFileSourceStatus Status() const;

 private:
  class TRun;
  friend class TRun;
  void Run();

  const TFileSourceConfig config_;
  TPictureSlot& slot_;
  TSourceEventQueue& events_;
  const bool ownClock_;
  const std::shared_ptr<TPlaybackClock> clock_;
  int member_ = 0;
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{true};
  std::atomic<uint64_t> wantedSize_{0};

  // The thread's wake-up: what changed since it last looked.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool clockChanged_ = false;
  bool sizeChanged_ = false;
  std::deque<int> steps_;
  TFileSourceStatus status_;
};

}  // namespace npk
