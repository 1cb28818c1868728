// Every setting once: its name, where it may be set (the settings file, the
// page, PARAM), how each of them reads a value, what a bad value does, the
// field it sets and its key in the state dump. Getini, Getargs, PARAM's plain
// settings, the page's known names and the dump's settings keys are driven by
// this table; a new setting is one row.
#pragma once

#include <QJsonValue>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace npk {

class TNPKaltoPlugin;

// The field a row sets.
using TSettingField = std::variant<bool*, int32_t*, double*, std::string*>;

// How the settings file's value is read (the key's default when it is missing).
enum class TFileRule {
  None,       // not in the file
  Integer,    // a number that does not read: the default
  Text,       // as it stands
  Trimmed,    // without the blanks around it
  Directory,  // the user's recording folder (RecordingFolder), its default when missing
  Decimal,    // a number that does not read: the default
  True,       // on only for "TRUE" (any case)
  NotFalse,   // off only for "FALSE" (any case)
  Split,      // on only for "H" (any case)
  Validated,  // reset to the default, then set when the value is good
};

// How the page's value is read; a value longer than a setting may be is one
// that does not read (and the log says so).
enum class TPageRule {
  None,             // not a page parameter
  Text,             // as it stands
  StartsRecording,  // as it stands; whether it was given says whether to record
  Integer,          // a number that does not read: the field keeps its value
  IntegerOr,        // a number that does not read: pageFallback
  DecimalOr,        // a number that does not read: pageFallback
  True,             // empty: unchanged; on for "TRUE" (any case), else off
  NotFalse,         // empty: unchanged; off for "FALSE" (any case), else on
  Split,            // empty: unchanged; on for "H" (any case), else off
  PanelSide,        // a whole number from 1, else unchanged
  Validated,        // set when the value is good, else unchanged
};

// How PARAM reads a value; one that does not read fails the call with its
// reason and changes nothing.
enum class TParamRule {
  None,       // not a command
  Own,        // a command with an action of its own (kParamCommands)
  Text,       // as it stands
  Truth,      // true for a first character of "1JTXY" (any case)
  Integer,    // a number, else "'X' is not a valid integer value"
  Decimal,    // a number, else "'X' is not a valid floating point value"
  Split,      // on for "H" (any case)
  Validated,  // set, else "'X' " + badValue
};

struct TSetting {
  std::string_view name;     // the page's (any case) and PARAM's (exactly) name, the file's key
  std::string_view section;  // the settings file's section
  int fileOrder;             // the settings file's read order; 0: not read from it
  TFileRule file;
  std::string_view fileDefault;
  TPageRule page;
  double pageFallback;
  TParamRule param;
  TSettingField (*field)(TNPKaltoPlugin& c);  // nullptr: set only through `set`
  // Validated rules: set the value, false (nothing changed) for a bad one;
  // `reset` sets the default.
  bool (*set)(TNPKaltoPlugin& c, std::string_view value);
  void (*reset)(TNPKaltoPlugin& c);
  std::string_view badValue;
  // After PARAM set the value; after the page's value was read (given or not).
  void (*changed)(TNPKaltoPlugin& c);
  void (*afterPage)(TNPKaltoPlugin& c);
  std::string_view dumpKey;                     // empty: not in the dump
  QJsonValue (*dump)(const TNPKaltoPlugin& c);  // nullptr: the field as it is
};

// In the page's read order.
std::span<const TSetting> Settings();
// The row of a name (PARAM's: exact); nullptr when there is none.
const TSetting* FindSetting(std::string_view name);
// The rows whose value is a URL (url, cameraN, cameraNmain): their
// credentials are redacted wherever a value is quoted.
bool IsUrlSetting(std::string_view name);

// Drivers of the table: the settings file, the page (its value when given,
// and whether it was longer than a setting may be), PARAM (throws
// EConvertError for a value that does not read), the dump's value.
class TIniFile;
void ReadFileSetting(TNPKaltoPlugin& c, const TSetting& s, const TIniFile& ini);
void ReadPageSetting(TNPKaltoPlugin& c, const TSetting& s, bool given, bool tooLong,
                     const std::string& value);
void ApplyParamSetting(TNPKaltoPlugin& c, const TSetting& s, const std::string& value);
QJsonValue DumpSetting(const TNPKaltoPlugin& c, const TSetting& s);

}  // namespace npk
