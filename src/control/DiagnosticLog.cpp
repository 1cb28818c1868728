// The diagnostic log: one line per notable event in debug mode, written by
// open, append and close so that several controls can share the file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "control/NPKaltoImpl.h"
#include "platform/FormatSettings.h"
#include "platform/Paths.h"
#include "platform/TextConv.h"

namespace npk {

void TNPKaltoPlugin::Dbug(const std::string& message) {
  if (!Display.DebugMode) return;
  const std::string path = LogFile.empty() ? DefaultLogFilePath() : LogFile;
  std::error_code ec;
  const auto dir = std::filesystem::path(path).parent_path();
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  const std::string line = FormatDateTime(FormatSettings().LongTimeFormat, LocalNow()) + " " +
                           EscapeForLog(message) + " " +
                           std::to_string(static_cast<unsigned long long>(winId())) + "\r\n";
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) throw std::runtime_error("Cannot open log file " + path + ": " + std::strerror(errno));
  const bool written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) throw std::runtime_error("Cannot write log file " + path);
}

bool TNPKaltoPlugin::TryDbug(const std::string& message) noexcept {
  try {
    Dbug(message);
    logFailureShown_ = false;
    return true;
  } catch (const std::exception& e) {
    try {
      if (!logFailureShown_) StatMsg(e.what());
      logFailureShown_ = true;
    } catch (...) {
    }
  } catch (...) {
  }
  return false;
}

void TNPKaltoPlugin::ReportFailure(const std::string& where, const std::string& what,
                                   const std::string& userText) noexcept {
  try {
    TryDbug(where + " failed: " + what);
    if (!userText.empty()) StatMsg(userText);
  } catch (...) {
    // Out of memory while reporting: nothing more can be said.
  }
}

}  // namespace npk
