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

namespace npk {

namespace {

// Messages carry text from pages, scripts and servers: a CR or LF in them
// must not start a line of its own that reads as the control's. Control
// characters become \r, \n, \t or \xNN, and the backslash \\, so every line
// of the file is one message and the text can be read back exactly.
std::string EscapeForLog(const std::string& message) {
  std::string out;
  out.reserve(message.size());
  for (const char ch : message) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

}  // namespace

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
