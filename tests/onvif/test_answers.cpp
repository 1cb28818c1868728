// The readers of a device's answers: each sample in three spellings reads
// the same (by namespace, never by prefix; decoys and vendor elements
// skipped), and hostile answers are refused with a reason.
#include <gtest/gtest.h>

#include <functional>

#include "OnvifSamples.h"
#include "onvif/OnvifAnswers.h"

using namespace npk::onvif;
using npktest::OnvifSampleXml;
using npktest::PrefixStyle;

namespace {

// The name picks the answer and the style its spelling, so one name in three styles must give one
// result. The readers take raw bytes as they come off the wire, hence the QByteArray.
QByteArray Sample(const std::string& name, PrefixStyle style) {
  return QByteArray::fromStdString(OnvifSampleXml(name, style));
}

// The parameter is the prefix style: each of the five TEST_P bodies below runs once for each of
// the three styles in the instantiation, which makes fifteen tests. An expectation written here
// must therefore hold in all three spellings and cannot mention a prefix.
class EverySpelling : public ::testing::TestWithParam<PrefixStyle> {
 protected:
  // GetParam() has a value only while a parameterised test runs, so plain TESTs further down build
  // their input with InBody instead.
  QByteArray Get(const std::string& name) const { return Sample(name, GetParam()); }
};

TEST_P(EverySpelling, ProbeMatchesKeepTheDevicesThatCanBeReached) {
  const auto r = ReadProbeMatches(Get("probe"));
  ASSERT_TRUE(r.ok()) << r.error().reason.toStdString();
  ASSERT_EQ(r.value().size(), 1u);  // the second match has no endpoint and no address
  // The ASSERT on the size must stay ahead of this, since it leaves the test before an empty list
  // is indexed.
  const TProbeMatch& m = r.value()[0];
  EXPECT_EQ(m.endpoint, "urn:uuid:4b1d0e2a-0000-4000-8000-00000000c0de");
  EXPECT_TRUE(m.IsVideoDevice());
  EXPECT_EQ(m.types.size(), 2u);  // the decoy's Types is another namespace's
  EXPECT_EQ(m.name, "Front Door");
  EXPECT_EQ(m.hardware, "IPC-200");
  EXPECT_EQ(m.location, "Car park");
  ASSERT_EQ(m.xaddrs.size(), 2u);
  EXPECT_EQ(m.xaddrs[0], QUrl("http://192.168.1.20/onvif/device_service"));
  // QUrl::host() gives an IPv6 address without the square brackets it has in the URL.
  EXPECT_EQ(m.xaddrs[1].host(), "fe80::1");
}

TEST_P(EverySpelling, DeviceServiceAnswers) {
  const auto time = ReadSystemDateAndTime(Get("time"));
  ASSERT_TRUE(time.ok()) << time.error().reason.toStdString();
  // A leap day two seconds before midnight: a reading shifted by even an hour ahead would also
  // land on another date.
  EXPECT_EQ(time.value(), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::UTC));  // UTC, not local

  const auto info = ReadDeviceInformation(Get("info"));
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.value().manufacturer, "Acme");
  EXPECT_EQ(info.value().model, "IPC-200");
  EXPECT_EQ(info.value().firmware, "V5.1 build 7");

  // The two operations are spelled differently on the wire but fill the same result, so one set of
  // expectations serves both.
  for (const char* name : {"services", "capabilities"}) {
    SCOPED_TRACE(name);
    // The name is wrapped in std::string because == on two char pointers would compare addresses.
    // Both readers must return the same type for the conditional to compile.
    const auto a = std::string(name) == "services" ? ReadServices(Get(name)) : ReadCapabilities(Get(name));
    ASSERT_TRUE(a.ok()) << a.error().reason.toStdString();
    EXPECT_EQ(a.value().device, QUrl("http://10.0.0.5/onvif/device_service"));
    EXPECT_EQ(a.value().media, QUrl("http://10.0.0.5/onvif/Media"));
    EXPECT_EQ(a.value().events, QUrl("http://10.0.0.5/onvif/Events"));
    // Neither sample yields a media2 address, and the field stays empty instead of borrowing the
    // Media one.
    EXPECT_TRUE(a.value().media2.isEmpty());
  }
  // value() is taken without asking ok() again: the ASSERT in the loop above has already left the
  // test if this same text could not be read.
  EXPECT_EQ(ReadServices(Get("services")).value().ptz, QUrl("http://10.0.0.5/onvif/PTZ"));
  // A PTZ address inside a vendor's element is not the device's PTZ service.
  EXPECT_TRUE(ReadCapabilities(Get("capabilities")).value().ptz.isEmpty());
}

TEST_P(EverySpelling, MediaAnswers) {
  const auto p = ReadProfiles(Get("profiles"));
  ASSERT_TRUE(p.ok()) << p.error().reason.toStdString();
  ASSERT_EQ(p.value().size(), 2u);  // a profile without a token cannot be asked for
  EXPECT_EQ(p.value()[0].token, "Profile_1");
  EXPECT_EQ(p.value()[0].name, "mainStream");
  EXPECT_EQ(p.value()[0].encoding, "H264");
  EXPECT_EQ(p.value()[0].width, 1920);
  EXPECT_EQ(p.value()[0].height, 1080);
  EXPECT_TRUE(p.value()[0].hasPtz);
  EXPECT_EQ(p.value()[1].encoding, "H264");
  EXPECT_EQ(p.value()[1].width, 640);
  EXPECT_EQ(p.value()[1].height, 360);
  EXPECT_FALSE(p.value()[1].hasPtz);

  // The second media service has its own reader, but its profiles come out in the same fields, so
  // code that picks a stream need not know which service answered.
  const auto p2 = ReadMedia2Profiles(Get("profiles2"));
  ASSERT_TRUE(p2.ok()) << p2.error().reason.toStdString();
  ASSERT_EQ(p2.value().size(), 1u);
  EXPECT_EQ(p2.value()[0].encoding, "H265");
  EXPECT_EQ(p2.value()[0].width, 3840);
  EXPECT_TRUE(p2.value()[0].hasPtz);

  const auto uri = ReadMediaUri(Get("streamuri"), TOperation::GetStreamUri);
  ASSERT_TRUE(uri.ok()) << uri.error().reason.toStdString();
  // Compared as text, not as a QUrl, to pin the query letter by letter. A bare & cannot stand in
  // XML text, so finding one here shows that the URI comes out unescaped.
  EXPECT_EQ(uri.value().toString(),
            "rtsp://10.0.0.5:554/Streaming/Channels/101?transportmode=unicast&profile=Profile_1");
  EXPECT_EQ(ReadMediaUri(Get("snapshoturi"), TOperation::GetSnapshotUri).value(),
            QUrl("http://10.0.0.5/snap.jpg"));
  EXPECT_EQ(ReadMediaUri(Get("streamuri2"), TOperation::Media2GetStreamUri).value(),
            QUrl("rtsp://10.0.0.5/h265"));
  // A stream URI is not a snapshot's, nor the other media service's answer.
  EXPECT_FALSE(ReadMediaUri(Get("streamuri"), TOperation::GetSnapshotUri).ok());
  EXPECT_FALSE(ReadMediaUri(Get("streamuri"), TOperation::Media2GetStreamUri).ok());
}

TEST_P(EverySpelling, PtzAndEventAnswers) {
  const auto presets = ReadPresets(Get("presets"));
  ASSERT_TRUE(presets.ok());
  ASSERT_EQ(presets.value().size(), 2u);
  EXPECT_EQ(presets.value()[0].token, "1");
  EXPECT_EQ(presets.value()[0].name, "Gate");
  EXPECT_EQ(ReadSetPreset(Get("setpreset")).value(), "7");
  // An answer without content can be told only by the name of its element, so the same bytes pass
  // for Stop and fail for ContinuousMove on the next line.
  EXPECT_TRUE(ReadEmptyAnswer(Get("stop"), TOperation::Stop).ok());
  EXPECT_FALSE(ReadEmptyAnswer(Get("stop"), TOperation::ContinuousMove).ok());

  const auto sub = ReadSubscription(Get("subscription"));
  ASSERT_TRUE(sub.ok()) << sub.error().reason.toStdString();
  EXPECT_EQ(sub.value().reference.address, QUrl("http://10.0.0.5/onvif/Subscription?Idx=3"));
  // 60250 ms is one minute and a quarter second, so the fraction of a second must survive. Both
  // times are the device's own, which keeps the difference free of this machine's clock.
  EXPECT_EQ(sub.value().currentTime.msecsTo(sub.value().terminationTime), 60250);
  // WS-Addressing wants reference parameters sent back in later requests to the subscription, so
  // they are kept whole as a flat list of pieces: here the opening tag with its attributes, the
  // text and the closing tag. Names are held as namespace and local name, so no prefix is lost
  // that a later request would need.
  const TXmlFragment& params = sub.value().reference.referenceParameters;
  ASSERT_EQ(params.size(), 3u);  // <vnd:Id kind="pull">3</vnd:Id>
  EXPECT_EQ(params[0].name, (TQualifiedName{"urn:example:vendor", "Id"}));
  ASSERT_EQ(params[0].attributes.size(), 1u);
  EXPECT_EQ(params[0].attributes[0].second, "pull");
  EXPECT_EQ(params[1].text, "3");

  const auto pull = ReadPullMessages(Get("pull"));
  ASSERT_TRUE(pull.ok()) << pull.error().reason.toStdString();
  EXPECT_EQ(pull.value().currentTime, QDateTime(QDate(2024, 5, 6), QTime(5, 8, 10), Qt::UTC));
  ASSERT_EQ(pull.value().messages.size(), 3u);
  // MotionOf has two levels of answer: an empty result means the message is not about motion,
  // while a filled one with on == false means that motion has ended. The presence is asserted
  // before on is read.
  const auto cell = MotionOf(pull.value().messages[0]);
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->on);
  // The source is the topic path followed by name=value pairs, joined with |. The topic carries no
  // namespace prefix, since the string must be equal in all three spellings.
  EXPECT_EQ(
      cell->source,
      "RuleEngine/CellMotionDetector/Motion|VideoSourceConfigurationToken=V1|Rule=MyMotionDetectorRule");
  const auto alarm = MotionOf(pull.value().messages[1]);
  ASSERT_TRUE(alarm);
  EXPECT_FALSE(alarm->on);
  EXPECT_FALSE(MotionOf(pull.value().messages[2]));  // a digital input is no motion

  const auto renew = ReadRenew(Get("renew"));
  ASSERT_TRUE(renew.ok());
  EXPECT_EQ(renew.value().currentTime.secsTo(renew.value().terminationTime), 60);
}

TEST_P(EverySpelling, FaultsAreTheDevicesReason) {
  // A fault can come in place of any answer, so it is read here through the profile reader and
  // below through the preset reader. LoginRefused is kept apart from Fault, and both reasons carry
  // the fault's code and text in brackets.
  const auto login = ReadProfiles(Get("faultlogin"));
  ASSERT_FALSE(login.ok());
  EXPECT_EQ(login.error().kind, TFailure::LoginRefused);
  EXPECT_EQ(login.error().reason, "the device refused the login (NotAuthorized: Sender not Authorized)");
  const auto other = ReadPresets(Get("fault"));
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().kind, TFailure::Fault);
  EXPECT_EQ(other.error().reason,
            "the device answered with a fault (ActionNotSupported: Optional Action Not Implemented)");
}

// The last argument names each run, as in OnvifAnswers/EverySpelling.MediaAnswers/UsualPrefixes,
// where gtest would otherwise number them.
INSTANTIATE_TEST_SUITE_P(OnvifAnswers, EverySpelling,
                         ::testing::Values(PrefixStyle::Usual, PrefixStyle::Other, PrefixStyle::Default),
                         [](const auto& info) {
                           // Whatever is neither Usual nor Other falls through to the last name. A
                           // fourth style in Values needs a branch of its own, because gtest does
                           // not accept two runs with the same name.
                           return std::string(info.param == PrefixStyle::Usual   ? "UsualPrefixes"
                                              : info.param == PrefixStyle::Other ? "OtherPrefixes"
                                                                                 : "DefaultNamespace");
                         });

// Left open on purpose; InBody closes it. Only s, trt and tt are declared, so a body that uses
// another prefix must declare it itself or is malformed, which the "undeclared prefix" row relies
// on.
const char* kEnvelope =
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
    "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><s:Body>";

// The body goes in as it stands, neither escaped nor checked, so that a row can put broken XML in
// it.
QByteArray InBody(const std::string& body) {
  return QByteArray(kEnvelope) + QByteArray::fromStdString(body) + "</s:Body></s:Envelope>";
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One hostile answer per row, each read as profiles.
TEST(OnvifAnswers, HostileAnswersAreRefusedWithAReason) {
  // A well-formed profile of 131 bytes, used once in the truncated row and many times in the
  // oversized one.
  const std::string profile =
      "<trt:Profiles token=\"p\"><tt:VideoEncoderConfiguration><tt:Encoding>H264</tt:Encoding>"
      "</tt:VideoEncoderConfiguration></trt:Profiles>";
  struct Row {
    const char* what;
    QByteArray xml;
    TFailure kind;
    const char* reasonHas;
  };
  // Expanded, c would be only 7 * 6 * 10 = 420 characters and the body never uses it, so this row
  // is refused for having a DTD at all, not for its size. SOAP 1.2 allows none.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
      "\"&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;\">]>";
  // The cut at 150 bytes falls inside the Envelope's start tag, within the tt namespace. The
  // oversized row repeats 131 bytes 1024 * 1024 / 100 = 10485 times, about 1.37 million bytes, and
  // is otherwise well formed, so only the limit can refuse it.
  const Row rows[] = {
      {"not XML", "HTTP/1.1 200 OK", TFailure::Malformed, "malformed answer"},
      {"empty", " \r\n", TFailure::Malformed, "an empty answer"},
      {"truncated", InBody("<trt:GetProfilesResponse>" + profile).left(150), TFailure::Malformed,
       "malformed XML"},
      {"a DTD with entities", QByteArray::fromStdString(laughs) + InBody("<trt:GetProfilesResponse/>"),
       TFailure::Malformed, "document type declaration"},
      {"an undeclared prefix", InBody("<trt:GetProfilesResponse><zz:Profiles/></trt:GetProfilesResponse>"),
       TFailure::Malformed, "malformed XML"},
      {"SOAP 1.1", "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body/></s:Envelope>",
       TFailure::Malformed, "not a SOAP 1.2 envelope"},
      {"the right name in another namespace",
       InBody("<x:GetProfilesResponse xmlns:x=\"http://www.onvif.org/ver20/media/wsdl\"/>"),
       TFailure::Malformed, "no GetProfilesResponse"},
      {"nested too deep",
       InBody("<trt:GetProfilesResponse>" + Repeat("<a>", 80) + Repeat("</a>", 80) +
              "</trt:GetProfilesResponse>"),
       TFailure::Malformed, "nested more than"},
      {"over 1 MB",
       InBody("<trt:GetProfilesResponse>" + Repeat(profile, 1024 * 1024 / 100) +
              "</trt:GetProfilesResponse>"),
       TFailure::TooLarge, "larger than 1048576 bytes"},
      {"garbage after the envelope", InBody("<trt:GetProfilesResponse/>") + "<more/>", TFailure::Malformed,
       "malformed XML"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto r = ReadProfiles(row.xml);
    // error() has a meaning only on a failed result, so this must be an ASSERT; it also ends the
    // whole test, and later rows then do not run.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, row.kind);
    // Only a part of the reason is compared, since the rest may hold the parser's own words.
    EXPECT_NE(r.error().reason.indexOf(QString::fromLatin1(row.reasonHas)), -1)
        << r.error().reason.toStdString();
  }
}

// Values that do not fit are left out, the rest of the answer kept.
TEST(OnvifAnswers, ValuesThatDoNotFitAreLeftOut) {
  std::string many;
  // The tokens p0 to p99 are distinct, so only the limit can drop any. The test needs kMaxProfiles
  // to be at most 100; a higher limit calls for more profiles here.
  for (int i = 0; i < 100; ++i) many += "<trt:Profiles token=\"p" + std::to_string(i) + "\"/>";
  const auto lots = ReadProfiles(InBody("<trt:GetProfilesResponse>" + many + "</trt:GetProfilesResponse>"));
  ASSERT_TRUE(lots.ok());
  EXPECT_EQ(lots.value().size(), kMaxProfiles);

  const auto odd = ReadProfiles(
      InBody("<trt:GetProfilesResponse><trt:Profiles token=\"" + std::string(65, 't') +
             "\"/><trt:Profiles "
             "token=\"ok\"><tt:Name>Gate&#10;&#x202E;evil\tred</tt:Name><tt:VideoEncoderConfiguration>"
             "<tt:Resolution><tt:Width>-5</tt:Width><tt:Height>99999999</tt:Height></tt:Resolution>"
             "</tt:VideoEncoderConfiguration></trt:Profiles></trt:GetProfilesResponse>"));
  ASSERT_TRUE(odd.ok());
  ASSERT_EQ(odd.value().size(), 1u);                // a token longer than 64 characters is no token
  // The line feed and the direction mark after it become one space together, and the tab becomes
  // another.
  EXPECT_EQ(odd.value()[0].name, "Gate evil red");  // line breaks and direction marks are not shown
  // The negative width and the huge height both read as 0, and the profile itself stays usable.
  EXPECT_EQ(odd.value()[0].width, 0);
  EXPECT_EQ(odd.value()[0].height, 0);

  struct Uri {
    const char* text;
    bool ok;
  };
  // One acceptable URI, then one defect each: a foreign scheme, a scheme that is no stream's, no
  // host, a raw space, and a control character, which XML 1.0 itself does not allow. The text is
  // inserted unescaped, so a new row with an & must write it as &amp;.
  for (const Uri& u : {Uri{"rtsp://10.0.0.5/a", true}, Uri{"javascript:alert(1)", false},
                       Uri{"http://10.0.0.5/stream", false}, Uri{"rtsp://", false},
                       Uri{"rtsp://10.0.0.5/a b", false}, Uri{"rtsp://10.0.0.5/a\x01", false}}) {
    SCOPED_TRACE(u.text);
    const auto r = ReadMediaUri(InBody(std::string("<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>") +
                                       u.text + "</tt:Uri></trt:MediaUri></trt:GetStreamUriResponse>"),
                                TOperation::GetStreamUri);
    EXPECT_EQ(r.ok(), u.ok);
  }
}

TEST(OnvifAnswers, DateTimesInTheirSpellings) {
  struct Row {
    const char* text;
    QDateTime want;
  };
  const QDateTime t(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
  // A time without a zone counts as UTC, and 09:08:09+02:00 is 07:08:09 UTC. Fractions are cut to
  // milliseconds: .5 gives 500 and .123456789 gives 123. What is no date, such as month 13 or the
  // empty text, gives a null QDateTime.
  for (const Row& r : {Row{"2024-05-06T07:08:09Z", t}, Row{"2024-05-06T07:08:09", t},
                       Row{"2024-05-06T09:08:09+02:00", t}, Row{"2024-05-06T07:08:09.5Z", t.addMSecs(500)},
                       Row{"2024-05-06T07:08:09.123456789Z", t.addMSecs(123)},
                       Row{"2024-13-06T07:08:09Z", {}}, Row{"yesterday", {}}, Row{"", {}}}) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(DateTimeOf(QString::fromLatin1(r.text)), r.want);
  }
}

}  // namespace
