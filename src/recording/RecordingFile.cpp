#include "recording/RecordingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "recording/RecordingReader.h"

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

std::unique_ptr<TOutputFile> CreatePosixFile(const std::string& path, int& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  error = 0;
  return std::make_unique<TPosixFile>(fd);
}

TOutputFileFactory& OutputFileFactory() {
  static TOutputFileFactory factory = CreatePosixFile;
  return factory;
}

TPathHolds WhatPathHolds(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return TPathHolds::Nothing;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return TPathHolds::OtherFile;
  uint8_t start[12];
  size_t got = 0;
  while (got < sizeof start) {
    const ssize_t n = ::read(fd, start + got, sizeof start - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return LooksLikeRecording(std::span<const uint8_t>(start, got)) ? TPathHolds::Recording
                                                                  : TPathHolds::OtherFile;
}

void RemoveExistingFile(const std::string& path) {
  std::error_code ec;
  if (!path.empty() && std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
}

}  // namespace npk
