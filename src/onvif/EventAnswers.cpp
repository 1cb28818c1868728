// The PTZ service's answers and the event service's: the pull point, its
// messages, its renewal; and which of those messages are motion.
#include "onvif/OnvifAnswers.h"

namespace npk::onvif {

namespace {

void ReadItems(TXmlCursor& c, std::vector<TSimpleItem>& out) {
  while (c.NextChild()) {
    if (c.Is(ns::kSchema, u"SimpleItem") && out.size() < kMaxSimpleItems)
      out.push_back({Printable(c.Attribute(u"Name")), Printable(c.Attribute(u"Value"))});
    // Runs for stored items too: reading attributes does not consume the element, so the cursor
    // still has to be moved past it.
    c.Skip();
  }
}

// The topic's text, "tns1:VideoSource/MotionAlarm": the first prefix names
// the topic set; a later segment's prefix of the same set is dropped.
std::optional<TQualifiedName> ReadTopic(TXmlCursor& c) {
  // Taken while the cursor is on the Topic element, because the prefixes inside its text are
  // resolved by the namespace declarations in force there.
  const TNamespaceScope scope = c.Scope();
  QString text = c.Text();
  // A trailing "//." selects a topic's whole subtree, so it is cut: "tns1:VideoSource//." is read
  // as "tns1:VideoSource". Text with a space or "|" is an expression rather than a single topic
  // path, and is refused.
  if (text.endsWith(QStringLiteral("//."))) text.chop(3);
  if (text.isEmpty() || text.contains(u' ') || text.contains(u'|')) return std::nullopt;
  QStringList segments = text.split(u'/');
  const std::optional<TQualifiedName> first = scope.Resolve(segments.front());
  if (!first) return std::nullopt;
  segments.front() = first->local;
  // With tns1 bound to one topic set, "tns1:RuleEngine/tns1:CellMotionDetector/Motion" becomes
  // "RuleEngine/CellMotionDetector/Motion", the form MotionOf compares with. A segment whose
  // prefix is unknown or names another set keeps its text, so it cannot pass for a standard topic.
  for (qsizetype i = 1; i < segments.size(); ++i)
    if (segments[i].contains(u':'))
      if (const std::optional<TQualifiedName> q = scope.Resolve(segments[i]); q && q->ns == first->ns)
        segments[i] = q->local;
  return TQualifiedName{first->ns, segments.join(u'/')};
}

void ReadNotification(TXmlCursor& c, std::vector<TNotification>& out) {
  TNotification n;
  bool hasTopic = false;
  while (c.NextChild()) {
    if (c.Is(ns::kNotification, u"Topic")) {
      if (auto t = ReadTopic(c)) {
        n.topic = *t;
        hasTopic = true;
      }
    } else if (c.Is(ns::kNotification, u"Message")) {
      // There are two nested Message elements: the notification's wrapper, and inside it the ONVIF
      // schema's own, which carries the operation, source and data.
      while (c.NextChild()) {
        if (!c.Is(ns::kSchema, u"Message")) {
          c.Skip();
          continue;
        }
        n.operation = Printable(c.Attribute(u"PropertyOperation"), 32);
        while (c.NextChild()) {
          if (c.Is(ns::kSchema, u"Source"))
            ReadItems(c, n.source);
          else if (c.Is(ns::kSchema, u"Data"))
            ReadItems(c, n.data);
          else
            c.Skip();
        }
      }
    } else {
      c.Skip();
    }
  }
  // A notification without a readable topic is dropped, as nothing could tell what it reports.
  if (hasTopic && out.size() < kMaxNotifications) out.push_back(std::move(n));
}

void ReadReference(TXmlCursor& c, TEndpointReference& ref) {
  while (c.NextChild()) {
    if (c.Is(ns::kAddressing2005, u"Address") || c.Is(ns::kAddressing2004, u"Address")) {
      // An unusable address is left empty here; ReadSubscription turns that into a failure.
      ref.address = UrlOf(c.Text(kMaxUrlChars), {u"http", u"https"}).value_or(QUrl());
    } else if (c.Is(ns::kAddressing2005, u"ReferenceParameters")) {
      // The parameters are kept as XML and not interpreted, since WS-Addressing has the client
      // send them back with requests to this reference. They are gathered in a local first, so a
      // repeated element replaces the earlier set instead of adding to it.
      TXmlFragment kept;
      while (c.NextChild())
        if (!c.Keep(kept)) break;
      ref.referenceParameters = std::move(kept);
    } else {
      c.Skip();
    }
  }
}

// CurrentTime and TerminationTime, in whichever of the two namespaces the
// answer uses for them.
bool ReadTimes(TXmlCursor& c, QStringView space, QDateTime& current, QDateTime& termination) {
  if (c.Is(space, u"CurrentTime")) {
    current = DateTimeOf(c.Text());
    return true;
  }
  if (c.Is(space, u"TerminationTime")) {
    termination = DateTimeOf(c.Text());
    return true;
  }
  return false;
}

}  // namespace

TResult<std::vector<TPtzPreset>> ReadPresets(const QByteArray& xml) {
  std::vector<TPtzPreset> presets;
  if (auto e = ReadSoapBody(xml, ns::kPtz, u"GetPresetsResponse", [&](TXmlCursor& c) {
        while (c.NextChild()) {
          if (!c.Is(ns::kPtz, u"Preset")) {
            c.Skip();
            continue;
          }
          TPtzPreset p{Printable(c.Attribute(u"token"), 64), {}};
          while (c.NextChild()) {
            if (c.Is(ns::kSchema, u"Name"))
              p.name = Printable(c.Text());
            else
              c.Skip();
          }
          // A preset is called up by its token, so one without a token is dropped, while one
          // without a name is kept.
          if (!p.token.isEmpty() && presets.size() < kMaxPresets) presets.push_back(std::move(p));
        }
      }))
    return *e;
  return presets;
}

TResult<QString> ReadSetPreset(const QByteArray& xml) {
  QString token;
  if (auto e = ReadSoapBody(xml, ns::kPtz, u"SetPresetResponse", [&](TXmlCursor& c) {
        while (c.NextChild()) {
          if (c.Is(ns::kPtz, u"PresetToken"))
            token = Printable(c.Text(), 64);
          else
            c.Skip();
        }
      }))
    return *e;
  // Without the token the new preset could not be addressed later, so a well-formed answer lacking
  // it still counts as a failure.
  if (token.isEmpty())
    return TResult<QString>::Failure(TFailure::Malformed,
                                     QStringLiteral("malformed answer: no preset token"));
  return token;
}

TResult<TSubscription> ReadSubscription(const QByteArray& xml) {
  TSubscription s;
  if (auto e = ReadSoapBody(xml, ns::kEvents, u"CreatePullPointSubscriptionResponse", [&](TXmlCursor& c) {
        while (c.NextChild()) {
          if (c.Is(ns::kEvents, u"SubscriptionReference"))
            ReadReference(c, s.reference);
          else if (!ReadTimes(c, ns::kNotification, s.currentTime, s.terminationTime))
            c.Skip();
        }
      }))
    return *e;
  if (s.reference.address.isEmpty())
    return TResult<TSubscription>::Failure(
        TFailure::Malformed, QStringLiteral("malformed answer: no usable subscription address"));
  return s;
}

// An answer without messages is a success with an empty list, as when a pull times out quietly.
TResult<TPullResult> ReadPullMessages(const QByteArray& xml) {
  TPullResult r;
  if (auto e = ReadSoapBody(xml, ns::kEvents, u"PullMessagesResponse", [&](TXmlCursor& c) {
        while (c.NextChild()) {
          if (c.Is(ns::kNotification, u"NotificationMessage"))
            ReadNotification(c, r.messages);
          else if (!ReadTimes(c, ns::kEvents, r.currentTime, r.terminationTime))
            c.Skip();
        }
      }))
    return *e;
  return r;
}

// Fills only the two times. The reference in the result stays empty, so the caller has to keep the
// one from ReadSubscription.
TResult<TSubscription> ReadRenew(const QByteArray& xml) {
  TSubscription s;
  if (auto e = ReadSoapBody(xml, ns::kNotification, u"RenewResponse", [&](TXmlCursor& c) {
        while (c.NextChild())
          if (!ReadTimes(c, ns::kNotification, s.currentTime, s.terminationTime)) c.Skip();
      }))
    return *e;
  return s;
}

// No value means that the message says nothing about motion, which differs from a value with
// motion off. The two topics carry their state under different item names, so the topic decides
// which data item is looked up.
std::optional<TMotionItem> MotionOf(const TNotification& message) {
  if (message.topic.ns != ns::kTopics) return std::nullopt;
  QStringView item;
  if (message.topic.local == u"VideoSource/MotionAlarm")
    item = u"State";
  else if (message.topic.local == u"RuleEngine/CellMotionDetector/Motion")
    item = u"IsMotion";
  else
    return std::nullopt;
  TMotionItem m;
  m.source = message.topic.local;
  // Builds a key for the origin of the motion, such as "VideoSource/MotionAlarm|Source=1", so that
  // several inputs or rules on one device stay apart. It follows the order of the items in the
  // message: the same items in another order give another key.
  for (const TSimpleItem& s : message.source) m.source += u'|' + s.name + u'=' + s.value;
  m.deleted = message.operation == u"Deleted";
  // A deleted property returns before its data is looked at, so it needs no state item.
  if (m.deleted) return m;
  for (const TSimpleItem& d : message.data)
    if (d.name == item) {
      // The first item with the right name decides. "True", " 1 " and "true" all read as on; a
      // value that is neither true nor false gives no result rather than being taken as the end of
      // motion.
      const QString v = d.value.trimmed().toLower();
      if (v == u"true" || v == u"1") {
        m.on = true;
        return m;
      }
      if (v == u"false" || v == u"0") return m;
      return std::nullopt;
    }
  return std::nullopt;
}

}  // namespace npk::onvif
