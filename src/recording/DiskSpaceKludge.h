// Free space for recordings.
#pragma once

#include <string>

namespace npk {

// The bytes that the user may still write in the file system that holds
// `directory` (available blocks times the fragment size); -1 when the query
// fails, for example because the directory no longer exists.
double DiskFree(const std::string& directory);

}  // namespace npk
