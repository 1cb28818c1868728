// The messages we send: the password digest against the UsernameToken
// profile's worked example, and the envelopes read back with a plain
// QXmlStreamReader by namespace.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <QXmlStreamReader>
#include <cmath>
#include <map>

#include "onvif/SoapEnvelope.h"

using namespace npk::onvif;

namespace {

// Each element of a document as "ns|local" -> its text (the last one of a name
// wins), and its attributes as "ns|local@name".
std::map<QString, QString> Elements(const QByteArray& xml) {
  std::map<QString, QString> out;
  QXmlStreamReader r(xml);
  QString current;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      // The current name is not reset at an end tag, so text is credited to the element that
      // started last. That is enough for envelopes whose text sits in elements without children.
      current = r.namespaceUri().toString() + u'|' + r.name().toString();
      // Creates the entry even when no text follows, so that count() also finds empty elements
      // such as the body of a request without parameters.
      out[current];
      for (const QXmlStreamAttribute& a : r.attributes())
        out[current + u'@' + a.name().toString()] = a.value().toString();
    } else if (r.isCharacters() && !r.isWhitespace()) {
      // Appended, because the reader may deliver one text in several pieces; elements of the same
      // name therefore have their texts joined.
      out[current] += r.text().toString();
    }
  }
  // The loop also ends at a parse error, so without this check a broken document would pass for a
  // short one.
  EXPECT_FALSE(r.hasError()) << r.errorString().toStdString() << "\n" << xml.toStdString();
  return out;
}

// Builds the same "ns|local" form that Elements uses for its keys; for an attribute the callers
// add "@name".
QString Key(const char16_t* ns, const char* local) {
  return QString::fromUtf16(ns) + u'|' + QLatin1String(local);
}

TEST(OnvifEnvelopes, PasswordDigestOfTheWorkedExample) {
  // The digest is the Base64 form of SHA-1 over nonce, creation time and password, in that order.
  // The nonce goes in as its decoded bytes, not as Base64 text.
  EXPECT_EQ(PasswordDigest(QByteArray::fromBase64("LKcI3S/PgrHPNiW2alOIhk=="), "2010-09-16T07:50:45Z",
                           "userpassword"),
            "tuOSpGlFlIXsozq4HFNeeGeFLEI=");
  // 09:50:45.999 at two hours (7200 s) ahead of UTC is 07:50:45 UTC; the milliseconds are cut off,
  // not rounded up to 46.
  EXPECT_EQ(CreatedText(QDateTime(QDate(2010, 9, 16), QTime(9, 50, 45, 999), QTimeZone(7200))),
            "2010-09-16T07:50:45Z");
}

TEST(OnvifEnvelopes, TheLoginRidesInTheHeader) {
  // The name holds characters that XML must escape, and the password one outside ASCII, so both
  // the escaping and the encoding that goes into the digest are exercised.
  const TUsernameToken login{"ad<m>in&", "pässword", QByteArray("0123456789abcdef"),
                             QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC)};
  TSoapHeader header;
  // The header keeps only a pointer, so the login has to live until the request is built.
  header.login = &login;
  const auto e = Elements(BuildRequest({.op = TOperation::GetDeviceInformation}, header));
  EXPECT_EQ(e.at(Key(ns::kSecurity, "Username")), "ad<m>in&");
  EXPECT_EQ(e.at(Key(ns::kSecurityUtility, "Created")), "2030-01-02T03:04:05Z");
  EXPECT_EQ(e.at(Key(ns::kSecurity, "Nonce")), QByteArray("0123456789abcdef").toBase64());
  // Computed again from the nonce and time given above, so it matches only if the builder used
  // these very values and no fresh ones.
  EXPECT_EQ(e.at(Key(ns::kSecurity, "Password")),
            PasswordDigest("0123456789abcdef", "2030-01-02T03:04:05Z", "pässword"));
  EXPECT_TRUE(e.at(Key(ns::kSecurity, "Password") + "@Type").endsWith("#PasswordDigest"));
  EXPECT_TRUE(e.count(Key(ns::kDevice, "GetDeviceInformation")));
  EXPECT_FALSE(e.count(Key(ns::kAddressing2005, "Action")));  // only the event service is addressed
  // No password in the clear anywhere.
  EXPECT_EQ(BuildRequest({.op = TOperation::GetDeviceInformation}, header).indexOf("pässword"), -1);
}

TEST(OnvifEnvelopes, RequestParameters) {
  // Speeds are limited to the range from -1 to 1 and written with three decimals: 2.5 becomes
  // 1.000 and -0.25 stays -0.250. A value that is not a number becomes 0.000, which means no zoom.
  const auto move = Elements(BuildRequest({.op = TOperation::ContinuousMove,
                                           .profileToken = "main",
                                           .pan = 2.5,
                                           .tilt = -0.25,
                                           .zoom = std::nan("")},
                                          {}));
  EXPECT_EQ(move.at(Key(ns::kPtz, "ProfileToken")), "main");
  EXPECT_EQ(move.at(Key(ns::kSchema, "PanTilt") + "@x"), "1.000");
  EXPECT_EQ(move.at(Key(ns::kSchema, "PanTilt") + "@y"), "-0.250");
  EXPECT_EQ(move.at(Key(ns::kSchema, "Zoom") + "@x"), "0.000");

  const auto uri = Elements(BuildRequest({.op = TOperation::GetStreamUri, .profileToken = "sub"}, {}));
  EXPECT_EQ(uri.at(Key(ns::kSchema, "Stream")), "RTP-Unicast");
  EXPECT_EQ(uri.at(Key(ns::kSchema, "Protocol")), "RTSP");
  EXPECT_EQ(uri.at(Key(ns::kMedia, "ProfileToken")), "sub");

  const auto pull =
      Elements(BuildRequest({.op = TOperation::PullMessages, .timeoutSeconds = 5, .messageLimit = 32}, {}));
  // Times are sent as XML durations, so 5 seconds is written as PT5S.
  EXPECT_EQ(pull.at(Key(ns::kEvents, "Timeout")), "PT5S");
  EXPECT_EQ(pull.at(Key(ns::kEvents, "MessageLimit")), "32");
  EXPECT_EQ(Elements(BuildRequest({.op = TOperation::Renew, .terminationSeconds = 60}, {}))
                .at(Key(ns::kNotification, "TerminationTime")),
            "PT60S");
}

TEST(OnvifEnvelopes, AnEventMessageCarriesItsEndpointsParameters) {
  // One element as a flat list of start, text and end, the way it would be kept from a device's
  // answer. Its namespace is foreign to ONVIF, and its text holds a character that must be escaped
  // again when it is sent back.
  const TXmlFragment params = {
      {TXmlNode::Kind::Start, {"urn:vendor", "Id"}, {{{"", "kind"}, "pull"}}, {}},
      {TXmlNode::Kind::Text, {}, {}, "3<"},
      {TXmlNode::Kind::End, {}, {}, {}},
  };
  TSoapHeader header;
  header.to = "http://10.0.0.5/onvif/Subscription?Idx=3";
  // Also held by pointer, so params must outlive the call that builds the message.
  header.referenceParameters = &params;
  header.messageId = "urn:uuid:1";
  const auto e = Elements(BuildRequest({.op = TOperation::PullMessages, .timeoutSeconds = 1}, header));
  EXPECT_EQ(e.at(Key(ns::kAddressing2005, "To")), header.to);
  EXPECT_EQ(e.at(Key(ns::kAddressing2005, "Action")),
            "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesRequest");
  EXPECT_EQ(e.at("urn:vendor|Id"), "3<");
  EXPECT_EQ(e.at("urn:vendor|Id@kind"), "pull");
  // The fragment has no such attribute. The builder adds it, since WS-Addressing requires this
  // mark on each reference parameter copied into a header, and keeps the element's own attribute
  // beside it.
  EXPECT_EQ(e.at("urn:vendor|Id@IsReferenceParameter"), "true");
}

TEST(OnvifEnvelopes, TheProbeAsksForVideoTransmitters) {
  const QByteArray probe = BuildProbe("urn:uuid:abc");
  const auto e = Elements(probe);
  // The probe uses the 2004 addressing namespace, on which this discovery version is based, while
  // the event messages above use the 2005 one.
  EXPECT_EQ(e.at(Key(ns::kAddressing2004, "MessageID")), "urn:uuid:abc");
  EXPECT_EQ(e.at(Key(ns::kAddressing2004, "Action")),
            "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe");
  // The QName's prefix is declared for the namespace of network video transmitters.
  EXPECT_EQ(e.at(Key(ns::kDiscovery, "Types")), "dn:NetworkVideoTransmitter");
  // Checked in the raw bytes because the prefix stands inside text. The reader resolves prefixes
  // of element names only, so a missing declaration would go unnoticed in the parsed map.
  EXPECT_NE(probe.indexOf("xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\""), -1);
  // SOAP 1.2 carries the action as a parameter of the content type instead of in a separate
  // SOAPAction header.
  EXPECT_EQ(ContentTypeFor(TOperation::Stop),
            "application/soap+xml; charset=utf-8; action=\"http://www.onvif.org/ver20/ptz/wsdl/Stop\"");
}

}  // namespace
