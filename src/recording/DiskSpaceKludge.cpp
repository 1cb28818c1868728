/*
 * Measures free space through statvfs; an empty path gives -1 unasked, and multiplying as doubles
 * cannot wrap around.
 */
#include "recording/DiskSpaceKludge.h"

#include <sys/statvfs.h>

namespace npk {

double DiskFree(const std::string& directory) {
  struct statvfs fs {};
  if (directory.empty() || statvfs(directory.c_str(), &fs) != 0) return -1;
  return static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
}

}  // namespace npk
