// The text of a recording directory's index (".npkalto-index"): one line per
// file of the directory, with its size and modification time as they were
// when it was read, and what it holds: for a recording, its kind, camera,
// first and last picture on the wall clock, whether it was cut short, its
// codec and size and its gaps; for any other file, why it is none. The file
// may have been damaged or written by anyone: a line that does not read is
// dropped (its file is read again), and an index of another version is none.
// Pure text work.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "review/RecordingPart.h"

namespace npk {

struct TIndexEntry {
  std::string name;  // the file's name in the directory (no "/")
  int64_t size = 0, mtimeNs = 0;
  bool recording = false;
  TPartFacts part;     // when recording (its path left empty)
  std::string reason;  // when not
};

std::string WriteIndexText(const std::vector<TIndexEntry>& entries);
// dropped: the lines that did not read.
std::vector<TIndexEntry> ReadIndexText(std::string_view text, int* dropped = nullptr);

}  // namespace npk
