#include "sources/SourceReaper.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace npk {

namespace {

class TReaper {
 public:
  ~TReaper() {
    // At exit: what was handed over still runs (threads are joined, parts
    // are closed), then the thread ends.
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void Add(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      ++added_;
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_all();
  }

  void Drain() {
    std::unique_lock lock(mutex_);
    const uint64_t target = added_;
    done_.wait(lock, [&] { return finished_ >= target; });
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, nothing left
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // The job reports its own failures; nothing may end this thread.
      }
      job = nullptr;  // what it held goes here, not under the lock
      lock.lock();
      ++finished_;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<std::function<void()>> jobs_;
  uint64_t added_ = 0, finished_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

TReaper& Reaper() {
  static TReaper reaper;
  return reaper;
}

}  // namespace

void Reap(std::function<void()> job) {
  if (job) Reaper().Add(std::move(job));
}

void DrainReaper() {
  Reaper().Drain();
}

}  // namespace npk
