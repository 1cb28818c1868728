#include "sources/PictureSlot.h"

#include <utility>

namespace npk {

TPictureSlot::TPictureSlot(std::function<void()> wakeUp) : wakeUp_(std::move(wakeUp)) {}

uint64_t TPictureSlot::Publish(QImage picture, TPictureInfo info) {
  uint64_t sequence = 0;
  {
    const std::lock_guard lock(mutex_);
    sequence = ++sequence_;
    info.sequence = sequence;
    info.published = std::chrono::steady_clock::now();
    if (latest_) ++overwritten_;
    // The replaced picture is released under the lock; that is a reference
    // count, never a copy of pixels.
    latest_ = TSlotPicture{std::move(picture), info};
  }
  wakeUp_.Post();
  return sequence;
}

std::optional<TSlotPicture> TPictureSlot::Take() {
  wakeUp_.Clear();
  const std::lock_guard lock(mutex_);
  std::optional<TSlotPicture> taken = std::move(latest_);
  latest_.reset();
  return taken;
}

uint64_t TPictureSlot::Published() const {
  const std::lock_guard lock(mutex_);
  return sequence_;
}

uint64_t TPictureSlot::Overwritten() const {
  const std::lock_guard lock(mutex_);
  return overwritten_;
}

}  // namespace npk
