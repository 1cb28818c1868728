/*
 * Turns a frame's JPEG comment into a caption, a camera number and an angle, and passes zones and
 * alarm lines on to a sink. DecodeCommentText walks the "KEY: value" lines once. It acts on zones,
 * names, numbers and alarm lines as they come, but keeps date, time, offset, locale and alarm text
 * until the end, so those lines may stand anywhere. The stamp is computed as whole seconds since
 * 1970, shifted by the offset, then split back into a date. Nothing is kept between calls: the
 * previous camera comes in as an argument.
 */
#include "pipeline/CommentMetadata.h"

#include <array>
#include <optional>

#include "platform/FormatSettings.h"
#include "platform/TextConv.h"

namespace npk {

namespace {

// Splits `text` at `sep` into 1..4-digit decimal fields; nullopt unless the
// field count lies in [minFields, maxFields] and every field is all digits.
template <size_t N>
std::optional<std::array<int, N>> ReadNumberFields(std::string_view text, char sep, size_t minFields) {
  std::array<int, N> fields{};
  size_t count = 0;
  size_t pos = 0;
  while (true) {
    // Reached only when a separator followed the last allowed field, so "1/2/3/4" fails for three
    // fields.
    if (count == N) return std::nullopt;
    const size_t next = text.find(sep, pos);
    const std::string_view field = text.substr(pos, next == std::string_view::npos ? next : next - pos);
    // An empty field fails, so "1//2024" does not parse. At most four digits also keeps value at
    // 9999 or less.
    if (field.empty() || field.size() > 4) return std::nullopt;
    int value = 0;
    for (char c : field) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    fields[count++] = value;
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  // Fields that were not given stay 0: "12:30" read with a minimum of two yields 12, 30, 0.
  if (count < minFields) return std::nullopt;
  return fields;
}

bool IsLeapYear(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1..12, since it indexes the table; the caller checks the month first.
int DaysInMonth(int64_t y, int m) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[static_cast<size_t>(m - 1)];
}

// Days since 1970-01-01 of a proleptic Gregorian date (exact integer rule).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // The year is counted from March, so a leap day falls at its end; January and February belong to
  // the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day within the March-based year. For 1970-01-01, y is 1969 and doy 306; era 4 and doe 135080
  // then give 584388 + 135080 - 719468 = 0.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, through the same March-based year. Day -1 gives doy 305 and mp 9,
// which is 1969-12-31.
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// Rounds towards minus infinity where plain division rounds towards zero: -1 second is day -1,
// leaving 86399 seconds (23:59:59) and not a negative time of day.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

std::optional<int64_t> CommentDateTimeSeconds(std::string_view date, std::string_view time) {
  const auto dmy = ReadNumberFields<3>(date, '/', 3);
  const auto hms = ReadNumberFields<3>(time, ':', 2);
  if (!dmy || !hms) return std::nullopt;
  const int day = (*dmy)[0], month = (*dmy)[1];
  int64_t year = (*dmy)[2];
  // Counts the digits as written, not the value: "49" becomes 2049, while "0049" stays year 49.
  const size_t yearDigits = date.size() - date.rfind('/') - 1;
  if (yearDigits <= 2) year += year < 50 ? 2000 : 1900;
  // The month must be tested before DaysInMonth uses it as an index.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  const int hour = (*hms)[0], minute = (*hms)[1], second = (*hms)[2];
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::string FormatCommentStamp(std::string_view date, std::string_view time, int64_t offsetMinutes) {
  const auto seconds = CommentDateTimeSeconds(date, time);
  if (!seconds) return {};
  // Whole seconds, so an offset of whole minutes never rounds a second away.
  const int64_t total = *seconds + offsetMinutes * 60;
  const int64_t days = FloorDiv(total, 86400);
  const int64_t secondOfDay = total - days * 86400;
  int64_t y = 0;
  int m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  if (y < 1 || y > 9999) return {};

  // The control's date format and the host's long time format, as every date
  // and time the control shows.
  const TCivilTime t{static_cast<int>(y), m, d, static_cast<int>(secondOfDay / 3600),
                     static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60)};
  const TFormatSettings& f = FormatSettings();
  return FormatDateTime(f.ShortDateFormat, t) + " " + FormatDateTime(f.LongTimeFormat, t);
}

// Keys are matched through SameText, and lines without a colon or with an unlisted key are passed
// over. Caption parts are appended in the order of their lines; for the fields kept until the end,
// a later line replaces an earlier one.
CommentResult DecodeCommentText(std::string_view commentText, int frameCamera,
                                const CommentSettings& settings, CommentSink& sink) {
  CommentResult result;
  result.FrameCamera = frameCamera;
  result.Angle = 0;
  std::string alarmPart;
  std::optional<std::string> date, time, offset, locale;
  int lastAlarmPanel = 0;

  size_t pos = 0;
  while (pos < commentText.size()) {
    // A CR first in the text or right after an LF belongs to a CR LF pair.
    if (commentText[pos] == '\r') ++pos;
    const size_t lf = commentText.find('\n', pos);
    const std::string_view line =
        commentText.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    pos = lf == std::string_view::npos ? commentText.size() : lf + 1;

    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    const std::string value = Trim(line.substr(colon + 1));

    if (SameText(key, "VMDZONE")) {
      if (settings.VmdActive) sink.DrawZone(value);
    } else if (SameText(key, "SITE-ID")) {
      result.caption += " " + value;
    } else if (SameText(key, "NAME")) {
      result.caption += value;
    } else if (SameText(key, "NUMBER")) {
      result.caption += " " + value + ":";
      // Takes effect at once, so a TEXT line is routed by the NUMBER lines above it, or by the
      // previous frame's camera if there were none.
      if (const auto n = StrToIntStrict(value)) result.FrameCamera = *n;
    } else if (SameText(key, "DATE")) {
      date = value;
    } else if (SameText(key, "TIME")) {
      time = value;
    } else if (SameText(key, "ALARM-TEXT")) {
      alarmPart = " ALARM:" + value;
    } else if (SameText(key, "UTCOFFSET")) {
      offset = value;
    } else if (SameText(key, "LOCALE")) {
      locale = value;
    } else if (SameText(key, "ANGLE")) {
      result.Angle = StrToIntStrict(value).value_or(0);
    } else if (SameText(key, "TEXT")) {
      // "<number> : <text>": the number ends one character before the colon,
      // the text starts one character after it.
      const size_t p = value.find(':');
      // Without a camera number above 0 there is no panel to ask the sink for.
      if (p == std::string::npos || result.FrameCamera <= 0) continue;
      const int panel = sink.TextPanelFor(result.FrameCamera);
      if (panel < 1 || panel > 16 || !sink.StripVisible(panel)) continue;
      // For "12 : door" the colon is at 3, so the number is the first two characters and the text
      // starts at index 5.
      const auto number = StrToIntStrict(std::string_view(value).substr(0, p >= 1 ? p - 1 : 0));
      if (!number) continue;
      sink.AddAlarmLine(panel, p + 2 < value.size() ? value.substr(p + 2) : std::string(), *number);
      lastAlarmPanel = panel;
    }
  }
  if (lastAlarmPanel > 0) sink.MergeAlarmLines(lastAlarmPanel);

  std::string stamp;
  if (date && time) {
    const std::string offsetText =
        !settings.UtcOffsetSetting.empty() ? settings.UtcOffsetSetting : offset.value_or(std::string());
    // Starts at 0, so a comment without any offset still gets a stamp; an offset that does not
    // parse leaves the stamp empty.
    std::optional<int32_t> minutes = 0;
    if (!offsetText.empty()) minutes = StrToIntStrict(offsetText);
    if (minutes) stamp = FormatCommentStamp(*date, *time, *minutes);
  }
  // Alarm text and stamp follow the names whatever the order of the lines. The space is added even
  // when the stamp is empty.
  result.caption += alarmPart + " " + stamp;

  const std::string localeText =
      !settings.LocaleSetting.empty() ? settings.LocaleSetting : locale.value_or(std::string());
  if (UpperCase(localeText) != "DST") result.caption += " " + localeText;
  return result;
}

int32_t Hextoint(std::string_view hex) {
  uint32_t value = 0;
  uint32_t weight = 1;
  for (auto it = hex.rbegin(); it != hex.rend(); ++it, weight *= 16u) {
    const char c = *it;
    uint32_t digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<uint32_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<uint32_t>(c - 'a' + 10);
    // "1G" gives 16: the G adds nothing, but the 1 still has weight 16. From the ninth digit on
    // the weight has wrapped to 0.
    value += digit * weight;
  }
  return static_cast<int32_t>(value);
}

}  // namespace npk
