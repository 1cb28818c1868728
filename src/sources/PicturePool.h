// Pictures a worker writes again and again without a fresh allocation each
// time: a picture's pixels go back to the pool when its last holder (the
// slot, the window, a snapshot) lets go of it, on whatever thread that is.
// A buffer is never written while anyone still holds a picture of it.
#pragma once

#include <QImage>
#include <QSize>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace npk {

class TPicturePool : public std::enable_shared_from_this<TPicturePool> {
 public:
  // At most this many free buffers are kept; more are released.
  static constexpr size_t kMaxFree = 4;

  static std::shared_ptr<TPicturePool> Create() { return std::shared_ptr<TPicturePool>(new TPicturePool); }

  // A Format_RGB32 picture of `size` that nobody else holds, its pixels
  // undefined; null when the memory cannot be had. Pictures of another size
  // than the last one asked for are not kept.
  QImage Get(QSize size);

  size_t FreeBuffers() const;

 private:
  struct Lease;
  TPicturePool() = default;
  static void Return(void* lease);

  mutable std::mutex mutex_;
  QSize size_;
  std::vector<std::unique_ptr<uchar[]>> free_;
};

}  // namespace npk
