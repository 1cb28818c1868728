#include "platform/ThreadWakeUp.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

namespace npk {

// The eventfd, closed when its last poster lets go.
struct TThreadWakeUp::TEventFd {
  int fd = -1;
  TEventFd() : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  ~TEventFd() { ::close(fd); }
  TEventFd(const TEventFd&) = delete;
  TEventFd& operator=(const TEventFd&) = delete;
  void Post() const {
    const uint64_t one = 1;
    // A full counter (2^64 - 2 posts untaken) already wakes the owner: EAGAIN loses nothing.
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
  }
};

TThreadWakeUp::TThreadWakeUp(std::function<void()> onWake)
    : fd_(std::make_shared<TEventFd>()), onWake_(std::move(onWake)) {
  notifier_ = std::make_unique<QSocketNotifier>(fd_->fd, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Activated(); });
}

TThreadWakeUp::~TThreadWakeUp() {
  notifier_.reset();
}

void TThreadWakeUp::Post() {
  fd_->Post();
}

std::function<void()> TThreadWakeUp::Poster() const {
  return [fd = fd_] { fd->Post(); };
}

void TThreadWakeUp::Activated() {
  uint64_t count = 0;
  // Cleared before the callback: a post during it wakes the owner again.
  [[maybe_unused]] const ssize_t n = ::read(fd_->fd, &count, sizeof count);
  if (onWake_) onWake_();
}

}  // namespace npk
