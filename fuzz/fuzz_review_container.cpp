// Feeds arbitrary bytes to the checks a Matroska or MP4 part passes before a
// demuxer sees it, and, as a file, to the part reader behind them: nothing
// may be read outside the bytes, and what a check accepts is read within the
// reader's bounds.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "review/ContainerCheck.h"
#include "review/RecordingPart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const npk::TReadAt read = [&](int64_t at, std::span<uint8_t> out) {
    if (at < 0 || static_cast<size_t>(at) >= size) return size_t{0};
    const size_t n = std::min(out.size(), size - static_cast<size_t>(at));
    std::copy_n(data + at, n, out.begin());
    return n;
  };
  const auto length = static_cast<int64_t>(size);
  for (const npk::TContainerFacts& f : {npk::CheckMatroska(read, length), npk::CheckMp4(read, length)}) {
    if (f.ok && (f.wholeEnd < 0 || f.wholeEnd > length)) std::abort();
    if (!f.ok && f.problem.empty()) std::abort();
  }
  // As a file: the reader behind the checks, every packet.
  static const int fd = memfd_create("part", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  npk::TPartFacts part;
  part.path = "/proc/self/fd/" + std::to_string(fd);
  std::string error;
  auto reader = npk::OpenPartReader(part, {}, error);
  if (!reader) return 0;
  npk::TPacket p;
  for (int k = 0; k < 1000 && reader->Next(p, error) == npk::TReadResult::Packet; ++k) {
    if (p.av->size <= 0) std::abort();
  }
  reader->SeekKey(reader->Facts().startUs + 1000000, error);
  reader->Next(p, error);
  return 0;
}
