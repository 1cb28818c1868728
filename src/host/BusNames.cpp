/*
 * Turns control ids into object path labels and back, and member types into D-Bus type letters.
 * PlainByte serves both directions, so the bytes PathLabel leaves as they are are the ones
 * IdOfLabel accepts unescaped.
 */
#include "host/BusNames.h"

#include <cctype>

namespace npk::bus {

namespace {
bool PlainByte(unsigned char c) {
  // The range test matters because isalnum follows the locale and may accept bytes above 0x7F.
  return c < 0x80 && std::isalnum(c);
}
int HexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  // Upper-case digits are refused, as PathLabel writes only lower-case ones.
  return -1;
}
}  // namespace

QString PathLabel(const std::string& id) {
  if (id.empty()) return QStringLiteral("_");
  static const char* kHex = "0123456789abcdef";
  QString out;
  for (const char ch : id) {
    const auto c = static_cast<unsigned char>(ch);
    if (PlainByte(c)) {
      out += QLatin1Char(static_cast<char>(c));
    } else {
      out += QLatin1Char('_');
      out += QLatin1Char(kHex[c >> 4]);
      out += QLatin1Char(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string IdOfLabel(const QString& label) {
  // Must come before the loop, which would take a lone "_" for a cut-off escape and return it as
  // the id.
  if (label == QStringLiteral("_")) return {};
  std::string id;
  for (qsizetype i = 0; i < label.size(); ++i) {
    const QChar c = label[i];
    if (c == QLatin1Char('_')) {
      // Both digits must lie inside the label. For "a_2" hi is -1, lo is not read, and the whole
      // label is returned unchanged.
      const int hi = i + 2 < label.size() ? HexValue(label[i + 1]) : -1;
      const int lo = hi >= 0 ? HexValue(label[i + 2]) : -1;
      if (lo < 0) return label.toStdString();
      id += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c.unicode() < 0x80 && PlainByte(static_cast<unsigned char>(c.unicode()))) {
      id += static_cast<char>(c.unicode());
    } else {
      return label.toStdString();
    }
  }
  return id;
}

QString Signature(TMemberType type) {
  switch (type) {
    case TMemberType::Boolean:
      return QStringLiteral("b");
    case TMemberType::Text:
      return QStringLiteral("s");
    case TMemberType::Color:
      return QStringLiteral("u");
    case TMemberType::Font:
      return QStringLiteral("o");
    case TMemberType::Int16:
      return QStringLiteral("n");
    case TMemberType::BorderStyle:
    case TMemberType::Int32:
    case TMemberType::PrintScale:
    case TMemberType::WindowState:
      return QStringLiteral("i");
    // A method has no value, so its signature is empty.
    case TMemberType::Method:
      break;
  }
  return {};
}

}  // namespace npk::bus
