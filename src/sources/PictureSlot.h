// The hand-over of one panel's latest picture from a worker thread to the
// window's thread. A publish replaces a picture the window has not taken yet
// (a slow window drops pictures, it never queues them, so the delay stays
// bounded) and posts at most one wake-up until the window takes.
#pragma once

#include <QImage>
#include <QSize>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/WakeUp.h"

namespace npk {

// What travels with a picture: its caption data and its timing.
struct TPictureInfo {
  uint64_t sequence = 0;                              // set by Publish: 1, 2, ... per slot
  std::chrono::system_clock::time_point wallClock{};  // when it was decoded (the caption's time)
  std::chrono::steady_clock::time_point received{};   // when its last packet arrived
  std::chrono::steady_clock::time_point published{};  // set by Publish
  QSize sourceSize;                                   // the stream's own picture size
};

struct TSlotPicture {
  QImage picture;
  TPictureInfo info;
};

class TPictureSlot {
 public:
  explicit TPictureSlot(std::function<void()> wakeUp = {});
  TPictureSlot(const TPictureSlot&) = delete;
  TPictureSlot& operator=(const TPictureSlot&) = delete;

  // Any thread. Stamps info's sequence and publish time and returns the
  // sequence; an untaken picture is replaced (and counted as overwritten).
  uint64_t Publish(QImage picture, TPictureInfo info);

  // The owner's thread: the latest picture if one came since the last Take.
  // Clears the wake-up first, so that a publish from now on wakes again.
  std::optional<TSlotPicture> Take();

  uint64_t Published() const;    // pictures published so far
  uint64_t Overwritten() const;  // of those, replaced before they were taken
  bool WakeUpPending() const { return wakeUp_.Pending(); }

 private:
  mutable std::mutex mutex_;
  std::optional<TSlotPicture> latest_;
  uint64_t sequence_ = 0;
  uint64_t overwritten_ = 0;
  TWakeUp wakeUp_;
};

}  // namespace npk
