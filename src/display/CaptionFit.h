// How a caption is shortened to the width of its bar: the camera and the
// time stay, what stands between them gives way.
#pragma once

#include <QString>

class QFontMetrics;

namespace npk {

// A caption as the comment reader and the cameras' sources write it: the
// camera (site, number, name), the alarm part (" ALARM:" and its text), and
// the time stamp at the end (date, time of day, a locale after it).
struct TCaptionParts {
  QString head;    // what comes before the alarm part, trimmed
  QString camera;  // the head from the camera's number on ("1:Camera 1"), else the head
  QString alarm;   // "ALARM:...", or empty
  QString stamp;   // "04Jan27 07:41:23 GMT", or empty
  QString time;    // the stamp's time of day alone, "07:41:23"
};
TCaptionParts SplitCaption(const QString& caption);

// The caption as drawn in `width` pixels: whole when it fits; else the alarm
// part shortened at its end with "…", then the time of day without the date
// and locale, then the site before the camera's number ("…1:Camera 1"),
// then the alarm, and only then the camera shortened too.
QString FitCaption(const QString& caption, const QFontMetrics& fm, int width);

}  // namespace npk
