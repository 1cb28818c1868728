#include "display/StatusText.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>

namespace npk {

namespace {

// Fixed two decimals without the C locale's separator (the process locale
// may use ",").
std::string Fixed(double value, int decimals) {
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

std::string Padded3(int64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%3" PRId64, value);
  return buffer;
}

}  // namespace

std::string NumberOfBytes(double value) {
  constexpr double kKB = 1024.0, kMB = 1048576.0, kGB = 1073741824.0;
  if (value < kKB) return Fixed(value, 0) + " bytes";
  if (value < kMB) return Fixed(value / kKB, 2) + " KB";
  if (value < kGB) return Fixed(value / kMB, 2) + " MB";
  return Fixed(value / kGB, 2) + " GB";
}

std::optional<std::string> StatsLine(StatsState& s, int64_t nowMs) {
  const int64_t d = nowMs - s.StatTick;
  if (d < 1000) return std::nullopt;

  // Bytes times 8 per millisecond is kilobits per second.
  std::string text = "Inst=" + Padded3((s.RecvCount - s.StatRecvCount) * 8 / d) + "k/sec";
  const int64_t sinceStart = nowMs - s.StartTick;
  if (sinceStart > 0) text += ", Avg=" + Padded3(s.RecvCount * 8 / sinceStart) + "k/sec";
  s.StatTick = nowMs;
  s.StatRecvCount = s.RecvCount;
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

}  // namespace npk
