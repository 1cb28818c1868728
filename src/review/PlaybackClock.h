// The clock that recordings play by: a recorded wall-clock position that runs
// at a speed (1/4x ... 16x) while playing. Several file sources may share one
// and so play in step: each shows the picture its recording has at the
// clock's time. Seeks and scrubbing are the clock's too, so a seek moves every
// source of it. Thread-safe; a member is told of every change by a callback
// that runs under the clock's lock (it must only wake its thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "review/WallTime.h"

namespace npk {

enum class TSeekMode {
  Invalid,
  Exact,     // the picture at the time: decoded from the key frame before it
  KeyFrame,  // scrubbing: the key frame at or before the time, at once
};

using TSteadyTime = std::chrono::steady_clock::time_point;

struct TClockState {
  uint64_t version = 0;         // moves on with every change
  uint64_t seekGeneration = 0;  // moves on with every seek or scrub
  TSeekMode mode = TSeekMode::Exact;
  bool playing = false;
  bool scrubbing = false;
  double speed = 1;
  TWallUs anchorUs = 0;  // the position at anchorTime
  TSteadyTime anchorTime{};

  TWallUs PositionAt(TSteadyTime now) const;
  // How long until the position reaches t at this speed (zero when it has,
  // or it does not move).
  std::chrono::nanoseconds Until(TWallUs t, TSteadyTime now) const;
};

class TPlaybackClock {
 public:
  static constexpr double kMinSpeed = 0.25, kMaxSpeed = 16;

  explicit TPlaybackClock(TWallUs start = 0, bool playing = false);

  TClockState State() const;
  TWallUs Position() const;
  bool Playing() const;
  double Speed() const;

  void Play();
  void Pause();
  // Exact: every member shows the picture at t (a scrub ends here).
  void SeekTo(TWallUs t);
  // While dragging: every member shows its key frame at or before t.
  void Scrub(TWallUs t);
  // From the position now, e.g. +/-10 s.
  void Jump(TWallUs deltaUs);
  // Pauses and shows the picture at t (a step).
  void PauseAt(TWallUs t);
  // 1/4x ... 16x (clamped); Faster and Slower double and halve it.
  void SetSpeed(double speed);
  void Faster();
  void Slower();

  // Members: changed() is called under the clock's lock at every change.
  int Join(std::function<void()> changed);
  void Leave(int member);
  // A member has nothing more to show after endUs (or again has, atEnd
  // false). When every member is at its end the clock pauses at the last one.
  void SetAtEnd(int member, bool atEnd, TWallUs endUs);

 private:
  struct TMember {
    std::function<void()> changed;
    bool atEnd = false;
    TWallUs endUs = 0;
  };
  void Reanchor(TSteadyTime now);
  void Changed();
  void Seek(TWallUs t, TSeekMode mode);

  mutable std::mutex mutex_;
  TClockState state_;
  std::map<int, TMember> members_;
  int nextMember_ = 1;
};

}  // namespace npk
