/*
 * Converts between wall-clock microseconds since 1970 and the texts people and files use: clock
 * times, dates, durations and ISO stamps. Formatting splits a time into whole seconds and a
 * remainder with FloorDiv, then lets the C library find the civil date. Parsing goes the other way
 * through small helpers that move a shared position along the text, and the public functions
 * accept the result only if nothing is left over. Nothing is kept between calls, but local times
 * depend on the process's time zone.
 */
#include "review/WallTime.h"

#include <cstdio>
#include <ctime>

namespace npk {

namespace {

// Rounds down where C++ division rounds toward zero: -1 by 1000000 gives -1, not 0. The divisor
// must be positive.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

struct TLocal {
  struct tm civil {};
  int64_t micros = 0;
  bool ok = false;
};
TLocal LocalOf(TWallUs t) {
  TLocal out;
  const int64_t seconds = FloorDiv(t, kUsPerSecond);
  // Rounding down keeps this within 0 to 999999 even before 1970: t = -1 is second -1 plus 999999
  // microseconds.
  out.micros = t - seconds * kUsPerSecond;
  const time_t s = static_cast<time_t>(seconds);
  out.ok = localtime_r(&s, &out.civil) != nullptr;
  return out;
}

// Digits at text[at, at + count) as a number; false when any is not a digit.
bool Digits(std::string_view text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t k = 0; k < count; ++k) {
    const char c = text[at + k];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// ".fff..." at text[at]: microseconds (more digits than six are cut); the
// position after it.
bool Fraction(std::string_view text, size_t& at, int64_t& micros) {
  micros = 0;
  // The fraction is optional: without a point nothing is consumed and the result is zero.
  if (at >= text.size() || text[at] != '.') return true;
  ++at;
  size_t digits = 0;
  int64_t scale = 100000;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    // Each digit is worth a tenth of the one before: ".25" gives 2 * 100000 + 5 * 10000 = 250000.
    if (digits < 6) micros += (text[at] - '0') * scale;
    scale /= 10;
    ++digits;
    ++at;
  }
  // Refuses a bare point and more than nine digits.
  return digits > 0 && digits <= 9;
}

bool ValidDate(int year, int month, int day) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked here, before it serves as an index into kDays.
  if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The table gives February 29 days, so only common years need the exception; 2000 is a leap
  // year, 2100 is not.
  return day <= (month == 2 && !leap ? 28 : kDays[month - 1]);
}

// "hh:mm[:ss[.f]]" at text[at]: seconds into the day, microseconds.
bool TimeOfDay(std::string_view text, size_t& at, bool secondsRequired, int64_t& seconds, int64_t& micros) {
  int h = 0, m = 0, s = 0;
  micros = 0;
  if (!Digits(text, at, 2, h) || at + 2 >= text.size() || text[at + 2] != ':' || !Digits(text, at + 3, 2, m))
    return false;
  at += 5;
  if (at < text.size() && text[at] == ':') {
    if (!Digits(text, at + 1, 2, s)) return false;
    at += 3;
    if (!Fraction(text, at, micros)) return false;
  } else if (secondsRequired) {
    return false;
  }
  // Second 60 is let through for leap seconds: "23:59:60" gives 86400, the first second of the
  // next day.
  if (h > 23 || m > 59 || s > 60) return false;
  seconds = int64_t{h} * 3600 + m * 60 + s;
  return true;
}

// "Z", "+hh:mm", "-hh:mm" or "+hhmm" at text[at], to the end: the offset in
// seconds east of UTC. none: nothing there (local time, or UTC for ISO).
enum class TZone { None, Utc, Offset, Bad };
// The zone must reach the end of the text, so anything after it is Bad. "+05:30" and "+0530" both
// give 5 * 3600 + 30 * 60 = 19800.
TZone ZoneAt(std::string_view text, size_t at, int64_t& offsetSeconds) {
  offsetSeconds = 0;
  if (at == text.size()) return TZone::None;
  if (text[at] == 'Z' || text[at] == 'z') return at + 1 == text.size() ? TZone::Utc : TZone::Bad;
  if (text[at] != '+' && text[at] != '-') return TZone::Bad;
  const int sign = text[at] == '-' ? -1 : 1;
  int h = 0, m = 0;
  if (!Digits(text, at + 1, 2, h)) return TZone::Bad;
  size_t next = at + 3;
  if (next < text.size() && text[next] == ':') ++next;
  if (!Digits(text, next, 2, m) || next + 2 != text.size() || h > 23 || m > 59) return TZone::Bad;
  offsetSeconds = sign * (int64_t{h} * 3600 + m * 60);
  return TZone::Offset;
}

// A UTC civil time's seconds since 1970 (the C library's own rule).
int64_t UtcSeconds(int year, int month, int day, int64_t secondsOfDay) {
  // timegm reads the fields as UTC whatever the local zone is.
  struct tm civil {};
  civil.tm_year = year - 1900;
  civil.tm_mon = month - 1;
  civil.tm_mday = day;
  return int64_t{timegm(&civil)} + secondsOfDay;
}

// A local civil time to the wall scale; the day's own rule for daylight saving.
std::optional<TWallUs> FromLocal(int year, int month, int day, int64_t secondsOfDay, int64_t micros) {
  struct tm civil {};
  civil.tm_year = year - 1900;
  civil.tm_mon = month - 1;
  civil.tm_mday = day;
  // An hour of 24 or more is allowed here, since mktime carries it over into the following day.
  civil.tm_hour = static_cast<int>(secondsOfDay / 3600);
  civil.tm_min = static_cast<int>(secondsOfDay / 60 % 60);
  civil.tm_sec = static_cast<int>(secondsOfDay % 60);
  // -1 has mktime work out whether daylight saving applies at that time.
  civil.tm_isdst = -1;
  const time_t s = mktime(&civil);
  if (s == static_cast<time_t>(-1)) return std::nullopt;
  return int64_t{s} * kUsPerSecond + micros;
}

// "YYYY-MM-DD" then "T" or a blank, then "hh:mm[:ss]": its parts.
bool DateAndTime(std::string_view text, bool secondsRequired, int& y, int& mo, int& d, int64_t& seconds,
                 int64_t& micros, size_t& at) {
  // The length test must come before the separators are looked at, as they are read by fixed
  // index.
  if (!Digits(text, 0, 4, y) || text.size() < 11 || text[4] != '-' || !Digits(text, 5, 2, mo) ||
      text[7] != '-' || !Digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != 't' && text[10] != ' '))
    return false;
  at = 11;
  return ValidDate(y, mo, d) && TimeOfDay(text, at, secondsRequired, seconds, micros);
}

}  // namespace

TWallUs WallNowUs() {
  return WallUsOf(std::chrono::system_clock::now());
}

std::string ClockText(TWallUs t) {
  const TLocal l = LocalOf(t);
  if (!l.ok) return "?";
  char out[16];
  std::snprintf(out, sizeof out, "%02d:%02d:%02d", l.civil.tm_hour, l.civil.tm_min, l.civil.tm_sec);
  return out;
}

std::string DateTimeText(TWallUs t) {
  const TLocal l = LocalOf(t);
  if (!l.ok) return "?";
  char out[48];
  int n = std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", l.civil.tm_year + 1900,
                        l.civil.tm_mon + 1, l.civil.tm_mday, l.civil.tm_hour, l.civil.tm_min, l.civil.tm_sec);
  const int ms = static_cast<int>(l.micros / 1000);
  // Milliseconds are cut, not rounded, and shown only when not zero, so 250 microseconds past a
  // second print as the whole second.
  if (ms != 0 && n > 0) std::snprintf(out + n, sizeof out - static_cast<size_t>(n), ".%03d", ms);
  return out;
}

std::string DurationText(TWallUs us) {
  const bool negative = us < 0;
  // Cutting to whole milliseconds first keeps the seconds from rounding up to 60.000: 59999999
  // microseconds print as "59.999 s". 3723004000 print as "1 h 02 min 03.004 s".
  const int64_t ms = (negative ? -us : us) / 1000;
  const int64_t h = ms / 3600000, m = ms / 60000 % 60;
  const double s = static_cast<double>(ms % 60000) / 1000.0;
  char out[64];
  if (h > 0)
    std::snprintf(out, sizeof out, "%s%lld h %02lld min %06.3f s", negative ? "-" : "",
                  static_cast<long long>(h), static_cast<long long>(m), s);
  else if (m > 0)
    std::snprintf(out, sizeof out, "%s%lld min %06.3f s", negative ? "-" : "", static_cast<long long>(m), s);
  else
    std::snprintf(out, sizeof out, "%s%.3f s", negative ? "-" : "", s);
  return out;
}

std::string IsoUtcText(TWallUs t) {
  // Rounding down keeps the six-digit fraction positive: t = -1 gives 1969-12-31T23:59:59.999999Z.
  const int64_t seconds = FloorDiv(t, kUsPerSecond);
  const time_t s = static_cast<time_t>(seconds);
  struct tm civil {};
  if (!gmtime_r(&s, &civil)) return {};
  char out[96];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", civil.tm_year + 1900,
                civil.tm_mon + 1, civil.tm_mday, civil.tm_hour, civil.tm_min, civil.tm_sec,
                static_cast<long long>(t - seconds * kUsPerSecond));
  return out;
}

std::optional<TWallUs> ParseIsoUtc(std::string_view text) {
  int y = 0, mo = 0, d = 0;
  int64_t seconds = 0, micros = 0, offset = 0;
  size_t at = 0;
  if (!DateAndTime(text, true, y, mo, d, seconds, micros, at)) return std::nullopt;
  if (ZoneAt(text, at, offset) == TZone::Bad) return std::nullopt;
  // An offset east of UTC is subtracted: 12:00 at +02:00 is 10:00 UTC. A text with no zone has
  // offset 0 and is read as UTC.
  return (UtcSeconds(y, mo, d, seconds) - offset) * kUsPerSecond + micros;
}

// Tries a full date and time first, then a time of day alone. The flag in the result is true for
// the second form, whose value counts from midnight and still needs a day; LocalTimeOfDay can join
// the two.
std::optional<TTypedTime> ParseTypedTime(std::string_view text) {
  int y = 0, mo = 0, d = 0;
  int64_t seconds = 0, micros = 0, offset = 0;
  size_t at = 0;
  if (DateAndTime(text, false, y, mo, d, seconds, micros, at)) {
    const TZone zone = ZoneAt(text, at, offset);
    if (zone == TZone::Bad) return std::nullopt;
    if (zone == TZone::None) {
      const auto local = FromLocal(y, mo, d, seconds, micros);
      if (!local) return std::nullopt;
      return TTypedTime{*local, false};
    }
    return TTypedTime{(UtcSeconds(y, mo, d, seconds) - offset) * kUsPerSecond + micros, false};
  }
  // The failed attempt above may have moved the position, so the second one starts over. No zone
  // is accepted after a bare time.
  at = 0;
  if (!TimeOfDay(text, at, false, seconds, micros) || at != text.size()) return std::nullopt;
  return TTypedTime{seconds * kUsPerSecond + micros, true};
}

TWallUs LocalMidnight(TWallUs t) {
  const TLocal l = LocalOf(t);
  if (!l.ok) return t;
  // When the C library cannot convert the time, t itself comes back.
  return FromLocal(l.civil.tm_year + 1900, l.civil.tm_mon + 1, l.civil.tm_mday, 0, 0).value_or(t);
}

TWallUs LocalTimeOfDay(TWallUs midnight, TWallUs offsetUs) {
  const TLocal l = LocalOf(midnight);
  if (!l.ok) return midnight + offsetUs;
  const int64_t seconds = FloorDiv(offsetUs, kUsPerSecond);
  // Goes through the civil date instead of adding the offset, so that 15:00 stays 15:00 when the
  // clocks change. On a day that skips an hour in the morning, midnight plus 15 hours would read
  // 16:00.
  return FromLocal(l.civil.tm_year + 1900, l.civil.tm_mon + 1, l.civil.tm_mday, seconds,
                   offsetUs - seconds * kUsPerSecond)
      .value_or(midnight + offsetUs);
}

std::optional<TWallUs> ParseOffset(std::string_view text) {
  // Up to three fields separated by ":", the last with a fraction.
  int64_t total = 0;
  int fields = 0;
  size_t at = 0;
  for (;;) {
    size_t start = at;
    int64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 12)
      value = value * 10 + (text[at++] - '0');
    if (at == start) return std::nullopt;
    // Only the first field may pass 59: "90:00" is 5400 seconds, while "1:75" is refused.
    if (fields > 0 && value >= 60) return std::nullopt;
    // Each further field makes the earlier ones worth 60 times more, so the last is always
    // seconds: "1:02:03.5" goes 1, 62, 3723 and ends as 3723500000 microseconds.
    total = total * 60 + value;
    ++fields;
    if (at < text.size() && text[at] == ':' && fields < 3) {
      ++at;
      continue;
    }
    break;
  }
  int64_t micros = 0;
  // A fourth field or any other leftover text fails here, because the loop stops in front of it.
  if (!Fraction(text, at, micros) || at != text.size()) return std::nullopt;
  return total * kUsPerSecond + micros;
}

}  // namespace npk
