/*
 * Reads, writes and seeks share one position, which stays between 0 and the buffer's size.
 */
#include "platform/Stream.h"

#include <algorithm>
#include <cstring>

namespace npk {

size_t TMemoryStream::Read(void* buffer, size_t count) {
  const size_t n = pos_ < data_.size() ? std::min(count, data_.size() - pos_) : 0;
  if (n > 0) std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  // Bytes inside the data are overwritten: 4 bytes written at position 8 of 10 grow the buffer to
  // 12.
  if (pos_ + count > data_.size()) data_.resize(pos_ + count);
  std::memcpy(data_.data() + pos_, buffer, count);
  pos_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = 0;
  if (origin == SeekOrigin::Current) base = static_cast<int64_t>(pos_);
  if (origin == SeekOrigin::End) base = static_cast<int64_t>(data_.size());
  // With 10 bytes, -3 from End gives 7 and +5 from End stays at 10.
  pos_ = static_cast<size_t>(std::clamp<int64_t>(base + offset, 0, static_cast<int64_t>(data_.size())));
  return static_cast<int64_t>(pos_);
}

}  // namespace npk
