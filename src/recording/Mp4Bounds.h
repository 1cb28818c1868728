// What an MP4 file's sample tables declare, against what the file can hold,
// before a reader builds its index from them: a reader allocates an index
// entry per declared sample (libavformat about 32 bytes each), so a file of a
// kilobyte whose tables declare 80 million samples would take gigabytes.
// Walks the box headers (moov, trak, mdia, minf, stbl, moof, traf, mfra, ...)
// and reads only the fields that count: stsz, stz2, stts, stsc, stco, co64,
// stss, stps, ctts, elst, sbgp, dref, trun, tfra, saiz, saio. Pure: the bytes
// come through a read callback, from a file or from memory.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace npk {

// Reads up to out.size() bytes at offset; how many it read (fewer at the end).
using TReadAt = std::function<size_t(uint64_t offset, std::span<uint8_t> out)>;

struct TMp4Limits {
  // Samples all tracks together may declare: about 128 MiB of a reader's
  // index, a day of video at 50 pictures a second.
  uint64_t maxSamples = uint64_t{1} << 22;
  // Boxes walked at most (the rest is not looked at).
  uint64_t maxBoxes = uint64_t{1} << 22;
};

struct TMp4Bounds {
  enum class TProblem { None, TableLargerThanFile, TooManySamples };
  TProblem problem = TProblem::None;
  std::string box;       // the box that declared too much ("stsz")
  uint64_t samples = 0;  // samples the tables declare, every track
  // Where a reader should take the file to end: the start of a top-level box
  // with tables that the end of the file cuts (a crash while it was written),
  // else the file's size.
  uint64_t readableEnd = 0;
};

TMp4Bounds CheckMp4Bounds(uint64_t fileSize, const TReadAt& read, const TMp4Limits& limits = {});

}  // namespace npk
