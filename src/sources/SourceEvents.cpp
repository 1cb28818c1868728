/*
 * Producers append under the mutex and then signal the wake-up; the owner clears the signal and
 * takes the whole backlog in one batch.
 */
#include "sources/SourceEvents.h"

#include <utility>

namespace npk {

TSourceEventQueue::TSourceEventQueue(std::function<void()> wakeUp) : wakeUp_(std::move(wakeUp)) {}

void TSourceEventQueue::Post(TSourceEvent event) {
  {
    const std::lock_guard lock(mutex_);
    if (events_.size() >= kCapacity) {
      events_.pop_front();
      ++dropped_;
    }
    events_.push_back(std::move(event));
  }
  wakeUp_.Post();
}

std::vector<TSourceEvent> TSourceEventQueue::TakeAll() {
  // Cleared before the take: an event posted after this line signals again, so none is left
  // waiting without a wake-up.
  wakeUp_.Clear();
  const std::lock_guard lock(mutex_);
  std::vector<TSourceEvent> taken(std::make_move_iterator(events_.begin()),
                                  std::make_move_iterator(events_.end()));
  events_.clear();
  return taken;
}

uint64_t TSourceEventQueue::Dropped() const {
  const std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace npk
