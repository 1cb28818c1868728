// One wake-up of the owner's thread for any number of hand-overs: the first
// Post after a Clear calls the owner's callback, later ones do nothing until
// the owner clears the flag again (just before it takes what was handed over).
#pragma once

#include <atomic>
#include <functional>
#include <utility>

namespace npk {

class TWakeUp {
 public:
  // `wake` runs on the posting thread (a worker): it must be cheap, must not
  // block and must not call back into what posted (the control binds it to a
  // queued call on the window's thread). Empty: nobody is woken.
  explicit TWakeUp(std::function<void()> wake) : wake_(std::move(wake)) {}

  void Post() {
    if (!pending_.exchange(true, std::memory_order_acq_rel) && wake_) wake_();
  }
  // The owner, before it takes: a hand-over after this posts a new wake-up.
  void Clear() { pending_.store(false, std::memory_order_release); }
  bool Pending() const { return pending_.load(std::memory_order_acquire); }

 private:
  const std::function<void()> wake_;
  std::atomic<bool> pending_{false};
};

}  // namespace npk
