// The names a page (or the host's --param) may give a control, and how long
// a value of a setting may be. The control reads these names, the host warns
// about any other.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace npk {

// Page parameter names as the control reads them (compared without regard to
// case, as the property bag does): the settings table's page parameters, then
// kPageOnlyNames. A '#' stands for a panel number 1 ... 16 ("camera#" is
// camera1 ... camera16).
extern const std::vector<std::string_view> kPageParameters;

// Written by Save; a saved page carries them back and they mean nothing.
inline constexpr std::string_view kPageOnlyNames[] = {"ShowLegend", "XMLDSOID"};

// Settings a page must not choose (where files are written, which
// certificate is trusted): the settings file's alone (the table's rows read
// from the file but not from the page).
extern const std::vector<std::string_view> kSettingsFileOnly;
bool IsSettingsFileOnly(std::string_view name);

// Whether `name` is one of kPageParameters (any case).
bool IsPageParameter(std::string_view name);

// The known name nearest to `name` (fewest single-character edits, any case),
// as written in kPageParameters with a '#' made a number.
std::string NearestPageParameter(std::string_view name);

// The longest value a setting takes, in bytes: a URL what a URL may be, every
// other value (settings file, page, PARAM) a few KB. Longer ones are refused
// as a value that does not read.
inline constexpr size_t kMaxUrlLength = 8192;
inline constexpr size_t kMaxSettingLength = 4096;
size_t MaxValueLength(std::string_view name);

// A value as a message quotes it: cut to its first bytes when it is longer
// than a setting may be ("abc..."), never inside a UTF-8 character.
std::string QuotedValue(std::string_view name, std::string_view value);

// "a value of N bytes is longer than M bytes": why a too long value was refused.
std::string TooLongText(std::string_view name, size_t length);

}  // namespace npk
