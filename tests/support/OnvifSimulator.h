// The ONVIF device simulator (onvif_sim.py beside this file, on the system
// Python) as a child process: its devices' ports read from its first line,
// commands sent on its stdin, and its log of requests read back, each with
// the time it arrived on the steady clock that the tests use too.
#pragma once

#include <QProcess>
#include <QTemporaryFile>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace npktest {

class OnvifSimulator {
 public:
  struct Device {
    int port = 0;
    std::string endpoint, name, url;
  };
  struct Request {
    double t = 0;  // seconds on CLOCK_MONOTONIC (std::chrono::steady_clock)
    int device = 0;
    std::string op;
    std::map<std::string, std::string> fields;  // path, auth, x, y, zoom, refparam, ...
  };

  // args: the simulator's options ("--user", "admin", "--no-ptz", ...).
  explicit OnvifSimulator(const std::vector<std::string>& args = {});
  ~OnvifSimulator();
  OnvifSimulator(const OnvifSimulator&) = delete;
  OnvifSimulator& operator=(const OnvifSimulator&) = delete;

  bool ok() const { return !devices_.empty(); }
  bool discovery() const { return discovery_; }
  const std::vector<Device>& devices() const { return devices_; }
  std::string url(int device = 0) const { return devices_.at(static_cast<size_t>(device)).url; }

  // Sends one command line and waits for its answer ("ok ..."; empty if none).
  std::string Command(const std::string& line, int timeoutMs = 5000);
  // The requests logged so far, in order; only those of `op` when given.
  std::vector<Request> Requests(const std::string& op = {}) const;
  // Everything logged so far, and why it did not start.
  std::string Log() const;

  static double Now();  // the steady clock in seconds, as the simulator logs it

 private:
  std::unique_ptr<QProcess> process_;
  QTemporaryFile log_;
  std::vector<Device> devices_;
  bool discovery_ = false;
  std::string startError_;
};

}  // namespace npktest
