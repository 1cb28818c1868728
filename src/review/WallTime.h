// Recorded wall-clock times: microseconds since 1970-01-01 UTC, the one scale
// on which every kind of recording is placed (Matroska's DateUTC, MP4's
// creation time, the UTC date and time in a JPEG frame's comment), and their
// texts: as the user reads them (local time) and as files store them (ISO 8601).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace npk {

using TWallUs = int64_t;

inline constexpr TWallUs kUsPerSecond = 1000000;

TWallUs WallNowUs();
inline TWallUs WallUsOf(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}
inline std::chrono::system_clock::time_point TimePointOf(TWallUs us) {
  return std::chrono::system_clock::time_point(std::chrono::microseconds(us));
}

// "03:12:07" in local time: what the messages say ("No recording at 03:12:07").
std::string ClockText(TWallUs t);
// "2026-03-14 03:12:07.600" in local time (milliseconds only when not zero).
std::string DateTimeText(TWallUs t);
// "1.400 s", "2 min 05.000 s", "1 h 02 min 05.000 s".
std::string DurationText(TWallUs us);

// "2026-03-14T03:12:07.123456Z": how a part's start is written into the file.
std::string IsoUtcText(TWallUs t);
// Reads ISO 8601 date-times: "YYYY-MM-DD", "T" or a blank, "hh:mm:ss", an
// optional fraction (up to microseconds), then "Z" or "+hh:mm"/"-hh:mm" (UTC
// when none). nullopt for anything else, or a date outside 1970 ... 9999.
std::optional<TWallUs> ParseIsoUtc(std::string_view text);

// A time the user types: "YYYY-MM-DD hh:mm:ss[.fff]" (or with "T"), in local
// time unless it ends in "Z" or an offset; or a time of day alone,
// "hh:mm[:ss[.fff]]", whose date the caller chooses (dayOnly set, the value
// then the offset into the day in microseconds).
struct TTypedTime {
  TWallUs value = 0;
  bool dayOnly = false;
};
std::optional<TTypedTime> ParseTypedTime(std::string_view text);
// Local midnight of the day t lies in; and the same day's wall time of an
// offset into it (daylight saving changes kept right).
TWallUs LocalMidnight(TWallUs t);
TWallUs LocalTimeOfDay(TWallUs midnight, TWallUs offsetUs);

// Seconds into a part as the user types them: "75", "75.5", "1:15", "0:01:15.5".
std::optional<TWallUs> ParseOffset(std::string_view text);

}  // namespace npk
