// Command line of the camera server: every option, its value rules and the
// help text. Pure: no Qt, so a bad option never reaches the event loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace camserver {

enum class AuthMode { Invalid, Basic, DigestMd5, DigestSha256 };

struct Options {
  std::string bindAddress = "127.0.0.1";
  int port = 0;  // 0: the kernel picks one

  int fps = 10;  // 0: flood (as fast as the client reads)
  int quality = 75;
  bool grey = false;
  bool pregen = false;

  std::string user;
  std::string password;
  bool hasCredentials() const { return !user.empty() || !password.empty(); }
  AuthMode authMode = AuthMode::Basic;

  // TLS: both set, or neither (plain HTTP).
  std::string tlsCert;
  std::string tlsKey;
  bool tls() const { return !tlsCert.empty(); }

  // Comment metadata.
  std::string site = "Demo";
  std::string locale = "GMT";
  int utcOffsetMin = 0;
  bool alarms = false;
  bool vmd = false;
  std::optional<int> angle;

  // Fault modes and limits; 0 means off.
  int64_t closeAfterFrames = 0;
  int64_t stallAfterFrames = 0;
  int64_t totalFrames = 0;
  int64_t oversizeAtFrame = 0;
  int64_t closeAtEoiFrame = 0;  // close right after this frame's last byte
  bool html = false;            // a 200 with an HTML page instead of the stream
  bool headerOnly = false;      // the stream's header, then nothing
  bool silent = false;          // read the request, never answer
  bool chunked = false;         // HTTP/1.1 with Transfer-Encoding: chunked
  int garbageBytes = 0;
  int dripBytes = 0;
  int dripIntervalMs = 0;
  bool drip() const { return dripBytes > 0; }
};

struct ParseResult {
  enum class Outcome { Invalid, Run, ShowHelp, Error };
  Outcome outcome = Outcome::Invalid;
  Options options;
  std::string error;  // for Outcome::Error: one line, without the program name
};

ParseResult ParseOptions(const std::vector<std::string>& args);

std::string HelpText();

// True for 127.0.0.0/8 and ::1, the only addresses the server may listen on.
bool IsLoopbackAddress(const std::string& address);

}  // namespace camserver
