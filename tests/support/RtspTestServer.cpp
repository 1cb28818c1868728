#include "RtspTestServer.h"

#include <QDeadlineTimer>
#include <cstdlib>

namespace npktest {

namespace {

// PyGObject belongs to Debian's own Python, whatever python3 PATH finds first.
constexpr const char* kSystemPython = "/usr/bin/python3";

}  // namespace

std::string RtspTestServer::ClipDir() {
  if (const char* dir = std::getenv("NPK_RTSP_CLIPS"); dir && *dir) return dir;
  return NPK_RTSP_CLIPS_DIR;
}

RtspTestServer::RtspTestServer(const std::vector<std::string>& args) : proc_(std::make_unique<QProcess>()) {
  QStringList a{QStringLiteral(NPK_RTSP_SERVER_PATH), QStringLiteral("--clips"),
                QString::fromStdString(ClipDir())};
  for (const auto& s : args) a << QString::fromStdString(s);
  proc_->setProcessChannelMode(QProcess::SeparateChannels);
  proc_->start(QString::fromLatin1(kSystemPython), a);
  if (!proc_->waitForStarted(10000)) {
    log_ = "cannot start " + std::string(kSystemPython) + ": " + proc_->errorString().toStdString();
    return;
  }
  // The first start of a build encodes the clips: give it time.
  const std::string first = ReadLine(120000);
  bool number = !first.empty();
  for (char c : first) number = number && c >= '0' && c <= '9';
  if (number) port_ = std::stoi(first);
}

RtspTestServer::~RtspTestServer() {
  if (proc_->state() == QProcess::NotRunning) return;
  proc_->closeWriteChannel();  // the end of stdin ends the server
  if (!proc_->waitForFinished(3000)) {
    proc_->kill();
    proc_->waitForFinished(3000);
  }
}

std::string RtspTestServer::url(const std::string& path, const std::string& userInfo) const {
  return "rtsp://" + (userInfo.empty() ? std::string() : userInfo + "@") +
         "127.0.0.1:" + std::to_string(port_) + path;
}

std::string RtspTestServer::ReadLine(int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    const size_t end = out_.find('\n');
    if (end != std::string::npos) {
      std::string line = out_.substr(0, end);
      out_.erase(0, end + 1);
      return line;
    }
    if (deadline.hasExpired() || proc_->state() == QProcess::NotRunning) return {};
    proc_->waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100)));
    out_ += proc_->readAllStandardOutput().toStdString();
  }
}

std::string RtspTestServer::Command(const std::string& command, int timeoutMs) {
  const std::string line = command + "\n";
  proc_->write(line.data(), static_cast<qint64>(line.size()));
  proc_->waitForBytesWritten(timeoutMs);
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    const std::string answer = ReadLine(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
    if (answer.empty()) return {};
    if (answer.rfind("ok " + command, 0) == 0 || answer.rfind("error", 0) == 0) return answer;
  }
}

long RtspTestServer::FramesSent(const std::string& path) {
  const std::string answer = Command("stats");
  const std::string key = "\"" + path + "\":";
  const size_t at = answer.find(key);
  if (at == std::string::npos) return -1;
  return std::strtol(answer.c_str() + at + key.size(), nullptr, 10);
}

const std::string& RtspTestServer::Log() {
  log_ += proc_->readAllStandardError().toStdString();
  return log_;
}

}  // namespace npktest
