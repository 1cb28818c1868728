// Feeds arbitrary bytes to the MP4 sample-table walk as a whole file, read
// through the same callback a file gives it: nothing may be read outside the
// bytes, and what it reports must lie within them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "recording/Mp4Bounds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const npk::TMp4Bounds b = npk::CheckMp4Bounds(size, [&](uint64_t at, std::span<uint8_t> out) {
    if (at > size) std::abort();  // the walk asks only for bytes the file has
    const size_t n = std::min<size_t>(out.size(), size - static_cast<size_t>(at));
    std::memcpy(out.data(), data + at, n);
    return n;
  });
  if (b.readableEnd > size) std::abort();
  if (b.problem == npk::TMp4Bounds::TProblem::None && b.samples > npk::TMp4Limits{}.maxSamples) std::abort();
  if (b.problem == npk::TMp4Bounds::TProblem::TableLargerThanFile && b.box.size() != 4) std::abort();
  return 0;
}
