// Byte streams: the stand-in for the form library's stream classes. A decoder
// reads a frame from a memory stream; recordings write to file streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace npk {

enum class SeekOrigin { Begin, Current, End };

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes count bytes; returns how many were written.
  virtual size_t Write(const void* buffer, size_t count) = 0;
  // Moves the position; returns the new position. Positions are clamped to
  // 0 .. Size() for memory streams.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual int64_t Size() const = 0;
  int64_t Position() { return Seek(0, SeekOrigin::Current); }
};

// A growable byte buffer with a position. Reusable: Clear() keeps capacity.
class TMemoryStream final : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::span<const uint8_t> bytes) : data_(bytes.begin(), bytes.end()) {}

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }

  void Clear() {
    data_.clear();
    pos_ = 0;
  }
  // Replaces the contents with bytes and seeks to 0.
  void Assign(std::span<const uint8_t> bytes) {
    data_.assign(bytes.begin(), bytes.end());
    pos_ = 0;
  }
  std::span<const uint8_t> Bytes() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
};

}  // namespace npk
