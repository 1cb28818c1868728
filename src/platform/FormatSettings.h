// The process-wide date and time formats every load sets, and the formatting
// of dates and times with them. Only the tokens the control uses are known:
// d, dd, m, mm, mmm, yy, yyyy, h, hh, n/nn (minutes after h), s, ss.
#pragma once

#include <string>

namespace npk {

struct TFormatSettings {
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "ddmmmyy";
  std::string ShortTimeFormat = "hh:mm:ss";
  std::string LongTimeFormat = "hh:mm:ss";  // the host's, 24-hour
};

TFormatSettings& FormatSettings();

// Resets the formats to the control's values (date "/" and time ":"
// separators, "ddmmmyy" and "hh:mm:ss").
void SetControlFormats();

struct TCivilTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Formats with a picture like "ddmmmyy" or "hh:mm:ss"; "/" and ":" in the
// picture stand for the separators.
std::string FormatDateTime(const std::string& picture, const TCivilTime& t);

TCivilTime LocalNow();

}  // namespace npk
