/*
 * Decodes 8-bit text as UTF-8 and falls back to Latin-1, which has a character for each byte
 * value, when that reports an error.
 */
#include "platform/DisplayText.h"

#include <QStringDecoder>

namespace npk {

QString DisplayText(const std::string& text) {
  // Stateless makes a sequence cut off at the end an error instead of holding it for a next call.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString shown = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  if (utf8.hasError()) return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  return shown;
}

}  // namespace npk
