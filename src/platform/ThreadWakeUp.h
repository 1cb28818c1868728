// A wake-up of the owner's event loop from any thread: an eventfd that a
// QSocketNotifier of the owner's thread watches. Post() is one write(2), so a
// worker never calls into Qt's event queue (whose futex locks the thread
// sanitizer cannot see); the owner's callback runs on its own thread, once
// for any number of posts since the last run.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace npk {

class TThreadWakeUp final : public QObject {
 public:
  // Made on the owner's thread; onWake runs there.
  explicit TThreadWakeUp(std::function<void()> onWake);
  // The owner's thread, once no thread posts any more.
  ~TThreadWakeUp() override;
  TThreadWakeUp(const TThreadWakeUp&) = delete;
  TThreadWakeUp& operator=(const TThreadWakeUp&) = delete;

  // Any thread; never blocks.
  void Post();
  // A post that stays safe to call after this object is gone (it then wakes
  // nobody): for threads that may outlive their owner's wake-up, such as a
  // stopped source that the reaper has not joined yet.
  std::function<void()> Poster() const;

 private:
  void Activated();

  struct TEventFd;
  std::shared_ptr<TEventFd> fd_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> onWake_;
};

}  // namespace npk
