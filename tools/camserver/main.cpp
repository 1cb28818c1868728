// npkalto-camserver: a camera server on loopback for the viewer's demo,
// tests and benchmarks.
#include <QGuiApplication>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Options.h"
#include "platform/QuitOnSignal.h"
#include "Server.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args)
    if (a == "--version") {
      std::printf("npkalto-camserver %s\n", NPK_VERSION);
      return 0;
    }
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
  if (!npk::QuitOnTerminationSignals(app)) {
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
