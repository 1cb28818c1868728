/*
 * Keeps one tick, the last picture's or the start of the wait, and marks the panel once the stall
 * time has passed since it. Check compares that tick with the caller's clock and returns the wait
 * its timer needs. Separately, Attempt and Picture measure a clean run, which decides when the
 * reason stored by Failed is dropped.
 */
#include "sources/PanelWatch.h"

#include <utility>

#include "net/ReconnectPolicy.h"

namespace npk {

void TPanelWatch::Begin(int64_t nowMs) {
  watching_ = true;
  mark_ = TPanelMark::None;
  // A panel that had a picture keeps counting from it (a reconnection does
  // not make a frozen picture young again); one that never had one waits
  // from now.
  if (!hasTick_ || !hadPicture_) {
    tick_ = nowMs;
    hasTick_ = true;
  }
}

void TPanelWatch::End(bool forgetReason) {
  watching_ = false;
  mark_ = TPanelMark::None;
  if (!forgetReason) return;
  reason_.clear();
  hadPicture_ = false;
  hasTick_ = false;
}

void TPanelWatch::Attempt(int64_t nowMs) {
  attemptMs_ = nowMs;
  attemptPictures_ = 0;
  attemptClean_ = false;
}

bool TPanelWatch::Picture(int64_t nowMs) {
  tick_ = nowMs;
  hasTick_ = true;
  hadPicture_ = true;
  mark_ = TPanelMark::None;
  ++attemptPictures_;
  // Both the count and the time must be reached, so a quick burst of pictures does not clear the
  // reason.
  if (attemptClean_ || attemptPictures_ < ReconnectPolicy::kCleanFrames ||
      nowMs - attemptMs_ < ReconnectPolicy::kCleanMs)
    return false;
  attemptClean_ = true;
  if (reason_.empty()) return false;
  reason_.clear();
  return true;
}

void TPanelWatch::Failed(std::string reason) {
  reason_ = std::move(reason);
  // Left set, it would make Picture return early and keep this reason until another Attempt.
  attemptClean_ = false;
}

int64_t TPanelWatch::Check(int64_t nowMs, int stallTimeS, bool watched) {
  if (!watching_ || !watched || stallTimeS <= 0) {
    // A panel that is merely off screen keeps its mark for when it is watched again.
    if (stallTimeS <= 0 || !watching_) mark_ = TPanelMark::None;
    return -1;
  }
  if (Marked()) return -1;  // stays until the next picture
  if (!hasTick_) {
    tick_ = nowMs;
    hasTick_ = true;
  }
  if (WatchdogDue(tick_, nowMs, stallTimeS)) {
    mark_ = hadPicture_ ? TPanelMark::NoPictureSince : TPanelMark::NoPictureYet;
    return -1;
  }
  return WatchdogRemainingMs(tick_, nowMs, stallTimeS);
}

std::string PanelMarkText(TPanelMark mark, int hour, int minute, int second) {
  switch (mark) {
    case TPanelMark::NoPictureYet:
      return NoPictureYetText(hour, minute, second);
    case TPanelMark::NoPictureSince:
      return NoPictureSinceText(hour, minute, second);
    case TPanelMark::None:
    case TPanelMark::Invalid:
      break;
  }
  return {};
}

}  // namespace npk
