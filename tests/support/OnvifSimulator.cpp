/*
 * Drives the simulator process over three channels: commands go in on its stdin, answers come back
 * on its stdout, and its stderr goes to a temporary file that Requests and Log read again from the
 * start at each call. The constructor blocks until the first stdout line, a JSON object that names
 * the devices. If start-up fails, devices_ stays empty, so ok() is false, and startError_ holds
 * the reason, which Log puts before the log's text.
 */
#include "OnvifSimulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <fstream>
#include <sstream>

namespace npktest {

namespace {
// Debian's own Python, whatever python3 PATH finds first.
constexpr const char* kSystemPython = "/usr/bin/python3";
}  // namespace

double OnvifSimulator::Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

OnvifSimulator::OnvifSimulator(const std::vector<std::string>& args) {
  // Opening the temporary file is what creates it and gives it the name that the child's stderr is
  // sent to below. On failure process_ stays null, which Command and the destructor check for.
  if (!log_.open()) {
    startError_ = "cannot make the simulator's log file";
    return;
  }
  process_ = std::make_unique<QProcess>();
  QStringList argv{QStringLiteral(NPK_ONVIF_SIM_PATH)};
  for (const std::string& a : args) argv << QString::fromStdString(a);
  process_->setStandardErrorFile(log_.fileName());
  process_->start(QString::fromLatin1(kSystemPython), argv);
  if (!process_->waitForStarted(10000)) {
    startError_ = "cannot start " + std::string(kSystemPython) + ": " + process_->errorString().toStdString();
    return;
  }
  // The line may come in pieces, so they are joined until a newline is there. The 20 seconds limit
  // each wait for more data, not the whole line.
  QByteArray line;
  while (!line.contains('\n') && process_->waitForReadyRead(20000)) line += process_->readLine();
  const QJsonObject first = QJsonDocument::fromJson(line).object();
  discovery_ = first["discovery"].toBool();
  for (const QJsonValue& d : first["devices"].toArray()) {
    const QJsonObject o = d.toObject();
    devices_.push_back({o["port"].toInt(), o["endpoint"].toString().toStdString(),
                        o["name"].toString().toStdString(), o["url"].toString().toStdString()});
  }
  // Text that is not a JSON object parses to an empty one, so the loop above adds nothing and the
  // raw line ends up in the message.
  if (devices_.empty()) startError_ = "the simulator did not say its ports: " + line.toStdString();
}

OnvifSimulator::~OnvifSimulator() {
  if (!process_) return;
  process_->closeWriteChannel();  // the end of stdin ends it
  if (!process_->waitForFinished(3000)) {
    process_->kill();
    process_->waitForFinished(3000);
  }
}

std::string OnvifSimulator::Command(const std::string& line, int timeoutMs) {
  if (!process_ || process_->state() != QProcess::Running) return {};
  process_->write(QByteArray::fromStdString(line + "\n"));
  process_->waitForBytesWritten(timeoutMs);
  QByteArray answer;
  // canReadLine comes first because an answer that is already buffered would not make
  // waitForReadyRead return.
  while (!answer.contains('\n') && (process_->canReadLine() || process_->waitForReadyRead(timeoutMs)))
    answer += process_->readLine();
  return answer.trimmed().toStdString();
}

std::vector<OnvifSimulator::Request> OnvifSimulator::Requests(const std::string& op) const {
  std::vector<Request> out;
  std::ifstream in(log_.fileName().toStdString());
  std::string text;
  while (std::getline(in, text)) {
    if (text.rfind("t=", 0) != 0) continue;
    Request r;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
      // Splits at the first '=', so a value may hold more of them: "path=/a?b=c" gives the key
      // "path" and the value "/a?b=c". Words without '=' are skipped.
      const size_t eq = word.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
      if (key == "t")
        r.t = std::stod(value);
      else if (key == "dev")
        r.device = std::stoi(value);
      else if (key == "op")
        r.op = value;
      else
        r.fields[key] = value;
    }
    if (op.empty() || r.op == op) out.push_back(std::move(r));
  }
  return out;
}

std::string OnvifSimulator::Log() const {
  std::ifstream file(log_.fileName().toStdString());
  std::stringstream text;
  text << file.rdbuf();
  return startError_ + text.str();
}

}  // namespace npktest
