/*
 * Reads a whole file under a size limit, and replaces one by writing a temporary file and renaming
 * it over the target. Both report failure as text: the reader in the returned struct, the writer
 * through Fail. Until the rename the old file is untouched, so the write, flush and close must all
 * succeed first.
 */
#include "wall/UserFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace npk {

namespace fs = std::filesystem;

namespace {

bool Fail(std::string* error, const std::string& what, int code) {
  if (error) *error = what + ": " + std::strerror(code);
  return false;
}

// A relative link counts from the link's own directory, not the process's: /a/w.toml pointing to
// ../b/w.toml gives /a/../b/w.toml.
fs::path Target(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  const fs::path link = fs::read_symlink(path, ec);
  if (ec) return path;
  return link.is_absolute() ? link : path.parent_path() / link;
}

// write may take only part of the bytes, so the loop drops what went out and goes on with the
// rest.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

TFileText ReadUserFile(const std::string& path, size_t maxBytes) {
  TFileText file;
  // O_NONBLOCK: a FIFO at the path must not hold the window up; a regular
  // file's reads do not care.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Only ENOENT counts as absent; a file that may not be opened is Found, with an Error.
    file.Found = errno != ENOENT;
    if (file.Found) file.Error = std::strerror(errno);
    return file;
  }
  file.Found = true;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    file.Error = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    file.Error = "not a file";
  } else {
    file.Mode = st.st_mode;
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) file.Error = std::strerror(errno);
      if (n <= 0) break;
      file.Text.append(chunk, static_cast<size_t>(n));
      // Counted on the bytes read, not on st_size, so a file that grows meanwhile is still
      // bounded. Exactly maxBytes is accepted.
      if (file.Text.size() > maxBytes) {
        file.Error = "larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MiB";
        break;
      }
    }
  }
  ::close(fd);
  // A failure part way leaves no partial Text beside the Error.
  if (!file.Error.empty()) file.Text.clear();
  return file;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
  const fs::path target = Target(path);
  fs::path dir = target.parent_path();
  // A bare file name has no parent path; its directory is the current one.
  if (dir.empty()) dir = ".";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) return Fail(error, "cannot make " + dir.string(), ec.value());
    ::chmod(dir.c_str(), 0700);
  }
  std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  // mkostemp writes the chosen name over the X's, so it needs a writable buffer ending in a null.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  // mkstemp makes the file 600 whatever the umask.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Fail(error, "cannot write in " + dir.string(), errno);
  temp = name.data();
  int code = 0;
  // A write that returns 0 sets no errno; cleared here, it becomes EIO below rather than a code of
  // 0, which means success.
  errno = 0;
  if (::fchmod(fd, 0600) != 0 || !WriteAll(fd, bytes) || ::fsync(fd) != 0) code = errno ? errno : EIO;
  // Closed on every path, but an earlier failure keeps its code.
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code == 0 && ::rename(temp.c_str(), target.c_str()) != 0) code = errno;
  if (code != 0) {
    ::unlink(temp.c_str());
    return Fail(error, "cannot write " + target.string(), code);
  }
  // The rename itself reaches the disk with the directory.
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place, so failing to open the directory is no failure of the write.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace npk
