#include "display/CaptionFit.h"

#include <QFontMetrics>
#include <QRegularExpression>

namespace npk {

TCaptionParts SplitCaption(const QString& caption) {
  TCaptionParts p;
  // "ddmmmyy hh:mm:ss": the comment's stamp and the sources' wall clock.
  static const QRegularExpression kStamp(
      QStringLiteral("\\d\\d\\p{L}{3}\\d\\d (\\d{1,2}:\\d\\d(?::\\d\\d)?)"));
  qsizetype stampAt = caption.size();
  for (auto it = kStamp.globalMatch(caption); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    stampAt = m.capturedStart();
    p.time = m.captured(1);
  }
  p.stamp = caption.mid(stampAt).trimmed();
  const QString front = caption.left(stampAt);
  const qsizetype alarmAt = front.indexOf(QStringLiteral(" ALARM:"));
  p.head = front.left(alarmAt < 0 ? front.size() : alarmAt).trimmed();
  if (alarmAt >= 0) p.alarm = front.mid(alarmAt).trimmed();
  return p;
}

QString FitCaption(const QString& caption, const QFontMetrics& fm, int width) {
  if (fm.horizontalAdvance(caption) <= width) return caption;
  const TCaptionParts p = SplitCaption(caption);
  const QString front = p.alarm.isEmpty() ? p.head : p.head + QLatin1Char(' ') + p.alarm;
  const QString space(QLatin1Char(' '));
  // `front` shortened at its end so that it and `end` fit.
  auto before = [&](const QString& end) {
    if (end.isEmpty()) return fm.elidedText(front, Qt::ElideRight, width);
    const int room = width - fm.horizontalAdvance(space + end);
    if (room <= 0) return QString();
    const QString shown = fm.elidedText(front, Qt::ElideRight, room);
    return shown.isEmpty() ? QString() : shown + space + end;
  };
  // The whole stamp, then its time of day alone, beside the whole camera.
  for (const QString& end : {p.stamp, p.time}) {
    if (end.isEmpty()) continue;
    if (front.isEmpty() && fm.horizontalAdvance(end) <= width) return end;
    const QString shown = before(end);
    if (!shown.isEmpty() && shown.startsWith(p.head)) return shown;
  }
  // No room for the whole camera beside the time: the camera gives way.
  if (const QString shown = before(p.time); !shown.isEmpty()) return shown;
  return fm.elidedText(p.time.isEmpty() ? front : p.time, Qt::ElideRight, width);
}

}  // namespace npk
