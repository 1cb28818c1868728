// The tests' RTSP server (rtsp_server.py beside this file: GStreamer's RTSP
// server through the system Python) as a child process on a loopback port of
// its own choosing: the fixture reads the port, sends fault commands on its
// stdin and ends it when it goes.
//
// The child is started with posix_spawn, not QProcess: QProcess starts its
// children with a vfork-like clone whose calls into libc run on the parent's
// thread state, after which the thread sanitizer sees none of the parent's
// locks, and these tests run under it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace npktest {

class RtspTestServer {
 public:
  // args: the server's options (--stall, --user U --password P, --sub-size ...).
  explicit RtspTestServer(const std::vector<std::string>& args = {});
  ~RtspTestServer();
  RtspTestServer(const RtspTestServer&) = delete;
  RtspTestServer& operator=(const RtspTestServer&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // "rtsp://127.0.0.1:PORT/path", with "user:password@" when given.
  std::string url(const std::string& path, const std::string& userInfo = {}) const;

  // Sends one command line (stall, resume, stop, start, stats) and waits for
  // its answer; returns the answer line ("ok stall", "ok stats {...}"), or
  // empty when none came in time.
  std::string Command(const std::string& command, int timeoutMs = 15000);
  // Frames the server has sent on `path` (from "stats"); -1 without an answer.
  long FramesSent(const std::string& path);
  // Everything the server has logged on stderr so far; why it failed to start.
  std::string Log() const;

  // Where the clips are kept ($NPK_RTSP_CLIPS, else rtsp-clips in the build
  // directory): one directory for every test of the build, so that each clip
  // is encoded once.
  static std::string ClipDir();

 private:
  std::string ReadLine(int timeoutMs);

  pid_t pid_ = -1;
  int toServer_ = -1;    // its stdin
  int fromServer_ = -1;  // its stdout
  std::string logPath_;  // its stderr
  int port_ = 0;
  std::string out_;
  std::string startError_;
};

}  // namespace npktest
