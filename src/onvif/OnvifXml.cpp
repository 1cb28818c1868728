/*
 * Walks an answer token by token and keeps a stack of namespace declarations beside the reader,
 * one level for each open element, so the stack's size is also the depth. Tokens come through Step
 * alone; Enter follows a start and Leave an end, and the loops in Skip, Text and Keep stop once
 * the depth falls below the one they began at. The first error stays in error_ and makes each
 * later Step return false, so callers can let their loops run out and check Failed once.
 */
#include "onvif/OnvifXml.h"

namespace npk::onvif {

namespace {
constexpr char16_t kXmlNamespace[] = u"http://www.w3.org/XML/1998/namespace";
}

// Entities can be declared only in a DTD, which Step refuses before any is used.
TXmlCursor::TXmlCursor(const QByteArray& xml) : reader_(xml) {}

void TXmlCursor::Fail(const QString& why) {
  if (error_.isEmpty()) error_ = why;
}

bool TXmlCursor::Step() {
  if (Failed()) return false;
  // atEnd() is true after an error as well as after a finished document, so the two are told apart
  // here.
  if (reader_.atEnd()) {
    if (reader_.hasError())
      Fail(
          QStringLiteral("malformed XML (%1, line %2)").arg(reader_.errorString()).arg(reader_.lineNumber()));
    return false;
  }
  const QXmlStreamReader::TokenType t = reader_.readNext();
  if (reader_.hasError()) {
    Fail(QStringLiteral("malformed XML (%1, line %2)").arg(reader_.errorString()).arg(reader_.lineNumber()));
    return false;
  }
  // The DTD token comes before the root element, so no element of such a document is handed out.
  if (t == QXmlStreamReader::DTD) {
    Fail(QStringLiteral("a document type declaration in the answer"));
    return false;
  }
  return true;
}

// An element that declares nothing still gets its own, empty level: Leave pops one for each end.
// The root counts as 1, so level 64 passes and level 65 fails.
void TXmlCursor::Enter() {
  std::vector<std::pair<QString, QString>> declared;
  for (const QXmlStreamNamespaceDeclaration& d : reader_.namespaceDeclarations())
    declared.emplace_back(d.prefix().toString(), d.namespaceUri().toString());
  scopes_.push_back(std::move(declared));
  if (Depth() > kMaxXmlDepth) Fail(QStringLiteral("elements nested more than %1 deep").arg(kMaxXmlDepth));
}

void TXmlCursor::Leave() {
  if (!scopes_.empty()) scopes_.pop_back();
}

bool TXmlCursor::NextChild() {
  while (Step()) {
    switch (reader_.tokenType()) {
      case QXmlStreamReader::StartElement:
        Enter();
        return !Failed();
      // This is the parent's own end only if the last child was read or skipped to its end;
      // otherwise the child's end would finish the parent's loop early.
      case QXmlStreamReader::EndElement:
        Leave();
        return false;
      case QXmlStreamReader::EndDocument:
        return false;
      default:
        break;  // text between elements, comments, processing instructions
    }
  }
  return false;
}

void TXmlCursor::Skip() {
  // The cursor is already inside the element. From depth 3, a child goes to 4 and back to 3, and
  // only the element's own end gives 2 and stops the loop.
  const int depth = Depth();
  while (Depth() >= depth && Step()) {
    if (reader_.tokenType() == QXmlStreamReader::StartElement)
      Enter();
    else if (reader_.tokenType() == QXmlStreamReader::EndElement)
      Leave();
  }
}

QString TXmlCursor::Text(qsizetype maxChars) {
  const int depth = Depth();
  QString text;
  bool tooLong = false;
  while (Depth() >= depth && Step()) {
    switch (reader_.tokenType()) {
      case QXmlStreamReader::StartElement:
        Enter();
        Skip();
        break;
      case QXmlStreamReader::EndElement:
        Leave();
        break;
      case QXmlStreamReader::Characters:
        // Past the limit the loop still runs, since the cursor must leave the element. The limit
        // counts untrimmed text, joined across children: "ab", a child, then "cd" gives "abcd".
        if (!tooLong) {
          text += reader_.text();
          if (text.size() > maxChars) {
            tooLong = true;
            text.clear();
          }
        }
        break;
      default:
        break;
    }
  }
  return tooLong || Failed() ? QString() : text.trimmed();
}

std::vector<TQualifiedName> TXmlCursor::QNames() {
  // Text() leaves the element, and its declarations with it.
  const TNamespaceScope scope = Scope();
  std::vector<TQualifiedName> names;
  for (const QString& item : SplitList(Text()))
    if (auto q = scope.Resolve(item)) names.push_back(*q);
  return names;
}

bool TXmlCursor::Keep(TXmlFragment& out, size_t maxNodes) {
  const size_t start = out.size();
  const int depth = Depth();
  bool tooMany = false;
  auto add = [&](TXmlNode node) {
    // Counted from start, as out may already hold other fragments. An element with one text takes
    // three nodes: start, text, end.
    if (out.size() - start >= maxNodes)
      tooMany = true;
    else
      out.push_back(std::move(node));
  };
  auto startNode = [&] {
    TXmlNode node{
        TXmlNode::Kind::Start, {reader_.namespaceUri().toString(), reader_.name().toString()}, {}, {}};
    for (const QXmlStreamAttribute& a : reader_.attributes())
      node.attributes.push_back({{a.namespaceUri().toString(), a.name().toString()}, a.value().toString()});
    add(std::move(node));
  };
  // The cursor already stands on this element's start token, so the loop below will not see it.
  startNode();
  while (Depth() >= depth && Step()) {
    switch (reader_.tokenType()) {
      case QXmlStreamReader::StartElement:
        Enter();
        startNode();
        break;
      case QXmlStreamReader::EndElement:
        Leave();
        add({TXmlNode::Kind::End, {}, {}, {}});
        break;
      case QXmlStreamReader::Characters:
        // An over-long text fails the whole fragment instead of being cut.
        if (reader_.text().size() > kMaxTextChars)
          tooMany = true;
        else if (!reader_.isWhitespace())
          add({TXmlNode::Kind::Text, {}, {}, reader_.text().toString()});
        break;
      default:
        break;
    }
  }
  // Drops the partial fragment, which could hold starts without their ends.
  if (tooMany || Failed()) {
    out.resize(start);
    return false;
  }
  return true;
}

bool TXmlCursor::Is(QStringView ns, QStringView local) const {
  return reader_.isStartElement() && reader_.name() == local && reader_.namespaceUri() == ns;
}

// Attributes belong to the start token, so read them before moving the cursor on. A value over the
// limit looks the same as a missing attribute.
QString TXmlCursor::Attribute(QStringView local, QStringView ns) const {
  for (const QXmlStreamAttribute& a : reader_.attributes())
    if (a.name() == local && a.namespaceUri() == ns) {
      const QString v = a.value().toString();
      return v.size() > kMaxTextChars ? QString() : v.trimmed();
    }
  return {};
}

std::optional<TQualifiedName> TNamespaceScope::Resolve(QStringView text) const {
  text = text.trimmed();
  const qsizetype colon = text.indexOf(u':');
  const QStringView prefix = colon < 0 ? QStringView() : text.left(colon);
  const QStringView local = colon < 0 ? text : text.mid(colon + 1);
  if (local.isEmpty()) return std::nullopt;
  if (prefix == u"xml") return TQualifiedName{QString::fromUtf16(kXmlNamespace), local.toString()};
  // Innermost first, so a redeclared prefix hides the outer one. A default namespace is stored
  // under the empty prefix and found by the same comparison.
  for (auto scope = levels_.rbegin(); scope != levels_.rend(); ++scope)
    for (const auto& [p, uri] : *scope)
      if (p == prefix) return TQualifiedName{uri, local.toString()};
  // An unprefixed name without a default namespace is in no namespace.
  if (prefix.isEmpty()) return TQualifiedName{QString(), local.toString()};
  return std::nullopt;
}

std::vector<QString> SplitList(const QString& text) {
  std::vector<QString> items;
  for (const QString& s : text.simplified().split(u' ', Qt::SkipEmptyParts)) items.push_back(s);
  return items;
}

}  // namespace npk::onvif
