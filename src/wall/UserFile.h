// A file of the user's (the cameras file, the wall's state): read whole with
// a bound, and written so that a crash or a full disk never leaves half of
// it: the bytes go to a temporary file beside it, which then takes its place
// in one rename.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace npk {

struct TFileText {
  bool Found = false;  // something is at the path (read or not)
  std::string Text;
  mode_t Mode = 0;    // of the file that was read
  std::string Error;  // why it was not read ("not a file", "larger than 4 MiB", the system's text)
};

// Reads a regular file of at most maxBytes. Neither a missing file nor a
// FIFO makes it wait: the mode is taken from the open file itself.
TFileText ReadUserFile(const std::string& path, size_t maxBytes);

// Writes bytes to path through a temporary file in the same directory
// (mode 600, flushed to the disk before the rename), making the directory
// (mode 700) when it is missing. A path that is a symbolic link has its
// target replaced, so the link stays. False with the reason in *error.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error);

}  // namespace npk
