#include "pipeline/DecodePool.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <utility>

#include "pipeline/mwajpeg.h"

namespace npk {

namespace {

// The test hold: every pool's workers wait while it is set.
std::atomic<bool> gHeld{false};
std::mutex gPoolsMutex;
std::set<TDecodePool*>& Pools() {
  static std::set<TDecodePool*> pools;
  return pools;
}

}  // namespace

// A worker's own frame path over the pictures of the job in hand: what the
// window's thread would do with the frame, into copies.
struct TDecodePool::TWorker final : IPanelTargets, IFramePathSink {
  TWorker() : path(state, *this, *this) {}

  void Decode(TDecodeJob& job) {
    job_ = &job;
    state.DecodeScale = job.DecodeScale;
    path.Decoder().MaxPixels = job.MaxPixels;
    path.Decoder().GrayScaleOutput = job.GreyOutput;
    const std::optional<QSize> size = path.ComposePlanned(job.Bytes, job.Plan);
    job.Decoded = size.has_value();
    job.ComposedSize = size.value_or(QSize());
    job_ = nullptr;
  }

  int IndexOf(int panel) const {
    for (int i = 0; i < job_->Plan.PanelCount; ++i)
      if (job_->Plan.Panels[static_cast<size_t>(i)] == panel) return i;
    return -1;
  }

  // IPanelTargets: only the planned panels have pictures.
  QImage& NextPicture(int panel) override {
    const int i = IndexOf(panel);
    if (i < 0) {
      none = QImage();
      return none;
    }
    return job_->Pictures[static_cast<size_t>(i)];
  }
  QSize PanelSize(int panel) const override {
    const int i = IndexOf(panel);
    return i < 0 ? QSize() : job_->Pictures[static_cast<size_t>(i)].size();
  }
  QImage& StripPicture() override { return strip; }

  // IFramePathSink: a planned decode tells only its failures and warnings.
  void ShowInPanel(int, const TPanelPicture&) override {}
  void FrameCut(bool) override {}
  void FrameProcessed(std::span<const uint8_t>, const std::string&) override {}
  bool AlarmStripVisible(int) override { return false; }
  void AddPanelAlarmLine(int, std::string, int) override {}
  void MergePanelAlarmLines(int) override {}
  void DecodeFailed(const std::string& what) override { job_->Failures.push_back(what); }
  void DecodeWarning(const std::string& message) override { job_->Warnings.push_back(message); }

  // The pictures first: the frame path's compositor lets go of strip when it goes.
  QImage strip, none;
  TFramePathState state;
  TFramePath path;
  TDecodeJob* job_ = nullptr;
  // Its own wake-up, under the pool's mutex.
  std::condition_variable wake;
  bool woken = false;
};

TDecodePool::TDecodePool(int threads, std::function<void()> done) : done_(std::move(done)) {
  {
    std::lock_guard lock(gPoolsMutex);
    Pools().insert(this);
  }
  const int n = std::max(threads, 1);
  for (int i = 0; i < n; ++i) workers_.push_back(std::make_unique<TWorker>());
  for (int i = 0; i < n; ++i) threads_.emplace_back([this, i] { Run(*workers_[static_cast<size_t>(i)]); });
}

TDecodePool::~TDecodePool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    WakeIdle(true);
  }
  for (std::thread& t : threads_) t.join();
  std::lock_guard lock(gPoolsMutex);
  Pools().erase(this);
}

void TDecodePool::Submit(TDecodeJob job) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(job));
  if (waking_ == 0) WakeIdle(false);
}

void TDecodePool::WakeIdle(bool all) {
  while (!idle_.empty()) {
    TWorker* w = idle_.back();
    idle_.pop_back();
    w->woken = true;
    ++waking_;
    w->wake.notify_one();
    if (!all) return;
  }
}

std::vector<TDecodeJob> TDecodePool::TakeDone() {
  std::lock_guard lock(mutex_);
  return std::exchange(finished_, {});
}

std::vector<TDecodeJob> TDecodePool::TakeQueued() {
  std::lock_guard lock(mutex_);
  std::vector<TDecodeJob> undone(std::make_move_iterator(queue_.begin()),
                                 std::make_move_iterator(queue_.end()));
  queue_.clear();
  return undone;
}

void TDecodePool::HoldWorkersForTest(bool hold) {
  gHeld.store(hold);
  if (hold) return;
  std::lock_guard lock(gPoolsMutex);
  for (TDecodePool* pool : Pools()) {
    std::lock_guard poolLock(pool->mutex_);
    pool->WakeIdle(true);
  }
}

void TDecodePool::Run(TWorker& worker) {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!stopping_ && (queue_.empty() || gHeld.load())) {
      idle_.push_back(&worker);
      worker.wake.wait(lock, [&] { return worker.woken; });
      worker.woken = false;
      --waking_;
    }
    if (stopping_) return;
    TDecodeJob job = std::move(queue_.front());
    queue_.pop_front();
    if (!queue_.empty() && waking_ == 0) WakeIdle(false);
    lock.unlock();
    // The frame path reports every failure through its sink; nothing else
    // may leave a worker, not even a failure to hand the job back (its
    // panel then waits for a picture that never comes, and the owner's
    // restart drops it).
    try {
      try {
        worker.Decode(job);
      } catch (const std::exception& e) {
        job.Decoded = false;
        job.Failures.push_back(e.what());
      }
      lock.lock();
      finished_.push_back(std::move(job));
      lock.unlock();
      if (done_) done_();
    } catch (...) {
      if (lock.owns_lock()) lock.unlock();
    }
    lock.lock();
  }
}

}  // namespace npk
