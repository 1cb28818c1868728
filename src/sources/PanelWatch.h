// One panel's liveness, the same for every kind of source: when its last
// picture came, whether it is marked frozen ("No picture since hh:mm:ss", or
// "No picture yet (trying since hh:mm:ss)" before its first), when the next
// mark is due, and why its last attempt failed, kept until an attempt has run
// clean (the reconnect policy's ReconnectPolicy::kCleanFrames pictures over
// ReconnectPolicy::kCleanMs). Pure: the caller brings the clock and arms one
// timer for the next deadline.
#pragma once

#include <cstdint>
#include <string>

namespace npk {

enum class TPanelMark { Invalid, None, NoPictureYet, NoPictureSince };

class TPanelWatch {
 public:
  // The panel waits for pictures from now (a source starts): its
  // "trying since" counts from here unless a picture came before.
  void Begin(int64_t nowMs);
  // Nothing to watch (no source, or stopped by the user): no mark; the reason
  // goes with forgetReason (another camera), else it stays.
  void End(bool forgetReason);
  // An attempt begins (a connection, an open): its clean run counts from here.
  void Attempt(int64_t nowMs);
  // A picture was shown. True when the reason has just gone: this attempt has
  // now run clean.
  bool Picture(int64_t nowMs);
  // The attempt failed; the reason stays until an attempt runs clean.
  void Failed(std::string reason);

  // The panel's mark at nowMs for a stall time of stallTimeS (0: never
  // marked); watched: the panel is on screen. Returns the milliseconds until
  // the mark is next due to change, -1 for never.
  int64_t Check(int64_t nowMs, int stallTimeS, bool watched);

  TPanelMark Mark() const { return mark_; }
  bool Marked() const { return mark_ == TPanelMark::NoPictureYet || mark_ == TPanelMark::NoPictureSince; }
  // The tick the mark's time is of: the last picture, or the start of the wait.
  int64_t MarkTick() const { return tick_; }
  bool HadPicture() const { return hadPicture_; }
  bool Watching() const { return watching_; }
  const std::string& Reason() const { return reason_; }

 private:
  bool watching_ = false;
  bool hadPicture_ = false;
  bool hasTick_ = false;
  int64_t tick_ = 0;  // the last picture, or the start of the wait
  TPanelMark mark_ = TPanelMark::None;
  std::string reason_;
  int64_t attemptMs_ = 0;
  int64_t attemptPictures_ = 0;
  bool attemptClean_ = false;
};

// The mark's text for the wall-clock time hh:mm:ss of its tick; empty for none.
std::string PanelMarkText(TPanelMark mark, int hour, int minute, int second);

}  // namespace npk
