// npkalto-camserver: a camera server on loopback for the viewer's demo,
// tests and benchmarks.
#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Options.h"
#include "Server.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = write(signalPipe[1], &c, 1);
}

// SIGTERM and SIGINT end the event loop, so sockets close and memory is freed
// as on a normal exit.
bool InstallSignalHandlers(QCoreApplication& app) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return false;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return sigaction(SIGTERM, &sa, nullptr) == 0 && sigaction(SIGINT, &sa, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const camserver::ParseResult parsed = camserver::ParseOptions(args);
  if (parsed.outcome == camserver::ParseResult::Outcome::ShowHelp) {
    std::fputs(camserver::HelpText().c_str(), stdout);
    return 0;
  }
  if (parsed.outcome != camserver::ParseResult::Outcome::Run) {
    std::fprintf(stderr, "npkalto-camserver: %s\n", parsed.error.c_str());
    return 2;
  }
  // Text on the pictures needs fonts, hence a GUI application; a server has no
  // display to show it on.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;  // our options are ours alone: Qt must not read them
  QGuiApplication app(qtArgc, argv);
  std::signal(SIGPIPE, SIG_IGN);
  if (!InstallSignalHandlers(app)) {
    std::perror("npkalto-camserver: signal handlers");
    return 1;
  }

  // Heap-held so its clients are closed (and logged) before the last line.
  auto server = std::make_unique<camserver::Server>(parsed.options);
  std::string error;
  if (!server->Listen(&error)) {
    std::fprintf(stderr, "npkalto-camserver: cannot listen on %s port %d: %s\n",
                 parsed.options.bindAddress.c_str(), parsed.options.port, error.c_str());
    return 1;
  }
  std::printf("npkalto-camserver: listening on %s\n", server->Url().c_str());
  std::fflush(stdout);
  const int rc = app.exec();
  server.reset();
  std::fprintf(stderr, "npkalto-camserver: stopped\n");
  return rc;
}
