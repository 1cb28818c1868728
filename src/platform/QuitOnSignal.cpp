/*
 * Turns a signal into an ordinary event: the handler writes one byte to a socket pair, and a
 * notifier on the other end makes the event loop quit.
 */
#include "platform/QuitOnSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace npk {

namespace {
int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the event loop sees the byte and quits.
void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = write(signalPipe[1], &c, 1);
}
}  // namespace

bool QuitOnTerminationSignals(QCoreApplication& app) {
  // The pair must exist before the handlers are installed, since OnSignal writes to it; a later
  // call reuses it.
  if (signalPipe[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return false;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return sigaction(SIGTERM, &sa, nullptr) == 0 && sigaction(SIGINT, &sa, nullptr) == 0;
}

}  // namespace npk
