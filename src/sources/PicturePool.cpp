#include "sources/PicturePool.h"

#include <new>

namespace npk {

// What a picture's cleanup needs: the pool (kept alive while any of its
// pictures lives) and the buffer.
struct TPicturePool::Lease {
  std::shared_ptr<TPicturePool> pool;
  std::unique_ptr<uchar[]> pixels;
  QSize size;
};

QImage TPicturePool::Get(QSize size) {
  if (size.isEmpty()) return {};
  const size_t bytesPerLine = static_cast<size_t>(size.width()) * 4;
  std::unique_ptr<uchar[]> pixels;
  {
    const std::lock_guard lock(mutex_);
    if (size != size_) {
      free_.clear();
      size_ = size;
    }
    if (!free_.empty()) {
      pixels = std::move(free_.back());
      free_.pop_back();
    }
  }
  if (!pixels) {
    pixels.reset(new (std::nothrow) uchar[bytesPerLine * static_cast<size_t>(size.height())]);
    if (!pixels) return {};
  }
  uchar* data = pixels.get();
  auto* lease = new Lease{shared_from_this(), std::move(pixels), size};
  QImage image(data, size.width(), size.height(), static_cast<qsizetype>(bytesPerLine), QImage::Format_RGB32,
               &TPicturePool::Return, lease);
  if (image.isNull()) delete lease;  // Qt calls no cleanup for a picture it refused
  return image;
}

void TPicturePool::Return(void* opaque) {
  std::unique_ptr<Lease> lease(static_cast<Lease*>(opaque));
  TPicturePool& pool = *lease->pool;
  {
    const std::lock_guard lock(pool.mutex_);
    if (lease->size == pool.size_ && pool.free_.size() < kMaxFree)
      pool.free_.push_back(std::move(lease->pixels));
  }
  // The lease (and with it perhaps the last reference to the pool) goes here,
  // outside the pool's lock.
}

size_t TPicturePool::FreeBuffers() const {
  const std::lock_guard lock(mutex_);
  return free_.size();
}

}  // namespace npk
