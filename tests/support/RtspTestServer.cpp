/*
 * Starts the server with its stdin and stdout on pipes and its stderr in a temporary file, then
 * takes the port from the first line it prints. After that, Command writes a line and reads
 * answers through ReadLine, which keeps surplus bytes in out_ between calls; FramesSent is built
 * on Command. Nothing here locks, so calls that share the pipes and out_ must not overlap. The
 * destructor closes stdin, waits for the child and removes the log.
 */
#include "RtspTestServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace npktest {

namespace {

// PyGObject belongs to Debian's own Python, whatever python3 PATH finds first.
constexpr const char* kSystemPython = "/usr/bin/python3";

using Clock = std::chrono::steady_clock;

// Stops at zero because poll takes a negative timeout as "wait for ever".
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::string RtspTestServer::ClipDir() {
  if (const char* dir = std::getenv("NPK_RTSP_CLIPS"); dir && *dir) return dir;
  return NPK_RTSP_CLIPS_DIR;
}

RtspTestServer::RtspTestServer(const std::vector<std::string>& args) {
  // A command to a server that died is a failed command, not the test's end.
  static const bool sigpipeIgnored = (signal(SIGPIPE, SIG_IGN), true);
  (void)sigpipeIgnored;
  std::vector<std::string> argv{kSystemPython, NPK_RTSP_SERVER_PATH, "--clips", ClipDir()};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers lead into argv's strings, so argv must stay unchanged and alive until
  // posix_spawn has returned.
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  char logTemplate[] = "/tmp/npk-rtsp-server-XXXXXX";
  const int logFd = mkstemp(logTemplate);
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // With O_CLOEXEC the child keeps only the copies that dup2 makes below. If it inherited in[1],
  // it would hold its own stdin open and never see the end of it.
  if (logFd < 0 || pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    startError_ = std::string("cannot make the server's pipes: ") + std::strerror(errno);
    for (int fd : {logFd, in[0], in[1], out[0], out[1]})
      if (fd >= 0) close(fd);
    return;
  }
  logPath_ = logTemplate;
  fcntl(logFd, F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, logFd, 2);
  // posix_spawn returns the error number instead of setting errno, hence strerror(spawned) below.
  const int spawned = posix_spawn(&pid_, kSystemPython, &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // While this process held a write end too, read would not report the end of the stream once the
  // server had gone.
  close(out[1]);
  close(logFd);
  toServer_ = in[1];
  fromServer_ = out[0];
  if (spawned != 0) {
    pid_ = -1;
    startError_ = std::string("cannot start ") + kSystemPython + ": " + std::strerror(spawned);
    return;
  }
  // The first start of a build encodes the clips: give it time.
  const std::string first = ReadLine(120000);
  // Only a line made of digits alone counts as the port: "8554" gives 8554, while an empty line or
  // a message leaves port_ at 0 and ok() false.
  bool number = !first.empty();
  for (char c : first) number = number && c >= '0' && c <= '9';
  if (number) port_ = std::stoi(first);
}

RtspTestServer::~RtspTestServer() {
  if (toServer_ >= 0) close(toServer_);  // the end of stdin ends the server
  if (pid_ > 0) {
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    int status = 0;
    // waitpid gives 0 while the child still runs and reaps it once it has ended. After three
    // seconds the child is killed, and the blocking waitpid keeps it from staying behind as a
    // zombie.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(
          std::chrono::milliseconds(10));  // polling a child's exit, not a test's condition
    }
  }
  if (fromServer_ >= 0) close(fromServer_);
  if (!logPath_.empty()) unlink(logPath_.c_str());
}

std::string RtspTestServer::url(const std::string& path, const std::string& userInfo) const {
  return "rtsp://" + (userInfo.empty() ? std::string() : userInfo + "@") +
         "127.0.0.1:" + std::to_string(port_) + path;
}

std::string RtspTestServer::ReadLine(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Looks in the buffer before polling, since one read can bring several lines. With "ok
    // stall\nok st" buffered, this returns "ok stall" and leaves "ok st" for the next call. An
    // empty result can mean a timeout, a closed pipe or a blank line.
    const size_t end = out_.find('\n');
    if (end != std::string::npos) {
      std::string line = out_.substr(0, end);
      out_.erase(0, end + 1);
      return line;
    }
    if (fromServer_ < 0) return {};
    pollfd p{fromServer_, POLLIN, 0};
    const int ready = poll(&p, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    char buf[4096];
    const ssize_t n = read(fromServer_, buf, sizeof buf);
    if (n <= 0) {  // the server has gone
      close(fromServer_);
      fromServer_ = -1;
      return {};
    }
    out_.append(buf, static_cast<size_t>(n));
  }
}

std::string RtspTestServer::Command(const std::string& command, int timeoutMs) {
  if (toServer_ < 0) return {};
  const std::string line = command + "\n";
  if (write(toServer_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::string answer = ReadLine(RemainingMs(deadline));
    if (answer.empty()) return {};
    // Other lines are passed over, such as a late "ok stall" from a command that had timed out
    // when "stats" is now asked. All the reads share one deadline, so skipped lines do not extend
    // the wait.
    if (answer.rfind("ok " + command, 0) == 0 || answer.rfind("error", 0) == 0) return answer;
  }
}

long RtspTestServer::FramesSent(const std::string& path) {
  const std::string answer = Command("stats");
  // The quotes and colon make the match exact: looking for "/sub" does not find "/sub2". strtol
  // then reads the number and stops at the first character that is not a digit.
  const std::string key = "\"" + path + "\":";
  const size_t at = answer.find(key);
  if (at == std::string::npos) return -1;
  return std::strtol(answer.c_str() + at + key.size(), nullptr, 10);
}

std::string RtspTestServer::Log() const {
  std::ifstream file(logPath_);
  std::stringstream text;
  text << file.rdbuf();
  return startError_ + text.str();
}

}  // namespace npktest
