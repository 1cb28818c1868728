// Drives the frame scanner as the frame loop does: chunks appended to a fixed
// buffer, every complete frame cut out, one compaction per tick. A second scan
// goes on where the last tick's stopped, as the frame loop's does, and must
// cut the same frames as the scan from the start; each frame's comment and
// size are read from its markers as the decode workers' dispatch reads them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pipeline/FrameScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = 1 + data[0] % 64;
  ++data;
  --size;
  std::vector<uint8_t> buffer(4096);
  size_t length = 0;
  npk::TFrameScan scan;
  std::vector<size_t> ends, resumedEnds;
  for (size_t offset = 0; offset < size; offset += chunk) {
    const size_t n = std::min(chunk, size - offset);
    if (length + n > buffer.size()) {
      length = 0;  // a full buffer drops everything, as a restart does
      scan = npk::TFrameScan{};
    }
    std::memcpy(buffer.data() + length, data + offset, n);
    length += n;
    const std::span<const uint8_t> filled(buffer.data(), length);
    size_t start = 0;
    bool consumed = false;
    size_t end = 0;
    ends.clear();
    resumedEnds.clear();
    while (const auto f = npk::FindFrame(filled, scan)) resumedEnds.push_back(f->end);
    while (const auto f = npk::FindFrame(filled, start)) {
      ends.push_back(f->end);
      if (f->soi) {
        const auto frame = filled.subspan(*f->soi, f->end - *f->soi + 1);
        if (npk::FramePixels(frame) > int64_t{65535} * 65535) std::abort();
        if (npk::FrameComment(frame).size() > frame.size()) std::abort();
      }
      if (f->end >= length || f->end == 0 || buffer[f->end] != 0xD9 || buffer[f->end - 1] != 0xFF)
        std::abort();
      if (f->soi && (*f->soi < start || *f->soi + 1 >= f->end || buffer[*f->soi] != 0xFF ||
                     buffer[*f->soi + 1] != 0xD8))
        std::abort();
      if (consumed && f->end <= end) std::abort();
      consumed = true;
      end = f->end;
      start = f->end;
    }
    if (resumedEnds != ends) std::abort();
    if (consumed) {
      const size_t remaining = npk::CompactAfter(buffer, length, end);
      if (remaining != length - end - 1) std::abort();
      length = remaining;
      // The scan's positions move with the bytes, as the frame path moves them.
      scan.from -= end + 1;
      if (scan.soi) *scan.soi -= end + 1;
    }
  }
  return 0;
}
