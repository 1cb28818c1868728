/*
 * Formats the status bar's rate line, makes control characters visible and composes panel titles.
 * StatsLine is the only function here that changes its input: it moves the caller's counters on
 * whenever it returns a line.
 */
#include "display/StatusText.h"

#include <cinttypes>
#include <cstdio>

namespace npk {

namespace {

std::string Padded3(int64_t value) {
  char buffer[32];
  // Pads to at least three characters: 98 becomes " 98", while 1200 stays as it is.
  std::snprintf(buffer, sizeof buffer, "%3" PRId64, value);
  return buffer;
}

}  // namespace

std::optional<std::string> StatsLine(StatsState& s, int64_t nowMs) {
  const int64_t d = nowMs - s.StatTick;
  if (d < 1000) return std::nullopt;

  // Bytes times 8 per millisecond is kilobits per second.
  std::string text = "Inst=" + Padded3((s.RecvCount - s.StatRecvCount) * 8 / d) + "k/sec";
  const int64_t sinceStart = nowMs - s.StartTick;
  // The average is left out while no time has passed since the start, which also avoids dividing
  // by zero.
  if (sinceStart > 0) text += ", Avg=" + Padded3(s.RecvCount * 8 / sinceStart) + "k/sec";
  s.StatTick = nowMs;
  s.StatRecvCount = s.RecvCount;
  // Frames per second, rounded down: 25 frames in 2000 ms give 12.
  text += " (" + std::to_string(static_cast<int64_t>(s.StatFrames) * 1000 / d) + ")";
  s.StatFrames = 0;
  return text;
}

QString EscapeControlCharacters(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c.category() != QChar::Other_Control)
      out += c;
    else if (c == u'\r')
      out += QStringLiteral("\\r");
    else if (c == u'\n')
      out += QStringLiteral("\\n");
    else if (c == u'\t')
      out += QStringLiteral("\\t");
    else
      out += QStringLiteral("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
  }
  return out;
}

std::string PanelTitleText(const std::string& comment, bool recording, const std::string& path) {
  if (!recording) return comment;
  // An empty comment counts as ended, so the title then begins with "File: " and not with a blank
  // line.
  const bool lineEnded = comment.empty() || comment.back() == '\n' || comment.back() == '\r';
  return comment + (lineEnded ? "" : "\r\n") + "File: " + path;
}

}  // namespace npk
