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

std::string FrameComment(std::span<const uint8_t> frame) {
  const uint8_t* f = frame.data();
  const size_t n = frame.size();
  std::string text;
  if (n < 2 || f[0] != 0xFF || f[1] != 0xD8) return text;
  size_t i = 2;
  bool inScan = false;
  for (;;) {
    // To the next marker's code. Between segments the decoder skips stray
    // bytes up to an FF; inside a scan, FF 00 is data and RSTn goes with it.
    for (;;) {
      const void* hit = i < n ? std::memchr(f + i, 0xFF, n - i) : nullptr;
      if (!hit) return text;
      i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - f);
      while (i < n && f[i] == 0xFF) ++i;
      if (i >= n) return text;
      const uint8_t code = f[i];
      if (code != 0x00 && !(inScan && code >= 0xD0 && code <= 0xD7)) break;
      ++i;
    }
    const uint8_t code = f[i++];
    if (code == 0xD9 || code == 0xD8) return text;  // the end, or a second start the decoder refuses
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;  // no length
    if (n - i < 2) return text;
    const size_t length = size_t{f[i]} << 8 | f[i + 1];
    if (length < 2 || length > n - i) return text;  // the decode fails here
    if (code == 0xFE && length > 2) {
      const char* c = reinterpret_cast<const char*>(f + i + 2);
      text.assign(c, strnlen(c, length - 2));
    }
    if (code == 0xDA) inScan = true;
    i += length;
  }
}

int64_t FramePixels(std::span<const uint8_t> frame) {
  const uint8_t* f = frame.data();
  const size_t n = frame.size();
  if (n < 2 || f[0] != 0xFF || f[1] != 0xD8) return 0;
  size_t i = 2;
  while (i + 1 < n) {
    if (f[i] != 0xFF) return 0;  // segments follow each other before the scan
    const uint8_t code = f[i + 1];
    ++i;
    if (code == 0xFF) continue;  // fill
    ++i;
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;  // no length
    if (code == 0xD8 || code == 0xD9 || code == 0xDA) return 0;    // no frame header before the scan
    if (n - i < 2) return 0;
    const size_t length = size_t{f[i]} << 8 | f[i + 1];
    if (length < 2 || length > n - i) return 0;
    const bool frameHeader = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    if (frameHeader) {
      if (length < 7) return 0;
      const int64_t height = int64_t{f[i + 3]} << 8 | f[i + 4];
      const int64_t width = int64_t{f[i + 5]} << 8 | f[i + 6];
      return width * height;
    }
    i += length;
  }
  return 0;
}

size_t CompactAfter(std::span<uint8_t> buffer, size_t length, size_t end) {
  length = std::min(length, buffer.size());
  if (end >= length || length - end - 1 == 0) return 0;
  const size_t remaining = length - end - 1;
  std::memmove(buffer.data(), buffer.data() + end + 1, remaining);
  return remaining;
}

}  // namespace npk
