// The envelope and fault readers every answer goes through, and the value
// rules the readers share.
#include <QRegularExpression>

#include "onvif/OnvifAnswers.h"

namespace npk::onvif {

namespace {

// The security faults of the UsernameToken profile, besides ONVIF's own
// ter:NotAuthorized, mean the login was refused.
bool IsLoginFault(const TQualifiedName& code) {
  // The namespace is compared along with the name, so the same local name from elsewhere does not
  // count as a refused login.
  if (code.ns == ns::kError) return code.local == u"NotAuthorized" || code.local == u"PasswordRequired";
  if (code.ns == ns::kSecurity)
    return code.local == u"FailedAuthentication" || code.local == u"InvalidSecurity" ||
           code.local == u"InvalidSecurityToken" || code.local == u"FailedCheck";
  return false;
}

// env:Code holds a Value and Subcodes inside Subcodes; all are kept.
void ReadCode(TXmlCursor& c, std::vector<TQualifiedName>& codes) {
  // Codes are gathered in document order, so a subcode lands after the value of the code around
  // it. The recursion is bounded because the cursor fails beyond kMaxXmlDepth.
  while (c.NextChild()) {
    if (c.Is(ns::kSoap, u"Value")) {
      for (const TQualifiedName& q : c.QNames())
        if (codes.size() < 8) codes.push_back(q);
    } else if (c.Is(ns::kSoap, u"Subcode")) {
      ReadCode(c, codes);
    } else {
      c.Skip();
    }
  }
}

// Expects the cursor inside the Fault element and leaves it at that element's end. A fault with
// the codes Sender and NotAuthorized and the text "no access" becomes LoginRefused with "the
// device refused the login (NotAuthorized: no access)".
TError ReadFault(TXmlCursor& c) {
  std::vector<TQualifiedName> codes;
  QString text;
  while (c.NextChild()) {
    if (c.Is(ns::kSoap, u"Code")) {
      ReadCode(c, codes);
    } else if (c.Is(ns::kSoap, u"Reason")) {
      while (c.NextChild()) {
        // The first text that is not empty is used; the same reason in further languages is
        // skipped.
        if (c.Is(ns::kSoap, u"Text") && text.isEmpty())
          text = Printable(c.Text(), 160);
        else
          c.Skip();
      }
    } else {
      c.Skip();
    }
  }
  bool login = false;
  QString code;
  for (const TQualifiedName& q : codes) {
    // One login code at any level is enough, while code is overwritten on each turn and ends as
    // the last one.
    login = login || IsLoginFault(q);
    code = Printable(q.local, 64);  // the innermost subcode names it best
  }
  QString detail = code;
  if (!text.isEmpty()) detail += (detail.isEmpty() ? QString() : QStringLiteral(": ")) + text;
  if (login)
    return {TFailure::LoginRefused, QStringLiteral("the device refused the login") +
                                        (detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail))};
  return {TFailure::Fault, QStringLiteral("the device answered with a fault") +
                               (detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail))};
}

TError Malformed(const QString& why) {
  return {TFailure::Malformed, QStringLiteral("malformed answer: ") + why};
}

}  // namespace

// Returns nullopt on success. read is called with the cursor inside the answer element and must
// leave it, by reading to its end or with Skip. An error can still be returned after read has run,
// so what it filled in counts only when the result is nullopt.
std::optional<TError> ReadSoapBody(const QByteArray& xml, QStringView ns, QStringView name,
                                   const std::function<void(TXmlCursor&)>& read) {
  // Checked before the parser sees a byte.
  if (xml.size() > kMaxAnswerBytes)
    return TError{TFailure::TooLarge,
                  QStringLiteral("the answer is larger than %1 bytes").arg(kMaxAnswerBytes)};
  if (xml.trimmed().isEmpty()) return Malformed(QStringLiteral("an empty answer"));
  TXmlCursor c(xml);
  if (!c.NextChild()) return Malformed(c.Failed() ? c.Error() : QStringLiteral("no XML"));
  if (!c.Is(ns::kSoap, u"Envelope")) return Malformed(QStringLiteral("not a SOAP 1.2 envelope"));
  std::optional<TError> fault;
  bool found = false;
  while (c.NextChild()) {
    if (!c.Is(ns::kSoap, u"Body")) {
      c.Skip();
      continue;
    }
    while (c.NextChild()) {
      // The first fault or expected answer decides; later ones are skipped like unknown elements.
      if (!found && !fault && c.Is(ns::kSoap, u"Fault")) {
        fault = ReadFault(c);
      } else if (!found && !fault && c.Is(ns, name)) {
        found = true;
        read(c);
      } else {
        c.Skip();
      }
    }
  }
  // Whatever was found, the document must read to its end.
  while (c.NextChild()) c.Skip();
  // Comes before the fault: a document that breaks off after a complete Fault is reported as
  // malformed.
  if (c.Failed()) return Malformed(c.Error());
  if (fault) return fault;
  if (!found) return Malformed(QStringLiteral("no %1 in the answer").arg(name));
  return std::nullopt;
}

// Accepts only absolute URLs with a host and one of the given schemes; an empty list of schemes
// accepts nothing.
std::optional<QUrl> UrlOf(const QString& text, std::initializer_list<QStringView> schemes) {
  if (text.isEmpty() || text.size() > kMaxUrlChars) return std::nullopt;
  // Refuses control characters, spaces and DEL before QUrl sees the text.
  for (QChar ch : text)
    if (ch.unicode() < 0x21 || ch.unicode() == 0x7F) return std::nullopt;
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  for (QStringView s : schemes)
    if (url.scheme().compare(s, Qt::CaseInsensitive) == 0) return url;
  return std::nullopt;
}

// Gives the time in UTC, or an invalid QDateTime when the text does not fit the form:
// 12:00:00+02:00 becomes 10:00:00.
QDateTime DateTimeOf(const QString& text) {
  // Qt reads milliseconds; a device may send more digits, or none.
  static const QRegularExpression form(QStringLiteral(
      "^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})(?:\\.(\\d{1,9}))?(Z|[+-]\\d{2}:\\d{2})?$"));
  const QRegularExpressionMatch m = form.match(text.trimmed());
  if (!m.hasMatch()) return {};
  QString iso = m.captured(1);
  // Pads or cuts the fraction to three digits: "5" becomes "500" and "1234567" becomes "123".
  if (m.hasCaptured(2)) iso += u'.' + (m.captured(2) + QStringLiteral("00")).left(3);
  // A time without a zone is taken as UTC.
  iso += m.hasCaptured(3) ? m.captured(3) : QStringLiteral("Z");
  QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
  // The pattern only counts digits, so a month of 13 gets this far and is turned away here.
  return t.isValid() ? t.toUTC() : QDateTime();
}

// Makes a device's text fit for one line of a message: control and format characters and line
// separators become spaces, and simplified() then merges them. The limit counts UTF-16 units
// before that merging, so the result can be shorter than maxChars.
QString Printable(const QString& text, qsizetype maxChars) {
  QString out;
  for (QChar ch : text) {
    if (out.size() >= maxChars) break;
    const QChar::Category kind = ch.category();
    const bool breaks = kind == QChar::Other_Control || kind == QChar::Other_Format ||
                        kind == QChar::Separator_Line || kind == QChar::Separator_Paragraph;
    out += breaks ? QChar(u' ') : ch;
  }
  // Never half of a surrogate pair at the cut.
  if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
  return out.simplified();
}

// For operations whose answer carries nothing to read: the answer element must be there and the
// document whole, but its content is skipped.
TResult<TNothing> ReadEmptyAnswer(const QByteArray& xml, TOperation op) {
  const TOperationInfo& info = InfoOf(op);
  if (auto e = ReadSoapBody(xml, info.ns, info.answer, [](TXmlCursor& c) { c.Skip(); })) return *e;
  return TNothing{};
}

}  // namespace npk::onvif
