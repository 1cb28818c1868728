/*
 * The clock needs no timer: it stores a position, the steady time it was true at and a speed, and
 * works out the current position when asked. A change of play state or speed first moves that
 * anchor to now, then Changed raises the version and wakes the members. Reanchor, Seek and Changed
 * expect mutex_ to be held already; it is not recursive, so they must not lock it again.
 */
#include "review/PlaybackClock.h"

#include <algorithm>
#include <cmath>

namespace npk {

TWallUs TClockState::PositionAt(TSteadyTime now) const {
  // While scrubbing the position stands still even if playing is true.
  if (!playing || scrubbing) return anchorUs;
  const double elapsedUs = std::chrono::duration<double, std::micro>(now - anchorTime).count();
  // Anchored at 10 s, at speed 2, 1.5 s later the position is 13 s.
  return anchorUs + static_cast<TWallUs>(std::llround(elapsedUs * speed));
}

std::chrono::nanoseconds TClockState::Until(TWallUs t, TSteadyTime now) const {
  if (!playing || scrubbing || speed <= 0) return std::chrono::nanoseconds::zero();
  const TWallUs ahead = t - PositionAt(now);
  if (ahead <= 0) return std::chrono::nanoseconds::zero();
  // Rounded up so that a sleeper does not wake just before t: 1 us ahead at 16x is 62.5 ns and
  // becomes 63.
  return std::chrono::nanoseconds(
      static_cast<int64_t>(std::ceil(static_cast<double>(ahead) * 1000.0 / speed)));
}

TPlaybackClock::TPlaybackClock(TWallUs start, bool playing) {
  state_.anchorUs = start;
  state_.anchorTime = std::chrono::steady_clock::now();
  state_.playing = playing;
}

TClockState TPlaybackClock::State() const {
  std::lock_guard lock(mutex_);
  return state_;
}

TWallUs TPlaybackClock::Position() const {
  std::lock_guard lock(mutex_);
  return state_.PositionAt(std::chrono::steady_clock::now());
}

bool TPlaybackClock::Playing() const {
  std::lock_guard lock(mutex_);
  return state_.playing;
}

double TPlaybackClock::Speed() const {
  std::lock_guard lock(mutex_);
  return state_.speed;
}

void TPlaybackClock::Reanchor(TSteadyTime now) {
  // Must come before anchorTime is overwritten, and before the caller changes playing or speed, as
  // PositionAt uses the old values.
  state_.anchorUs = state_.PositionAt(now);
  state_.anchorTime = now;
}

void TPlaybackClock::Changed() {
  ++state_.version;
  for (auto& [id, m] : members_)
    if (m.changed) m.changed();
}

void TPlaybackClock::Play() {
  std::lock_guard lock(mutex_);
  if (state_.playing) return;
  // While paused this moves only the anchor's time, so the length of the pause is not counted as
  // played.
  Reanchor(std::chrono::steady_clock::now());
  state_.playing = true;
  // Played again after the end: the members will say whether they still are.
  for (auto& [id, m] : members_) m.atEnd = false;
  Changed();
}

void TPlaybackClock::Pause() {
  std::lock_guard lock(mutex_);
  if (!state_.playing) return;
  Reanchor(std::chrono::steady_clock::now());
  state_.playing = false;
  Changed();
}

void TPlaybackClock::Seek(TWallUs t, TSeekMode mode) {
  state_.anchorUs = t;
  state_.anchorTime = std::chrono::steady_clock::now();
  state_.mode = mode;
  // playing is left alone, so after a drag the exact seek lets the clock run on.
  state_.scrubbing = mode == TSeekMode::KeyFrame;
  ++state_.seekGeneration;
  for (auto& [id, m] : members_) m.atEnd = false;
  Changed();
}

void TPlaybackClock::SeekTo(TWallUs t) {
  std::lock_guard lock(mutex_);
  Seek(t, TSeekMode::Exact);
}

void TPlaybackClock::Scrub(TWallUs t) {
  std::lock_guard lock(mutex_);
  Seek(t, TSeekMode::KeyFrame);
}

void TPlaybackClock::Jump(TWallUs deltaUs) {
  std::lock_guard lock(mutex_);
  Seek(state_.PositionAt(std::chrono::steady_clock::now()) + deltaUs, TSeekMode::Exact);
}

void TPlaybackClock::PauseAt(TWallUs t) {
  std::lock_guard lock(mutex_);
  // Set before Seek, so the members are woken once with both changes in place.
  state_.playing = false;
  Seek(t, TSeekMode::Exact);
}

void TPlaybackClock::SetSpeed(double speed) {
  // Written this way round it refuses NaN too.
  if (!(speed > 0)) return;
  std::lock_guard lock(mutex_);
  const double clamped = std::clamp(speed, kMinSpeed, kMaxSpeed);
  // At 16x, Faster asks for 32, is clamped to 16 and wakes nobody.
  if (clamped == state_.speed) return;
  Reanchor(std::chrono::steady_clock::now());
  state_.speed = clamped;
  Changed();
}

void TPlaybackClock::Faster() {
  SetSpeed(Speed() * 2);
}

void TPlaybackClock::Slower() {
  SetSpeed(Speed() / 2);
}

int TPlaybackClock::Join(std::function<void()> changed) {
  std::lock_guard lock(mutex_);
  const int id = nextMember_++;
  members_[id].changed = std::move(changed);
  return id;
}

void TPlaybackClock::Leave(int member) {
  std::lock_guard lock(mutex_);
  members_.erase(member);
}

void TPlaybackClock::SetAtEnd(int member, bool atEnd, TWallUs endUs) {
  std::lock_guard lock(mutex_);
  const auto it = members_.find(member);
  if (it == members_.end() || (it->second.atEnd == atEnd && it->second.endUs == endUs)) return;
  it->second.atEnd = atEnd;
  it->second.endUs = endUs;
  if (!atEnd || !state_.playing) return;
  TWallUs last = endUs;
  for (const auto& [id, m] : members_) {
    // One member with something left to show keeps the clock running.
    if (!m.atEnd) return;
    last = std::max(last, m.endUs);
  }
  // Every recording has ended: the clock stops at the last picture.
  const TSteadyTime now = std::chrono::steady_clock::now();
  // The clock may have run past the last picture before the report came: with ends at 90 s and 100
  // s and a position of 100.2 s, it stops at 100 s.
  state_.anchorUs = std::min(state_.PositionAt(now), last);
  state_.anchorTime = now;
  state_.playing = false;
  Changed();
}

}  // namespace npk
