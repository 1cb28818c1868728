// What a Matroska or MP4 file declares, checked against the bytes it has
// before a demuxer is given it: every element's and box's size within its
// parent and the file, the header pieces of a sane size, MP4 sample tables
// whose entry counts fit their boxes. Also whether the writer closed the file
// (Matroska cues; an MP4 random-access table or a whole moov) and, when it
// did not, where its last whole cluster or fragment ends. Pure: the file is
// read through a callback, a few bytes at each element's head.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace npk {

// Reads up to out.size() bytes at offset into out; the count read (fewer at
// the end of the file, 0 on a failure).
using TReadAt = std::function<size_t(int64_t offset, std::span<uint8_t> out)>;

struct TContainerFacts {
  bool ok = false;
  std::string problem;   // when not ok: why the file is refused
  bool closed = false;   // the writer finished it (it has its index)
  bool cut = false;      // its last element runs past the end of the file
  int64_t wholeEnd = 0;  // the end of its last whole cluster or fragment (or the file's length)
};

// The largest header piece (EBML header, segment info, tracks; an MP4 moov or
// moof) a recording may have; larger ones are refused before anything reads them.
inline constexpr int64_t kMaxHeaderBytes = int64_t{64} << 20;

TContainerFacts CheckMatroska(const TReadAt& read, int64_t fileSize);
TContainerFacts CheckMp4(const TReadAt& read, int64_t fileSize);

// A Matroska (EBML) or MP4 ("ftyp") file by its first 8 bytes.
bool LooksMatroska(std::span<const uint8_t> head);
bool LooksMp4(std::span<const uint8_t> head);

}  // namespace npk
