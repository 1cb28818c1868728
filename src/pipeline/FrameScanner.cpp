#include "pipeline/FrameScanner.h"

#include <algorithm>
#include <cstring>

namespace npk {

std::optional<FrameBounds> FindFrame(std::span<const uint8_t> bytes, size_t start) {
  TFrameScan scan = TFrameScan::From(start);
  return FindFrame(bytes, scan);
}

std::optional<FrameBounds> FindFrame(std::span<const uint8_t> bytes, TFrameScan& scan) {
  const size_t n = bytes.size();
  if (scan.from >= n) return std::nullopt;
  const uint8_t* data = bytes.data();
  size_t i = scan.from;
  while (i < n) {
    const void* hit = std::memchr(data + i, 0xFF, n - i);
    if (!hit) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
    // Each test only looks at bytes inside the filled part.
    if (i + 1 < n) {
      const uint8_t next = data[i + 1];
      if (next == 0xD8 && !scan.soi) {
        scan.soi = i;
      } else if (next == 0xDA && i + 3 < n && data[i + 2] == 0x00 && data[i + 3] == 0x0C) {
        scan.sos = true;
      } else if (next == 0xD9 && scan.sos) {
        const FrameBounds frame{scan.soi, i + 1};
        scan = TFrameScan::From(i + 2);
        return frame;
      }
    }
    ++i;
  }
  // The last three bytes may start a marker whose rest has not come yet: they
  // are looked at again. Looking again at a start already taken changes
  // nothing, since only the first start counts.
  scan.from = std::max(scan.from, n > 3 ? n - 3 : size_t{0});
  return std::nullopt;
}

size_t CompactAfter(std::span<uint8_t> buffer, size_t length, size_t end) {
  length = std::min(length, buffer.size());
  if (end >= length || length - end - 1 == 0) return 0;
  const size_t remaining = length - end - 1;
  std::memmove(buffer.data(), buffer.data() + end + 1, remaining);
  return remaining;
}

}  // namespace npk
