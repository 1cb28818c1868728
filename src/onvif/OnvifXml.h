// Reading a device's XML: every element is known by its namespace and local
// name, never by its prefix or its place; elements we do not know are
// skipped whole. A cursor over QXmlStreamReader that keeps the namespaces in
// scope, so that a QName in text ("tns1:VideoSource/MotionAlarm", a fault's
// "ter:NotAuthorized") is resolved the same way.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QXmlStreamReader>
#include <optional>
#include <utility>
#include <vector>

namespace npk::onvif {

// Namespaces of the messages we read and write.
namespace ns {
inline constexpr char16_t kSoap[] = u"http://www.w3.org/2003/05/soap-envelope";
inline constexpr char16_t kAddressing2004[] = u"http://schemas.xmlsoap.org/ws/2004/08/addressing";
inline constexpr char16_t kAddressing2005[] = u"http://www.w3.org/2005/08/addressing";
inline constexpr char16_t kDiscovery[] = u"http://schemas.xmlsoap.org/ws/2005/04/discovery";
inline constexpr char16_t kNetwork[] = u"http://www.onvif.org/ver10/network/wsdl";
inline constexpr char16_t kDevice[] = u"http://www.onvif.org/ver10/device/wsdl";
inline constexpr char16_t kSchema[] = u"http://www.onvif.org/ver10/schema";
inline constexpr char16_t kMedia[] = u"http://www.onvif.org/ver10/media/wsdl";
inline constexpr char16_t kMedia2[] = u"http://www.onvif.org/ver20/media/wsdl";
inline constexpr char16_t kPtz[] = u"http://www.onvif.org/ver20/ptz/wsdl";
inline constexpr char16_t kEvents[] = u"http://www.onvif.org/ver10/events/wsdl";
inline constexpr char16_t kNotification[] = u"http://docs.oasis-open.org/wsn/b-2";
inline constexpr char16_t kTopics[] = u"http://www.onvif.org/ver10/topics";
inline constexpr char16_t kError[] = u"http://www.onvif.org/ver10/error";
inline constexpr char16_t kSecurity[] =
    u"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr char16_t kSecurityUtility[] =
    u"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
}  // namespace ns

// The largest answer read from a device; anything longer is refused.
inline constexpr qsizetype kMaxAnswerBytes = 1024 * 1024;
// Elements nested deeper than this make an answer malformed.
inline constexpr int kMaxXmlDepth = 64;
// Text longer than this in a leaf we read makes the leaf unreadable (empty).
inline constexpr qsizetype kMaxTextChars = 4096;

// A QName as its namespace and local part.
struct TQualifiedName {
  QString ns, local;
  bool operator==(const TQualifiedName&) const = default;
};

// Elements kept to be written again: each node a start (with its
// attributes), a text or an end.
struct TXmlNode {
  enum class Kind { Invalid = 0, Start, Text, End };
  Kind kind = Kind::Invalid;
  TQualifiedName name;                                         // Start
  std::vector<std::pair<TQualifiedName, QString>> attributes;  // Start
  QString text;                                                // Text
};
using TXmlFragment = std::vector<TXmlNode>;
// The most nodes one kept fragment may have.
inline constexpr size_t kMaxFragmentNodes = 256;

// The namespace declarations in scope at one element, kept to resolve the
// QNames of its text after the element has been read.
class TNamespaceScope {
 public:
  using TLevels = std::vector<std::vector<std::pair<QString, QString>>>;
  TNamespaceScope() = default;
  explicit TNamespaceScope(TLevels levels) : levels_(std::move(levels)) {}
  // "pfx:Local" (or "Local", in the default namespace); nullopt when the
  // prefix is not declared.
  std::optional<TQualifiedName> Resolve(QStringView text) const;

 private:
  TLevels levels_;  // innermost last
};

class TXmlCursor {
 public:
  explicit TXmlCursor(const QByteArray& xml);

  // Moves to the next child element of the element the cursor is in (the
  // document at first); false at that element's end, at the document's end
  // or on an error. After a child, either read it (Text), enter it (NextChild
  // again) or Skip it.
  bool NextChild();
  // Skips the rest of the current element, its children with it.
  void Skip();
  // The current element's text, its children skipped; empty when longer than
  // maxChars. Leaves the element.
  QString Text(qsizetype maxChars = kMaxTextChars);
  // The current element's text as a list of QNames, each resolved in the
  // element's scope (unresolvable ones left out). Leaves the element.
  std::vector<TQualifiedName> QNames();
  // Appends the current element, whole, to `out` and leaves it; false (and
  // `out` as it was) when it has more than maxNodes nodes.
  bool Keep(TXmlFragment& out, size_t maxNodes = kMaxFragmentNodes);

  bool Is(QStringView ns, QStringView local) const;
  QStringView Namespace() const { return reader_.namespaceUri(); }
  QStringView LocalName() const { return reader_.name(); }
  // An attribute by its local name (and namespace, when given); unqualified
  // attributes have none.
  QString Attribute(QStringView local, QStringView ns = {}) const;
  // The namespaces in scope at the current element.
  TNamespaceScope Scope() const { return TNamespaceScope(scopes_); }
  int Depth() const { return static_cast<int>(scopes_.size()); }

  bool Failed() const { return !error_.isEmpty(); }
  // What made the document unreadable, for the device's reason.
  const QString& Error() const { return error_; }
  void Fail(const QString& why);

 private:
  using TScopes = TNamespaceScope::TLevels;
  bool Step();  // one token; false at the end or on an error
  void Enter();
  void Leave();

  QXmlStreamReader reader_;
  // The namespace declarations of each open element, innermost last.
  TScopes scopes_;
  QString error_;
};

// Splits whitespace-separated text ("a b\tc") into its items.
std::vector<QString> SplitList(const QString& text);

}  // namespace npk::onvif
