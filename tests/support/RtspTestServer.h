// The tests' RTSP server (rtsp_server.py beside this file: GStreamer's RTSP
// server through the system Python) as a child process on a loopback port of
// its own choosing: the fixture reads the port, sends fault commands on its
// stdin and ends it when it goes.
#pragma once

#include <QProcess>
#include <memory>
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
  const std::string& Log();

  // Where the clips are kept ($NPK_RTSP_CLIPS, else rtsp-clips in the build
  // directory): one directory for every test of the build, so that each clip
  // is encoded once.
  static std::string ClipDir();

 private:
  std::string ReadLine(int timeoutMs);

  std::unique_ptr<QProcess> proc_;
  int port_ = 0;
  std::string out_;
  std::string log_;
};

}  // namespace npktest
