// Read-only settings file with the profile-file rules the settings rely on:
// section and key names case-insensitive, values trimmed, one pair of
// enclosing quotes removed, first occurrence of a key wins, ';' lines are
// comments, lines without '=' ignored.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace npk {

class TIniFile {
 public:
  // A missing or unreadable file gives an empty view: every read returns its default.
  static TIniFile Load(const std::string& path);
  // Parses text as the contents of a settings file.
  static TIniFile FromText(std::string_view text);

  bool Loaded() const { return loaded_; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  // A value that is not an integer (decimal, "$1F" or "0x1F") gives the default.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
  bool HasKey(std::string_view section, std::string_view key) const;

 private:
  const std::string* Find(std::string_view section, std::string_view key) const;

  bool loaded_ = false;
  // Lower-cased section -> lower-cased key -> value.
  std::map<std::string, std::map<std::string, std::string>, std::less<>> sections_;
};

}  // namespace npk
