#include "recording/RecordingFile.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Paths.h"
#include "recording/RecordingFolder.h"

namespace npk {

namespace {

class TPosixFile final : public TOutputFile {
 public:
  explicit TPosixFile(int fd) : fd_(fd) {}
  ~TPosixFile() override { Close(); }

  bool Append(std::initializer_list<TBytes> pieces) override {
    if (fd_ < 0) return Fail(EBADF);
    std::vector<iovec> iov;
    iov.reserve(pieces.size());
    for (const TBytes& p : pieces)
      if (!p.empty()) iov.push_back({const_cast<uint8_t*>(p.data()), p.size()});
    size_t first = 0;
    while (first < iov.size()) {
      const ssize_t n =
          ::writev(fd_, iov.data() + first, static_cast<int>(std::min<size_t>(iov.size() - first, IOV_MAX)));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail(errno);
      }
      if (n == 0) return Fail(EIO);
      length_ += n;
      // A short write: step over what went out and write the rest.
      auto left = static_cast<size_t>(n);
      while (first < iov.size() && left >= iov[first].iov_len) left -= iov[first++].iov_len;
      if (first < iov.size()) {
        iov[first].iov_base = static_cast<uint8_t*>(iov[first].iov_base) + left;
        iov[first].iov_len -= left;
      }
    }
    return true;
  }

  bool WriteAt(int64_t offset, TBytes bytes) override {
    if (fd_ < 0) return Fail(EBADF);
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pwrite(fd_, bytes.data() + done, bytes.size() - done, offset + static_cast<int64_t>(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail(errno);
      }
      if (n == 0) return Fail(EIO);
      done += static_cast<size_t>(n);
    }
    length_ = std::max(length_, offset + static_cast<int64_t>(bytes.size()));
    return true;
  }

  bool Truncate(int64_t length) override {
    if (fd_ < 0) return Fail(EBADF);
    if (::ftruncate(fd_, length) != 0) return Fail(errno);
    length_ = length;
    // Appends go on at the new end.
    if (::lseek(fd_, length, SEEK_SET) < 0) return Fail(errno);
    return true;
  }

  bool Sync() override {
    if (fd_ < 0) return Fail(EBADF);
    if (::fdatasync(fd_) != 0) return Fail(errno);
    return true;
  }

  bool Removed() override {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
  }

  bool Close() override {
    if (fd_ < 0) return true;
    bool ok = ::fdatasync(fd_) == 0 || Fail(errno);
    if (::close(fd_) != 0) ok = Fail(errno);
    fd_ = -1;
    return ok;
  }

 private:
  bool Fail(int error) {
    error_ = error;
    return false;
  }
  int fd_ = -1;
};

}  // namespace

std::string TOutputFile::ErrorText() const {
  return std::strerror(error_);
}

bool TOutputFile::SyncIfDue(int64_t nowMs, int64_t intervalMs) {
  if (lastSyncMs_ < 0) lastSyncMs_ = nowMs;
  if (nowMs - lastSyncMs_ < intervalMs) return true;
  lastSyncMs_ = nowMs;
  return Sync();
}

namespace {

std::atomic<bool> noFollowWalk{false};

// A descriptor that closes itself.
class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() { Reset(-1); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::vector<std::string> PartsOf(std::string_view path) {
  std::vector<std::string> parts;
  for (const std::string_view part : PathParts(path)) parts.emplace_back(part);
  return parts;
}

// Opens `relative` below the folder `root` so that nothing on the way leads
// out of it: the kernel checks the whole walk (openat2), or, without openat2,
// no part may be a link at all. -1 with errno.
int OpenBeneath(int root, const std::string& relative, int flags) {
  if (!noFollowWalk.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH;
    const long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // EPERM: a container's filter that refuses the call itself.
    if (errno != ENOSYS && errno != EPERM) return -1;
  }
  const std::vector<std::string> parts = PartsOf(relative);
  if (parts.empty()) return ::fcntl(root, F_DUPFD_CLOEXEC, 0);
  // O_DIRECTORY says "not a directory" of a link: say that it is one.
  const auto open = [](int at, const std::string& part, int how) {
    const int fd = ::openat(at, part.c_str(), how | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 && errno == ENOTDIR && ::fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
      errno = ELOOP;
    return fd;
  };
  TFd dir(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  for (size_t k = 0; k + 1 < parts.size() && dir.Get() >= 0; ++k)
    dir.Reset(open(dir.Get(), parts[k], O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) return -1;
  return open(dir.Get(), parts.back(), flags);
}

// The new file `relative` below the user's folder, its folders made on the way.
int CreateBeneath(const std::string& folder, const std::string& relative, int& error) {
  // The default folder is made when a recording first needs it; a folder the
  // user named must be there (a mistyped one is not made all the way down).
  if (folder == DefaultRecordingFolder()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
  }
  TFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.Get() < 0) return error = errno, -1;
  const std::vector<std::string> parts = PartsOf(relative);
  if (parts.empty()) return error = EISDIR, -1;
  TFd dir(::fcntl(root.Get(), F_DUPFD_CLOEXEC, 0));
  std::string prefix;
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    // Made inside the folder opened last, which is beneath the root; an
    // existing link of that name is judged by the open after it.
    if (::mkdirat(dir.Get(), parts[k].c_str(), 0777) != 0 && errno != EEXIST) return error = errno, -1;
    prefix += (prefix.empty() ? "" : "/") + parts[k];
    dir.Reset(OpenBeneath(root.Get(), prefix, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0) return error = errno, -1;
  }
  const int fd =
      ::openat(dir.Get(), parts.back().c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) error = errno;
  return fd;
}

}  // namespace

std::unique_ptr<TOutputFile> CreatePosixFile(const TFilePlace& place, int& error) {
  error = 0;
  int fd = -1;
  if (place.folder.empty()) {
    fd = ::open(place.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) error = errno;
  } else {
    const std::string base = place.folder.ends_with('/') ? place.folder : place.folder + "/";
    if (!place.path.starts_with(base)) {
      error = EXDEV;  // a path outside the folder is never made
      return nullptr;
    }
    fd = CreateBeneath(place.folder, place.path.substr(base.size()), error);
  }
  if (fd < 0) return nullptr;
  return std::make_unique<TPosixFile>(fd);
}

TOutputFileFactory& OutputFileFactory() {
  static TOutputFileFactory factory = CreatePosixFile;
  return factory;
}

std::string CreationErrorText(int error) {
  if (error == EXDEV) return "a link on the way leads out of the recording folder";
  // Without openat2 no link is followed: where it leads cannot be checked.
  if (error == ELOOP) return "a link on the way is not followed, it could lead out of the recording folder";
  return std::strerror(error);
}

void UseNoFollowWalkForTest(bool walk) {
  noFollowWalk.store(walk, std::memory_order_relaxed);
}

bool NameTaken(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

void RemoveExistingFile(const std::string& path) {
  std::error_code ec;
  if (!path.empty() && std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
}

}  // namespace npk
