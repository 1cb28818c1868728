// The host's command line: stream URLs, a page or --param, and the options
// for scripts. Pure: parsed before Qt starts, so that a bad command line is
// the only line on stderr.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace npk {

struct THostOptions {
  std::string page;                                         // PAGE.html, or empty
  std::vector<std::string> urls;                            // stream URLs, one control each
  std::vector<std::pair<std::string, std::string>> params;  // --param, in order
  std::string snapshot;
  const char* snapshotFormat = nullptr;  // "PNG" or "JPEG", from the file's extension
  bool dumpState = false;
  std::string recordingFolder;  // the user's recording folder; empty: the settings file's
  std::optional<int> exitAfterMs;
  int snapshotEveryMs = 0;
  // The wall instead of controls: --cameras, --view, --tour, --screen, or no
  // page, URL or --param at all (then only when the cameras file is there).
  bool wall = false;
  bool wallAsked = false;          // by one of its options, not by their absence
  std::string camerasFile;         // empty: the settings directory's cameras.toml
  std::vector<std::string> views;  // one per screen, in order
  std::string tour;
  int screen = 0;  // 0: each view's own
};

struct THostArgs {
  enum class Outcome { Run, Help, Version, Error } outcome = Outcome::Run;
  THostOptions options;
  std::string error;  // the one line for stderr, without the program's name
};

// argv without the program's name.
THostArgs ParseHostArgs(const std::vector<std::string>& args);

std::string HostHelpText();

// An argument with a scheme ("name://") is a URL; anything else a page's file.
bool LooksLikeUrl(std::string_view argument);

// "http://" + argument when an argument that is no URL looks like a camera's
// address without its scheme, host[:port]/path (127.0.0.1:8090/display_pic.cgi);
// otherwise empty. For the error of a page that cannot be read.
std::string SchemeHint(std::string_view argument);

// The URL schemes the viewer streams from, in one place.
inline constexpr std::string_view kStreamSchemes[] = {"http", "https", "rtsp", "rtsps"};

// "PNG" for .png, "JPEG" for .jpg and .jpeg (any case); otherwise none.
const char* SnapshotFormatOf(std::string_view path);

// Exit statuses of `npkalto`.
inline constexpr int kHostDone = 0, kHostOutputFailed = 1, kHostUsage = 2;

}  // namespace npk
