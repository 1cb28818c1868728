#include "platform/ThreadWake.h"

#include <QSocketNotifier>
#include <cstdint>
#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

namespace npk {

TThreadWake::TThreadWake(std::function<void()> onWake)
    : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), onWake_(std::move(onWake)) {
  if (fd_ < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    uint64_t count = 0;
    // Every Post since the last wake-up at once.
    if (read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return;
    if (onWake_) onWake_();
  });
}

TThreadWake::~TThreadWake() {
  notifier_.reset();
  if (fd_ >= 0) close(fd_);
}

void TThreadWake::Post() {
  const uint64_t one = 1;
  // Only a counter at its limit refuses a write, and it then wakes anyway.
  if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
}

}  // namespace npk
