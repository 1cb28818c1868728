#include "sources/PanelCaption.h"

#include <QTime>
#include <algorithm>
#include <ctime>

#include "platform/FormatSettings.h"

namespace npk {

namespace {

TCivilTime CivilTimeOf(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  return TCivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace

std::string PanelCaption(const std::string& name, const TSourcePicture& picture) {
  if (picture.hasCaption) return name.empty() ? picture.caption : name;
  const TFormatSettings& f = FormatSettings();
  const TCivilTime t = CivilTimeOf(picture.info.wallClock);
  return name + " " + FormatDateTime(f.ShortDateFormat, t) + " " + FormatDateTime(f.LongTimeFormat, t);
}

std::string PanelMarkText(const TPanelWatch& watch, int64_t nowMs) {
  if (!watch.Marked()) return {};
  // The wall clock of the last picture (or, before the first, of the start
  // of the wait), from the monotonic ticks.
  const int64_t ago = std::clamp<int64_t>(nowMs - watch.MarkTick(), 0, 24LL * 3600 * 1000);
  const QTime at = QTime::currentTime().addMSecs(-static_cast<int>(ago));
  return PanelMarkText(watch.Mark(), at.hour(), at.minute(), at.second());
}

}  // namespace npk
