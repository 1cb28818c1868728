// Wakes the owner's event loop from any thread through an eventfd that the
// owner's loop watches: no Qt object is touched off the owner's thread, and
// the wake-up is a plain write, cheap and never blocking.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace npk {

class TThreadWake {
 public:
  // On the owner's thread; onWake runs there, once per batch of Posts.
  explicit TThreadWake(std::function<void()> onWake);
  ~TThreadWake();
  TThreadWake(const TThreadWake&) = delete;
  TThreadWake& operator=(const TThreadWake&) = delete;

  // Any thread.
  void Post();
  // False when no eventfd could be had (Post then does nothing).
  bool Ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> onWake_;
};

}  // namespace npk
