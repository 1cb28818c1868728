/*
 * Formats dates and times by walking a picture string run by run, a run being one character
 * repeated in either case. Field letters take their numbers from the civil time passed in, '/' and
 * ':' take their character from the one shared settings object, and other characters are copied.
 * The pictures stored in that object are not consulted here; the caller passes one in.
 */
#include "platform/FormatSettings.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace npk {

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

// LongTimeFormat is left as it is.
void SetControlFormats() {
  TFormatSettings& f = FormatSettings();
  f.DateSeparator = '/';
  f.TimeSeparator = ':';
  f.ShortDateFormat = "ddmmmyy";
  f.ShortTimeFormat = "hh:mm:ss";
}

std::string FormatDateTime(const std::string& picture, const TCivilTime& t) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const TFormatSettings& f = FormatSettings();
  std::string out;
  // Tells minutes from months for 'm'. Separators leave it set, so "hh:mm" gives minutes, while
  // "ddmmm" gives a month name.
  bool lastWasHour = false;
  char buf[16];
  for (size_t i = 0; i < picture.size();) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(picture[i])));
    size_t run = 1;
    while (i + run < picture.size() && std::tolower(static_cast<unsigned char>(picture[i + run])) == c) ++run;
    auto two = [&](int v, bool pad) {
      std::snprintf(buf, sizeof buf, pad ? "%02d" : "%d", v);
      out += buf;
    };
    switch (c) {
      case 'd':
        two(t.day, run >= 2);
        lastWasHour = false;
        break;
      case 'm':
        if (lastWasHour) {
          two(t.minute, run >= 2);
        } else if (run >= 3) {
          // A month outside 1 to 12 must not index the table.
          out += (t.month >= 1 && t.month <= 12) ? kMonths[t.month - 1] : "???";
        } else {
          two(t.month, run >= 2);
        }
        lastWasHour = false;
        break;
      case 'n':
        two(t.minute, run >= 2);
        lastWasHour = false;
        break;
      case 'y':
        if (run >= 4) {
          std::snprintf(buf, sizeof buf, "%04d", t.year);
          out += buf;
        } else {
          // The second remainder keeps negative years within 0 to 99: 2024 gives 24, and -1 gives
          // 99.
          two(((t.year % 100) + 100) % 100, true);
        }
        lastWasHour = false;
        break;
      case 'h':
        two(t.hour, run >= 2);
        lastWasHour = true;
        break;
      case 's':
        two(t.second, run >= 2);
        lastWasHour = false;
        break;
      case '/':
        out.append(run, f.DateSeparator);
        break;
      case ':':
        out.append(run, f.TimeSeparator);
        break;
      default:
        // Copies from the picture, not from c, to keep the original case. A space keeps the hour
        // mark, so "hh mm" still means minutes.
        out.append(picture, i, run);
        if (c != ' ') lastWasHour = false;
        break;
    }
    i += run;
  }
  return out;
}

TCivilTime LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace npk
