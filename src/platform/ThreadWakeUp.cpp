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

TThreadWakeUp::TThreadWakeUp(std::function<void()> onWake) : onWake_(std::move(onWake)) {
  fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Activated(); });
}

TThreadWakeUp::~TThreadWakeUp() {
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void TThreadWakeUp::Post() {
  const uint64_t one = 1;
  // A full counter (2^64 - 2 posts untaken) already wakes the owner: EAGAIN loses nothing.
  [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

void TThreadWakeUp::Activated() {
  uint64_t count = 0;
  // Cleared before the callback: a post during it wakes the owner again.
  [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
  if (onWake_) onWake_();
}

}  // namespace npk
