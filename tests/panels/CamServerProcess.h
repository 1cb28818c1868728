// npkalto-camserver as a child process on loopback, started with posix_spawn
// rather than QProcess (see RtspTestServer.h: after QProcess's clone the
// thread sanitizer loses the parent's locks, and the panel tests run under
// it). It can be killed and started again on the same port, as a camera that
// goes away and comes back.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <string_view>
#include <vector>

#include "TestSupport.h"

namespace npktest {

class CamServerProcess {
 public:
  explicit CamServerProcess(std::vector<std::string> args) : args_(std::move(args)) { Start(0); }
  ~CamServerProcess() { Kill(); }
  CamServerProcess(const CamServerProcess&) = delete;
  CamServerProcess& operator=(const CamServerProcess&) = delete;

  bool ok() const { return port_ > 0 && pid_ > 0; }
  int port() const { return port_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // What the server said on stderr (one line per connection, request and end).
  std::string Log() const {
    QFile f(dir_.filePath("err"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
  }

  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Back on the port it had; false if it cannot listen there again.
  bool Restart() {
    Kill();
    const int port = port_;
    // The old listener's port may take a moment to be free again: retried
    // until the deadline, never slept on.
    return WaitFor(
        [&] {
          Start(port);
          if (ok()) return true;
          Kill();
          return false;
        },
        20000);
  }

 private:
  void Start(int port) {
    port_ = 0;
    const std::string out = dir_.filePath("out").toStdString();
    std::vector<std::string> all{NPK_CAMSERVER_PATH, "--port", std::to_string(port)};
    all.insert(all.end(), args_.begin(), args_.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, dir_.filePath("err").toLocal8Bit().constData(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The server is the test's tool, not what is tested: under the thread
    // sanitizer its own Qt thread pool must not end it.
    std::vector<std::string> env{"TSAN_OPTIONS=report_bugs=0"};
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("TSAN_OPTIONS=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // "npkalto-camserver: listening on http://127.0.0.1:PORT/"; a server that
    // cannot listen exits.
    WaitFor(
        [&] {
          if (pid_ < 0) return true;
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
          }
          QFile f(QString::fromStdString(out));
          if (!f.open(QIODevice::ReadOnly)) return false;
          const QByteArray seen = f.readAll();
          const qsizetype at = seen.indexOf("127.0.0.1:"), end = at < 0 ? -1 : seen.indexOf('/', at);
          if (end > at) port_ = seen.mid(at + 10, end - at - 10).toInt();
          return port_ > 0;
        },
        15000);
  }

  std::vector<std::string> args_;
  QTemporaryDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace npktest
