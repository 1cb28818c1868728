// Worker threads that decode and compose cut frames off the window's thread.
// A job carries copies of everything its decode reads (the frame's bytes, the
// plan made from its comment: the target panels with pictures of their sizes, the decode
// settings); each worker owns a frame path of its own over the job's
// pictures and touches nothing else. Finished jobs wait in one queue for the
// owner, which is told once per batch through the done callback.
#pragma once

#include <QImage>
#include <QSize>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/FramePath.h"

namespace npk {

struct TDecodeJob {
  // Set by the owner.
  uint64_t Generation = 0;  // the owner's restart count when it was cut
  std::vector<uint8_t> Bytes;
  TFramePlan Plan;  // from the comment, read on the owner's thread
  TDecodeScale DecodeScale = TDecodeScale::Full;
  uint64_t MaxPixels = 0;
  bool GreyOutput = false;
  // Per planned panel (Plan.Panels[i]): its next picture, Format_RGB32 of
  // the panel's size (null for a panel without area). Handed back with the job.
  std::array<QImage, kSourcePanels> Pictures;
  // Read at cut time, for the owner when the pictures are shown.
  std::string Caption, Comment;

  // Set by the worker.
  bool Decoded = false;  // the planned panels' pictures hold the frame
  QSize ComposedSize;
  std::vector<std::string> Failures, Warnings;
};

class TDecodePool {
 public:
  // threads >= 1 workers; done runs on a worker after it queued a finished
  // job: it must be cheap and must not call back into the pool.
  TDecodePool(int threads, std::function<void()> done);
  // Drops what is queued and joins every worker.
  ~TDecodePool();
  TDecodePool(const TDecodePool&) = delete;
  TDecodePool& operator=(const TDecodePool&) = delete;

  int Threads() const { return static_cast<int>(workers_.size()); }
  void Submit(TDecodeJob job);
  // The owner's thread: every finished job, in the order they finished.
  std::vector<TDecodeJob> TakeDone();
  // Jobs not yet started are handed back undone (a restart drops them).
  std::vector<TDecodeJob> TakeQueued();

  // Tests: while held, no worker starts a job (a slow pool).
  static void HoldWorkersForTest(bool hold);

 private:
  struct TWorker;
  void Run(TWorker& worker);
  void WakeIdle(bool all);  // under mutex_

  std::function<void()> done_;
  std::mutex mutex_;
  std::deque<TDecodeJob> queue_;
  // Idle workers, the last to go idle on top: it is woken first, so a light
  // load keeps a few workers busy with warm caches instead of all of them cold.
  std::vector<TWorker*> idle_;
  // Woken and not yet at the queue: while one is on its way no other is
  // woken; it wakes the next if jobs are still waiting. A burst still fans
  // out over every worker, a trickle stays with few.
  int waking_ = 0;
  std::vector<TDecodeJob> finished_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<TWorker>> workers_;
  std::vector<std::thread> threads_;
};

}  // namespace npk
