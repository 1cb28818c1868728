/*
 * Works out where settings, state, data and recordings live from environment variables, with fixed
 * places below the home directory as fallbacks. The environment is read anew on each call, and the
 * functions only return paths or test them; they create no directories.
 */
#include "platform/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace npk {

namespace {
// Unset and empty variables look alike to the callers, so both lead to the fallback.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}
std::string Home() {
  std::string h = Env("HOME");
  // Without HOME the fallback paths become relative to the current directory.
  return h.empty() ? std::string(".") : h;
}
std::string XdgDir(const char* var, const char* fallbackBelowHome) {
  std::string d = Env(var);
  // Only an absolute value counts. With XDG_STATE_HOME unset and HOME=/home/u, the state directory
  // is /home/u/.local/state/npkalto.
  if (d.empty() || d.front() != '/') d = Home() + "/" + fallbackBelowHome;
  return d + "/npkalto";
}
// XDG_VIDEOS_DIR as xdg-user-dirs writes it: XDG_VIDEOS_DIR="$HOME/Videos".
std::string UserDirsVideos() {
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') config = Home() + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  for (std::string line; std::getline(in, line);) {
    const std::string key = "XDG_VIDEOS_DIR=\"";
    // A commented-out line fails the prefix test and is passed over.
    if (!line.starts_with(key) || !line.ends_with('"')) continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    // "$HOME" is 5 characters, so "$HOME/Films" becomes "/home/u" + "/Films".
    if (value.starts_with("$HOME")) value = Home() + value.substr(5);
    // The first matching line decides; a relative path gives an empty string, which sends the
    // caller to its own default.
    return value.starts_with('/') ? value : std::string();
  }
  return {};
}
}  // namespace

// NPKALTO_CONFIG_DIR is used exactly as given, with no subfolder added.
std::string SettingsDirectory() {
  std::string d = Env("NPKALTO_CONFIG_DIR");
  return d.empty() ? XdgDir("XDG_CONFIG_HOME", ".config") : d;
}
std::string SettingsFilePath() {
  return SettingsDirectory() + "/NPKalto.ini";
}
std::string PlaceholderPicturePath() {
  return SettingsDirectory() + "/NPkalto.jpg";
}
std::string StateDirectory() {
  return XdgDir("XDG_STATE_HOME", ".local/state");
}
std::string DefaultLogFilePath() {
  return StateDirectory() + "/NPKaltodebug.log";
}
std::string ClassRegistryPath() {
  return XdgDir("XDG_DATA_HOME", ".local/share") + "/classes.ini";
}

std::string DefaultRecordingFolder() {
  std::string videos = Env("XDG_VIDEOS_DIR");
  // The environment comes first, then the user-dirs file, then "Videos" below the home directory.
  if (videos.empty() || videos.front() != '/') videos = UserDirsVideos();
  if (videos.empty()) videos = Home() + "/Videos";
  return videos + "/NPKalto";
}

std::string CurrentDirectory() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string(".") : p.string();
}

bool DirectoryExists(const std::string& path) {
  std::error_code ec;
  // With the error code, a failed query gives false instead of throwing.
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // A directory does not count as a file here.
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace npk
