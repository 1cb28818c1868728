// Writing a file of the user's so that a crash or a full disk never leaves
// half of it: the bytes go to a temporary file beside it, which then takes
// its place in one rename.
#pragma once

#include <string>
#include <string_view>

namespace npk {

// Writes bytes to path through a temporary file in the same directory
// (mode 600, flushed to the disk before the rename), making the directory
// (mode 700) when it is missing. A path that is a symbolic link has its
// target replaced, so the link stays. False with the reason in *error.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error);

}  // namespace npk
