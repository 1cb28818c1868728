/*
 * Turns a request description into the bytes of a SOAP message, written front to back by one
 * QXmlStreamWriter into a local byte array. A constant table maps the operation to its namespace,
 * element names and action; BuildRequest looks the row up once and uses it for the envelope's
 * prefixes, the addressing headers and the body's root element. The login and reference parameters
 * are borrowed through pointers and read during the call. The discovery probe shares the
 * envelope's opening but takes neither a login nor a table row. Nothing is kept between calls, so
 * equal input gives equal bytes.
 */
#include "onvif/SoapEnvelope.h"

#include <QCryptographicHash>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace npk::onvif {

namespace {

// Sent as the Password element's Type, so that the receiver compares a digest and does not take
// the text for a plain password.
constexpr char16_t kDigestType[] =
    u"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
constexpr char16_t kBase64Encoding[] =
    u"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
// Discovery addresses this fixed URN rather than a host, since the devices are not known yet.
constexpr char16_t kDiscoveryTo[] = u"urn:schemas-xmlsoap-org:ws:2005:04:discovery";
constexpr char kProbeAction[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe";

// One row per operation, searched by the first field. The first row doubles as the fallback of
// InfoOf, so its position matters. The ver10 and ver20 media rows share their element names and
// differ in namespace and action, so a name alone does not identify an operation.
constexpr TOperationInfo kOperations[] = {
    {TOperation::GetSystemDateAndTime, ns::kDevice, u"GetSystemDateAndTime", u"GetSystemDateAndTimeResponse",
     "http://www.onvif.org/ver10/device/wsdl/GetSystemDateAndTime", false},
    {TOperation::GetServices, ns::kDevice, u"GetServices", u"GetServicesResponse",
     "http://www.onvif.org/ver10/device/wsdl/GetServices", false},
    {TOperation::GetCapabilities, ns::kDevice, u"GetCapabilities", u"GetCapabilitiesResponse",
     "http://www.onvif.org/ver10/device/wsdl/GetCapabilities", false},
    {TOperation::GetDeviceInformation, ns::kDevice, u"GetDeviceInformation", u"GetDeviceInformationResponse",
     "http://www.onvif.org/ver10/device/wsdl/GetDeviceInformation", false},
    {TOperation::GetProfiles, ns::kMedia, u"GetProfiles", u"GetProfilesResponse",
     "http://www.onvif.org/ver10/media/wsdl/GetProfiles", false},
    {TOperation::GetStreamUri, ns::kMedia, u"GetStreamUri", u"GetStreamUriResponse",
     "http://www.onvif.org/ver10/media/wsdl/GetStreamUri", false},
    {TOperation::GetSnapshotUri, ns::kMedia, u"GetSnapshotUri", u"GetSnapshotUriResponse",
     "http://www.onvif.org/ver10/media/wsdl/GetSnapshotUri", false},
    {TOperation::Media2GetProfiles, ns::kMedia2, u"GetProfiles", u"GetProfilesResponse",
     "http://www.onvif.org/ver20/media/wsdl/GetProfiles", false},
    {TOperation::Media2GetStreamUri, ns::kMedia2, u"GetStreamUri", u"GetStreamUriResponse",
     "http://www.onvif.org/ver20/media/wsdl/GetStreamUri", false},
    {TOperation::Media2GetSnapshotUri, ns::kMedia2, u"GetSnapshotUri", u"GetSnapshotUriResponse",
     "http://www.onvif.org/ver20/media/wsdl/GetSnapshotUri", false},
    {TOperation::ContinuousMove, ns::kPtz, u"ContinuousMove", u"ContinuousMoveResponse",
     "http://www.onvif.org/ver20/ptz/wsdl/ContinuousMove", false},
    {TOperation::Stop, ns::kPtz, u"Stop", u"StopResponse", "http://www.onvif.org/ver20/ptz/wsdl/Stop", false},
    {TOperation::GetPresets, ns::kPtz, u"GetPresets", u"GetPresetsResponse",
     "http://www.onvif.org/ver20/ptz/wsdl/GetPresets", false},
    {TOperation::GotoPreset, ns::kPtz, u"GotoPreset", u"GotoPresetResponse",
     "http://www.onvif.org/ver20/ptz/wsdl/GotoPreset", false},
    {TOperation::SetPreset, ns::kPtz, u"SetPreset", u"SetPresetResponse",
     "http://www.onvif.org/ver20/ptz/wsdl/SetPreset", false},
    {TOperation::CreatePullPointSubscription, ns::kEvents, u"CreatePullPointSubscription",
     u"CreatePullPointSubscriptionResponse",
     "http://www.onvif.org/ver10/events/wsdl/EventPortType/CreatePullPointSubscriptionRequest", true},
    {TOperation::PullMessages, ns::kEvents, u"PullMessages", u"PullMessagesResponse",
     "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesRequest", true},
    {TOperation::Renew, ns::kNotification, u"Renew", u"RenewResponse",
     "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/RenewRequest", true},
    {TOperation::Unsubscribe, ns::kNotification, u"Unsubscribe", u"UnsubscribeResponse",
     "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/UnsubscribeRequest", true},
};

// The text must end in a zero character, as the literals here do: without a length, fromUtf16
// reads up to it.
QString S(const char16_t* text) {
  return QString::fromUtf16(text);
}

// "PT60S".
QString Duration(int seconds) {
  // A negative count becomes zero: -5 gives "PT0S", because a minus sign inside the duration would
  // not be valid XML Schema.
  return QStringLiteral("PT%1S").arg(std::max(seconds, 0));
}

// A velocity as the schema's float: finite, within -1 ... 1.
QString Velocity(double v) {
  // Clamping alone would let NaN through, and would turn infinity into full speed; both become
  // standstill instead.
  if (!std::isfinite(v)) v = 0;
  // QString::number ignores the user's locale, so the decimal sign stays a point: 1.7 gives
  // "1.000" and -0.25 gives "-0.250".
  return QString::number(std::clamp(v, -1.0, 1.0), 'f', 3);
}

// The writer escapes the text, so a token or user name containing < or & stays text and cannot
// change the structure.
void Leaf(QXmlStreamWriter& w, const char16_t* ns, const char16_t* name, const QString& text) {
  w.writeTextElement(S(ns), S(name), text);
}

// Replays a parsed fragment inside the element the caller has open, leaving that element open
// again at the end. The depth counts the fragment's own open elements, which keeps the two apart
// even when starts and ends do not match.
void WriteFragment(QXmlStreamWriter& w, const TXmlFragment& fragment, bool markReferenceParameters) {
  int depth = 0;
  for (const TXmlNode& node : fragment) {
    switch (node.kind) {
      case TXmlNode::Kind::Start:
        w.writeStartElement(node.name.ns, node.name.local);
        for (const auto& [name, value] : node.attributes) {
          // The xml prefix is bound for ever; a writer must not declare another for it.
          if (name.ns == u"http://www.w3.org/XML/1998/namespace")
            w.writeAttribute(QStringLiteral("xml:") + name.local, value);
          else
            w.writeAttribute(name.ns, name.local, value);
        }
        // WS-Addressing 1.0 marks each top-level parameter as one.
        if (depth == 0 && markReferenceParameters)
          w.writeAttribute(S(ns::kAddressing2005), QStringLiteral("IsReferenceParameter"),
                           QStringLiteral("true"));
        // Raised after the marking above, so a top-level element is still seen at depth 0 there.
        // The marking itself has to precede text and children, because an attribute can be added
        // only while the start tag is open.
        ++depth;
        break;
      case TXmlNode::Kind::Text:
        w.writeCharacters(node.text);
        break;
      case TXmlNode::Kind::End:
        // A surplus end is ignored; passing it on would close the caller's element, here the SOAP
        // Header.
        if (depth > 0) {
          w.writeEndElement();
          --depth;
        }
        break;
      case TXmlNode::Kind::Invalid:
        break;
    }
  }
  // Elements the fragment left open are closed here, so that what the caller writes next does not
  // land inside them.
  for (; depth > 0; --depth) w.writeEndElement();
}

// Writes the login as a digest, so the password itself does not appear in the message. The
// receiver repeats the hash from its own copy of the password and from the nonce and time sent
// along.
void WriteSecurity(QXmlStreamWriter& w, const TUsernameToken& login) {
  // Formatted once and used twice, in the digest and in the Created element. The two must match
  // character for character, or the receiver computes another digest and refuses the login.
  const QString created = CreatedText(login.created);
  w.writeStartElement(S(ns::kSecurity), QStringLiteral("Security"));
  w.writeAttribute(S(ns::kSoap), QStringLiteral("mustUnderstand"), QStringLiteral("true"));
  w.writeStartElement(S(ns::kSecurity), QStringLiteral("UsernameToken"));
  Leaf(w, ns::kSecurity, u"Username", login.user);
  w.writeStartElement(S(ns::kSecurity), QStringLiteral("Password"));
  w.writeAttribute(QStringLiteral("Type"), S(kDigestType));
  w.writeCharacters(QString::fromLatin1(PasswordDigest(login.nonce, created, login.password)));
  w.writeEndElement();
  w.writeStartElement(S(ns::kSecurity), QStringLiteral("Nonce"));
  w.writeAttribute(QStringLiteral("EncodingType"), S(kBase64Encoding));
  // Base64 is just the transport form of the nonce; the digest above was taken over the raw bytes.
  w.writeCharacters(QString::fromLatin1(login.nonce.toBase64()));
  w.writeEndElement();
  Leaf(w, ns::kSecurityUtility, u"Created", created);
  w.writeEndElement();
  w.writeEndElement();
}

// Writes the operation's element with its parameters. The order of the children follows the
// service's schema sequence and is not free: the first media service wants StreamSetup before
// ProfileToken, the second Protocol before ProfileToken.
void WriteBody(QXmlStreamWriter& w, const TOperationInfo& info, const TRequest& r) {
  w.writeStartElement(S(info.ns), S(info.name));
  switch (r.op) {
    case TOperation::GetServices:
      Leaf(w, ns::kDevice, u"IncludeCapability", QStringLiteral("false"));
      break;
    case TOperation::GetCapabilities:
      Leaf(w, ns::kDevice, u"Category", QStringLiteral("All"));
      break;
    case TOperation::GetStreamUri:
      w.writeStartElement(S(ns::kMedia), QStringLiteral("StreamSetup"));
      Leaf(w, ns::kSchema, u"Stream", QStringLiteral("RTP-Unicast"));
      w.writeStartElement(S(ns::kSchema), QStringLiteral("Transport"));
      Leaf(w, ns::kSchema, u"Protocol", QStringLiteral("RTSP"));
      w.writeEndElement();
      w.writeEndElement();
      Leaf(w, ns::kMedia, u"ProfileToken", r.profileToken);
      break;
    case TOperation::GetSnapshotUri:
      Leaf(w, ns::kMedia, u"ProfileToken", r.profileToken);
      break;
    case TOperation::Media2GetProfiles:
      // Without a Type the second media service returns bare profiles, with token and name but no
      // encoder configuration to choose a stream by.
      Leaf(w, ns::kMedia2, u"Type", QStringLiteral("All"));
      break;
    case TOperation::Media2GetStreamUri:
      Leaf(w, ns::kMedia2, u"Protocol", QStringLiteral("RTSP"));
      Leaf(w, ns::kMedia2, u"ProfileToken", r.profileToken);
      break;
    case TOperation::Media2GetSnapshotUri:
      Leaf(w, ns::kMedia2, u"ProfileToken", r.profileToken);
      break;
    case TOperation::ContinuousMove:
      Leaf(w, ns::kPtz, u"ProfileToken", r.profileToken);
      w.writeStartElement(S(ns::kPtz), QStringLiteral("Velocity"));
      // An empty element gets no writeEndElement, yet still takes the attributes written right
      // after it. The single end below therefore closes Velocity.
      w.writeEmptyElement(S(ns::kSchema), QStringLiteral("PanTilt"));
      w.writeAttribute(QStringLiteral("x"), Velocity(r.pan));
      w.writeAttribute(QStringLiteral("y"), Velocity(r.tilt));
      w.writeEmptyElement(S(ns::kSchema), QStringLiteral("Zoom"));
      w.writeAttribute(QStringLiteral("x"), Velocity(r.zoom));
      w.writeEndElement();
      break;
    case TOperation::Stop:
      Leaf(w, ns::kPtz, u"ProfileToken", r.profileToken);
      // Both axes are named, so that one Stop ends panning, tilting and zooming together.
      Leaf(w, ns::kPtz, u"PanTilt", QStringLiteral("true"));
      Leaf(w, ns::kPtz, u"Zoom", QStringLiteral("true"));
      break;
    case TOperation::GetPresets:
      Leaf(w, ns::kPtz, u"ProfileToken", r.profileToken);
      break;
    case TOperation::GotoPreset:
      Leaf(w, ns::kPtz, u"ProfileToken", r.profileToken);
      Leaf(w, ns::kPtz, u"PresetToken", r.presetToken);
      break;
    case TOperation::SetPreset:
      Leaf(w, ns::kPtz, u"ProfileToken", r.profileToken);
      // Both fields are optional and left out when empty. Without a token the device creates a new
      // preset; with one it overwrites that preset.
      if (!r.presetName.isEmpty()) Leaf(w, ns::kPtz, u"PresetName", r.presetName);
      if (!r.presetToken.isEmpty()) Leaf(w, ns::kPtz, u"PresetToken", r.presetToken);
      break;
    case TOperation::CreatePullPointSubscription:
      Leaf(w, ns::kEvents, u"InitialTerminationTime", Duration(r.terminationSeconds));
      break;
    case TOperation::PullMessages:
      Leaf(w, ns::kEvents, u"Timeout", Duration(r.timeoutSeconds));
      // The limit is at least 1, so the 0 that a TRequest starts with asks for one message.
      Leaf(w, ns::kEvents, u"MessageLimit", QString::number(std::max(r.messageLimit, 1)));
      break;
    case TOperation::Renew:
      Leaf(w, ns::kNotification, u"TerminationTime", Duration(r.terminationSeconds));
      break;
    // A new operation with parameters needs its own case: it would otherwise end here silently and
    // go out as an empty element.
    default:  // the operations without parameters
      break;
  }
  w.writeEndElement();
}

// The document's start and the namespaces the envelope declares: the
// envelope's own as "s", then the given ones.
void StartEnvelope(QXmlStreamWriter& w,
                   std::initializer_list<std::pair<const char16_t*, const char*>> declared) {
  w.writeStartDocument();
  // A namespace written before a start tag is declared on the next element, here the Envelope.
  // Declaring them up front gives the whole document fixed prefixes instead of generated ones.
  w.writeNamespace(S(ns::kSoap), QStringLiteral("s"));
  for (const auto& [uri, prefix] : declared) w.writeNamespace(S(uri), QString::fromLatin1(prefix));
  w.writeStartElement(S(ns::kSoap), QStringLiteral("Envelope"));
}

}  // namespace

// The reference points into the static table and stays valid. A value without a row, such as
// Invalid, yields the first row, GetSystemDateAndTime.
const TOperationInfo& InfoOf(TOperation op) {
  for (const TOperationInfo& info : kOperations)
    if (info.op == op) return info;
  return kOperations[0];
}

// Converts to UTC before the literal Z is appended: 09:08:09 at UTC+2 becomes 07:08:09Z. Fractions
// of a second are dropped.
QString CreatedText(const QDateTime& created) {
  return created.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// The order of the three parts is fixed by the profile, and the nonce goes in raw, not as Base64.
// The 20 bytes of SHA-1 become 28 characters.
QByteArray PasswordDigest(const QByteArray& nonce, const QString& created, const QString& password) {
  QCryptographicHash sha1(QCryptographicHash::Sha1);
  sha1.addData(nonce);
  sha1.addData(created.toUtf8());
  sha1.addData(password.toUtf8());
  return sha1.result().toBase64();
}

QByteArray BuildRequest(const TRequest& request, const TSoapHeader& header) {
  const TOperationInfo& info = InfoOf(request.op);
  QByteArray out;
  QXmlStreamWriter w(&out);
  StartEnvelope(w, {{ns::kSchema, "tt"}, {info.ns, "m"}});
  if (header.login) {
    // The Envelope's start tag is still open at this point, so these declarations join it. They
    // have to come before the Header element, which closes that tag.
    w.writeNamespace(S(ns::kSecurity), QStringLiteral("wsse"));
    w.writeNamespace(S(ns::kSecurityUtility), QStringLiteral("wsu"));
  }
  if (info.addressed) w.writeNamespace(S(ns::kAddressing2005), QStringLiteral("wsa"));
  // The Header is written even when it stays empty, for an anonymous request outside the event
  // service.
  w.writeStartElement(S(ns::kSoap), QStringLiteral("Header"));
  if (header.login) WriteSecurity(w, *header.login);
  if (info.addressed) {
    // The same action also goes into the HTTP content type through ContentTypeFor; both read it
    // from the table, so they agree.
    Leaf(w, ns::kAddressing2005, u"Action", QString::fromLatin1(info.action));
    if (!header.messageId.isEmpty()) Leaf(w, ns::kAddressing2005, u"MessageID", header.messageId);
    if (!header.to.isEmpty()) Leaf(w, ns::kAddressing2005, u"To", header.to);
    // True marks the top-level parameters as such, which WS-Addressing asks for when an endpoint's
    // parameters are sent back to it as headers.
    if (header.referenceParameters) WriteFragment(w, *header.referenceParameters, true);
  }
  w.writeEndElement();
  w.writeStartElement(S(ns::kSoap), QStringLiteral("Body"));
  WriteBody(w, info, request);
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndDocument();
  return out;
}

// Uses the 2004 addressing namespace that WS-Discovery of 2005 is built on, not the one
// BuildRequest uses. Answers refer back to the messageId, so the caller needs it to match them.
QByteArray BuildProbe(const QString& messageId) {
  QByteArray out;
  QXmlStreamWriter w(&out);
  StartEnvelope(w, {{ns::kAddressing2004, "a"}, {ns::kDiscovery, "d"}, {ns::kNetwork, "dn"}});
  w.writeStartElement(S(ns::kSoap), QStringLiteral("Header"));
  Leaf(w, ns::kAddressing2004, u"MessageID", messageId);
  w.writeStartElement(S(ns::kAddressing2004), QStringLiteral("To"));
  w.writeAttribute(S(ns::kSoap), QStringLiteral("mustUnderstand"), QStringLiteral("true"));
  w.writeCharacters(S(kDiscoveryTo));
  w.writeEndElement();
  w.writeStartElement(S(ns::kAddressing2004), QStringLiteral("Action"));
  w.writeAttribute(S(ns::kSoap), QStringLiteral("mustUnderstand"), QStringLiteral("true"));
  w.writeCharacters(QString::fromLatin1(kProbeAction));
  w.writeEndElement();
  w.writeEndElement();
  w.writeStartElement(S(ns::kSoap), QStringLiteral("Body"));
  w.writeStartElement(S(ns::kDiscovery), QStringLiteral("Probe"));
  // The prefix "dn" is declared on the envelope above: the QName resolves.
  Leaf(w, ns::kDiscovery, u"Types", QStringLiteral("dn:NetworkVideoTransmitter"));
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndDocument();
  return out;
}

// SOAP 1.2 carries the action as a parameter of the content type rather than in a SOAPAction
// header. The quotes are needed because a URI contains characters such as ':' and '/'.
QByteArray ContentTypeFor(TOperation op) {
  return QByteArray("application/soap+xml; charset=utf-8; action=\"") + InfoOf(op).action + '"';
}

}  // namespace npk::onvif
