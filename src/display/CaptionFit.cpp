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
  // " SITE NUMBER:NAME": the camera is its number and name.
  static const QRegularExpression kNumber(QStringLiteral("\\s(\\d+:)"));
  p.camera = p.head;
  for (auto it = kNumber.globalMatch(p.head); it.hasNext();)
    p.camera = p.head.mid(it.next().capturedStart(1));
  return p;
}

QString FitCaption(const QString& caption, const QFontMetrics& fm, int width) {
  if (fm.horizontalAdvance(caption) <= width) return caption;
  const TCaptionParts p = SplitCaption(caption);
  const QString space(QLatin1Char(' ')), ellipsis(QChar(0x2026));
  const QString alarm = p.alarm.isEmpty() ? QString() : space + p.alarm;
  // `front` shortened at its end so that it and `end` fit.
  auto before = [&](const QString& front, const QString& end) {
    if (end.isEmpty()) return fm.elidedText(front, Qt::ElideRight, width);
    const int room = width - fm.horizontalAdvance(space + end);
    if (room <= 0) return QString();
    const QString shown = fm.elidedText(front, Qt::ElideRight, room);
    return shown.isEmpty() ? QString() : shown + space + end;
  };
  if (p.head.isEmpty() && p.alarm.isEmpty()) {
    for (const QString& end : {p.stamp, p.time})
      if (!end.isEmpty() && fm.horizontalAdvance(end) <= width) return end;
  } else {
    // The camera whole beside the whole stamp, then beside its time of day
    // alone, the alarm shortened; then without the site before the camera's
    // number, and then without the alarm.
    const QString camera = p.camera == p.head ? p.head : ellipsis + p.camera;
    const struct {
      QString front, end, kept;
    } tries[] = {
        {p.head + alarm, p.stamp, p.head},
        {p.head + alarm, p.time, p.head},
        {camera + alarm, p.time, camera},
        {camera, p.time, camera},
    };
    for (const auto& t : tries) {
      if (t.end.isEmpty()) continue;
      const QString shown = before(t.front, t.end);
      if (!shown.isEmpty() && shown.startsWith(t.kept)) return shown;
    }
  }
  // No room for the whole camera beside the time: the camera gives way.
  if (const QString shown = before(p.head + alarm, p.time); !shown.isEmpty()) return shown;
  return fm.elidedText(p.time.isEmpty() ? p.head + alarm : p.time, Qt::ElideRight, width);
}

}  // namespace npk
