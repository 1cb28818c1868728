/*
 * Builds complete SOAP envelopes as strings from a table of templates, so that one message can be
 * had with different but equivalent namespace prefixes. A template writes each prefix as a
 * placeholder such as {tt:}; Render declares the namespaces on the envelope, joins header and
 * body, and replaces the placeholders through Prefix. Declarations and replacements must choose
 * prefixes by the same rule, or the XML uses a prefix that it never bound. The two public
 * functions only pick templates and hand them to Render.
 */
#include "OnvifSamples.h"

#include <map>
#include <regex>
#include <stdexcept>

namespace npktest {

namespace {

// The keys are the names a prefix placeholder may use. Render declares all of them in each sample,
// whether the body uses them or not. A key added here must be added to kOther too, because at()
// throws std::out_of_range when the Other style meets a key it lacks.
const std::map<std::string, std::string> kNamespaces = {
    {"s", "http://www.w3.org/2003/05/soap-envelope"},
    {"tds", "http://www.onvif.org/ver10/device/wsdl"},
    {"tt", "http://www.onvif.org/ver10/schema"},
    {"trt", "http://www.onvif.org/ver10/media/wsdl"},
    {"tr2", "http://www.onvif.org/ver20/media/wsdl"},
    {"tptz", "http://www.onvif.org/ver20/ptz/wsdl"},
    {"tev", "http://www.onvif.org/ver10/events/wsdl"},
    {"wsnt", "http://docs.oasis-open.org/wsn/b-2"},
    {"wsa", "http://www.w3.org/2005/08/addressing"},
    {"wsa4", "http://schemas.xmlsoap.org/ws/2004/08/addressing"},
    {"d", "http://schemas.xmlsoap.org/ws/2005/04/discovery"},
    {"dn", "http://www.onvif.org/ver10/network/wsdl"},
    {"tns1", "http://www.onvif.org/ver10/topics"},
    {"ter", "http://www.onvif.org/ver10/error"},
    {"vnd", "urn:example:vendor"},
};

// Other prefixes, none of them the usual one of any namespace.
const std::map<std::string, std::string> kOther = {
    {"s", "SOAP-ENV"}, {"tds", "ns1"}, {"tt", "ns2"},    {"trt", "ns3"},  {"tr2", "ns4"},
    {"tptz", "ns5"},   {"tev", "ns6"}, {"wsnt", "ns7"},  {"wsa", "ns8"},  {"wsa4", "ns9"},
    {"d", "ns10"},     {"dn", "ns11"}, {"tns1", "ns12"}, {"ter", "ns13"}, {"vnd", "ns14"},
};

// One message with its placeholders still in. {key:} stands for a prefix and its colon,
// {D:Local:text} for a decoy element. Prefix placeholders also occur inside text, as in
// {ter:}NotAuthorized, because such values are qualified names and their prefix has to follow the
// declarations just as an element's does.
struct Template {
  const char* name;
  // For the two faults this is s, so in Default even Envelope, Header and Body lose their prefix;
  // in the other templates those three keep s:.
  const char* main;  // the namespace that Default makes the default one
  const char* header;
  // Only the content of the SOAP Body; Render adds the Body element itself.
  const char* body;
};

// OnvifSamples returns the messages in this order, and OnvifSampleXml finds them by the first
// field. Beside plain values the bodies hold uneven ones: the second entry in services gives XAddr
// before Namespace, Profile_2 has Height before Width and its encoding in lower case, profiles and
// presets each end with an entry that has no token, and time puts a local date in 2030 before the
// UTC date of 29 February 2024. Tidying these up would take those cases away from whatever reads
// the samples.
const Template kTemplates[] = {
    {"probe", "d",
     "<{wsa4:}MessageID>urn:uuid:0a6dc791-2e34-4d5e-8f3b-3c6b6a2f1b11</{wsa4:}MessageID>"
     "<{wsa4:}RelatesTo>urn:uuid:11111111-2222-3333-4444-555555555555</{wsa4:}RelatesTo>",
     "<{d:}ProbeMatches><{d:}ProbeMatch><{wsa4:}EndpointReference><{wsa4:}Address>"
     "urn:uuid:4b1d0e2a-0000-4000-8000-00000000c0de</{wsa4:}Address></{wsa4:}EndpointReference>"
     "{D:Types:decoy:Printer}<{d:}Types>{dn:}NetworkVideoTransmitter {tds:}Device</{d:}Types>"
     "<{d:}Scopes>onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/Front%20Door "
     "onvif://www.onvif.org/hardware/IPC-200 onvif://www.onvif.org/location/Car%20park</{d:}Scopes>"
     "<{d:}XAddrs>http://192.168.1.20/onvif/device_service http://[fe80::1]/onvif/device_service</{d:}XAddrs>"
     "<{vnd:}Note>ignored</{vnd:}Note><{d:}MetadataVersion>3</{d:}MetadataVersion></{d:}ProbeMatch>"
     "<{d:}ProbeMatch><{d:}Types>{dn:}NetworkVideoTransmitter</{d:}Types></{d:}ProbeMatch></"
     "{d:}ProbeMatches>"},
    {"time", "tds", "",
     "<{tds:}GetSystemDateAndTimeResponse><{tds:}SystemDateAndTime><{tt:}DateTimeType>NTP</{tt:}DateTimeType>"
     "<{tt:}TimeZone><{tt:}TZ>CET-1CEST,M3.5.0,M10.5.0/3</{tt:}TZ></{tt:}TimeZone>"
     "<{tt:}LocalDateTime><{tt:}Time><{tt:}Hour>5</{tt:}Hour><{tt:}Minute>4</{tt:}Minute><{tt:}Second>3</"
     "{tt:}Second>"
     "</{tt:}Time><{tt:}Date><{tt:}Year>2030</{tt:}Year><{tt:}Month>1</{tt:}Month><{tt:}Day>1</{tt:}Day></"
     "{tt:}Date>"
     "</{tt:}LocalDateTime>{D:UTCDateTime:1999}"
     "<{tt:}UTCDateTime><{tt:}Time><{tt:}Hour>23</{tt:}Hour><{tt:}Minute>59</{tt:}Minute><{tt:}Second>58</"
     "{tt:}Second>"
     "</{tt:}Time><{tt:}Date><{tt:}Year>2024</{tt:}Year><{tt:}Month>2</{tt:}Month><{tt:}Day>29</{tt:}Day></"
     "{tt:}Date>"
     "</{tt:}UTCDateTime></{tds:}SystemDateAndTime></{tds:}GetSystemDateAndTimeResponse>"},
    {"info", "tds", "",
     "<{tds:}GetDeviceInformationResponse><{tds:}Manufacturer>Acme</{tds:}Manufacturer>"
     "<{tds:}Model>IPC-200</{tds:}Model><{vnd:}Model>not this</{vnd:}Model>"
     "<{tds:}FirmwareVersion>V5.1 build "
     "7</{tds:}FirmwareVersion><{tds:}SerialNumber>SN123</{tds:}SerialNumber>"
     "<{tds:}HardwareId>HW1</{tds:}HardwareId></{tds:}GetDeviceInformationResponse>"},
    {"services", "tds", "",
     "<{tds:}GetServicesResponse>"
     "<{tds:}Service><{tds:}Namespace>http://www.onvif.org/ver10/device/wsdl</{tds:}Namespace>"
     "<{tds:}XAddr>http://10.0.0.5/onvif/device_service</{tds:}XAddr></{tds:}Service>"
     "<{tds:}Service><{tds:}XAddr>http://10.0.0.5/onvif/Media</{tds:}XAddr>"
     "<{tds:}Namespace>http://www.onvif.org/ver10/media/wsdl</{tds:}Namespace>"
     "<{tds:}Version><{tt:}Major>2</{tt:}Major><{tt:}Minor>60</{tt:}Minor></{tds:}Version></{tds:}Service>"
     "<{tds:}Service><{tds:}Namespace>http://www.onvif.org/ver20/ptz/wsdl</{tds:}Namespace>"
     "<{tds:}XAddr>http://10.0.0.5/onvif/PTZ</{tds:}XAddr></{tds:}Service>"
     "<{tds:}Service><{tds:}Namespace>http://www.onvif.org/ver10/events/wsdl</{tds:}Namespace>"
     "<{tds:}XAddr>http://10.0.0.5/onvif/Events</{tds:}XAddr></{tds:}Service>"
     "<{tds:}Service><{tds:}Namespace>http://www.onvif.org/ver10/imaging/wsdl</{tds:}Namespace>"
     "<{tds:}XAddr>http://10.0.0.5/onvif/Imaging</{tds:}XAddr></{tds:}Service>"
     "</{tds:}GetServicesResponse>"},
    {"capabilities", "tds", "",
     "<{tds:}GetCapabilitiesResponse><{tds:}Capabilities>"
     "<{tt:}Analytics><{tt:}XAddr>http://10.0.0.5/onvif/analytics</{tt:}XAddr></{tt:}Analytics>"
     "<{tt:}Device><{tt:}XAddr>http://10.0.0.5/onvif/device_service</{tt:}XAddr></{tt:}Device>"
     "<{tt:}Events><{tt:}XAddr>http://10.0.0.5/onvif/Events</{tt:}XAddr>"
     "<{tt:}WSPullPointSupport>true</{tt:}WSPullPointSupport></{tt:}Events>"
     "<{tt:}Media><{tt:}XAddr>http://10.0.0.5/onvif/Media</{tt:}XAddr></{tt:}Media>"
     "<{tt:}Extension><{vnd:}PTZ><{tt:}XAddr>http://evil.invalid/</{tt:}XAddr></{vnd:}PTZ></{tt:}Extension>"
     "</{tds:}Capabilities></{tds:}GetCapabilitiesResponse>"},
    {"profiles", "trt", "",
     "<{trt:}GetProfilesResponse>"
     "<{trt:}Profiles token=\"Profile_1\" fixed=\"true\"><{tt:}Name>mainStream</{tt:}Name>{D:Name:decoy}"
     "<{tt:}VideoSourceConfiguration "
     "token=\"V1\"><{tt:}Name>src</{tt:}Name><{tt:}SourceToken>VS1</{tt:}SourceToken>"
     "<{tt:}Bounds x=\"0\" y=\"0\" width=\"1920\" height=\"1080\"/></{tt:}VideoSourceConfiguration>"
     "<{tt:}VideoEncoderConfiguration "
     "token=\"E1\"><{tt:}Name>enc</{tt:}Name><{tt:}Encoding>H264</{tt:}Encoding>"
     "<{tt:}Resolution><{tt:}Width>1920</{tt:}Width><{tt:}Height>1080</{tt:}Height></{tt:}Resolution>"
     "</{tt:}VideoEncoderConfiguration><{tt:}PTZConfiguration token=\"P1\"/></{trt:}Profiles>"
     "<{trt:}Profiles token=\"Profile_2\"><{tt:}Name>subStream</{tt:}Name>"
     "<{tt:}VideoEncoderConfiguration><{tt:}Resolution><{tt:}Height>360</{tt:}Height><{tt:}Width>640</"
     "{tt:}Width>"
     "</{tt:}Resolution><{tt:}Encoding>h264</{tt:}Encoding></{tt:}VideoEncoderConfiguration></{trt:}Profiles>"
     "<{trt:}Profiles><{tt:}Name>no token</{tt:}Name></{trt:}Profiles>"
     "</{trt:}GetProfilesResponse>"},
    {"profiles2", "tr2", "",
     "<{tr2:}GetProfilesResponse><{tr2:}Profiles token=\"p0\" fixed=\"true\"><{tr2:}Name>Main</{tr2:}Name>"
     "<{tr2:}Configurations><{tr2:}VideoSource token=\"vs\"><{tt:}Name>vs</{tt:}Name></{tr2:}VideoSource>"
     "<{tr2:}VideoEncoder token=\"ve\"><{tt:}Name>ve</{tt:}Name><{tt:}Encoding>H265</{tt:}Encoding>"
     "<{tt:}Resolution><{tt:}Width>3840</{tt:}Width><{tt:}Height>2160</{tt:}Height></{tt:}Resolution>"
     "</{tr2:}VideoEncoder><{tr2:}PTZ token=\"ptz\"/></{tr2:}Configurations></{tr2:}Profiles>"
     "</{tr2:}GetProfilesResponse>"},
    {"streamuri", "trt", "",
     "<{trt:}GetStreamUriResponse><{trt:}MediaUri>{D:Uri:rtsp://decoy.invalid/}"
     "<{tt:}Uri>rtsp://10.0.0.5:554/Streaming/Channels/101?transportmode=unicast&amp;profile=Profile_1</"
     "{tt:}Uri>"
     "<{tt:}InvalidAfterConnect>false</{tt:}InvalidAfterConnect><{tt:}Timeout>PT60S</{tt:}Timeout>"
     "</{trt:}MediaUri></{trt:}GetStreamUriResponse>"},
    {"snapshoturi", "trt", "",
     "<{trt:}GetSnapshotUriResponse><{trt:}MediaUri><{tt:}Uri>http://10.0.0.5/snap.jpg</{tt:}Uri></"
     "{trt:}MediaUri>"
     "</{trt:}GetSnapshotUriResponse>"},
    {"streamuri2", "tr2", "",
     "<{tr2:}GetStreamUriResponse><{tr2:}Uri>rtsp://10.0.0.5/h265</{tr2:}Uri></{tr2:}GetStreamUriResponse>"},
    {"presets", "tptz", "",
     "<{tptz:}GetPresetsResponse><{tptz:}Preset token=\"1\"><{tt:}Name>Gate</{tt:}Name>"
     "<{tt:}PTZPosition><{tt:}PanTilt x=\"0.1\" y=\"0.2\"/></{tt:}PTZPosition></{tptz:}Preset>"
     "<{tptz:}Preset token=\"2\"/><{tptz:}Preset><{tt:}Name>no token</{tt:}Name></{tptz:}Preset>"
     "</{tptz:}GetPresetsResponse>"},
    {"setpreset", "tptz", "",
     "<{tptz:}SetPresetResponse><{tptz:}PresetToken>7</{tptz:}PresetToken></{tptz:}SetPresetResponse>"},
    {"subscription", "tev", "",
     "<{tev:}CreatePullPointSubscriptionResponse><{tev:}SubscriptionReference>"
     "<{wsa:}Address>http://10.0.0.5/onvif/Subscription?Idx=3</{wsa:}Address>"
     "<{wsa:}ReferenceParameters><{vnd:}Id kind=\"pull\">3</{vnd:}Id></{wsa:}ReferenceParameters>"
     "</{tev:}SubscriptionReference><{wsnt:}CurrentTime>2024-05-06T07:08:09Z</{wsnt:}CurrentTime>"
     "<{wsnt:}TerminationTime>2024-05-06T07:09:09.250Z</{wsnt:}TerminationTime>"
     "</{tev:}CreatePullPointSubscriptionResponse>"},
    {"pull", "tev", "",
     "<{tev:}PullMessagesResponse><{tev:}CurrentTime>2024-05-06T07:08:10+02:00</{tev:}CurrentTime>"
     "<{tev:}TerminationTime>2024-05-06T07:09:10+02:00</{tev:}TerminationTime>"
     "<{wsnt:}NotificationMessage><{wsnt:}Topic Dialect=\"http://www.onvif.org/ver10/tev/topicExpression/"
     "ConcreteSet\">{tns1:}RuleEngine/CellMotionDetector/Motion</{wsnt:}Topic><{wsnt:}Message>"
     "<{tt:}Message UtcTime=\"2024-05-06T05:08:10Z\" PropertyOperation=\"Changed\"><{tt:}Source>"
     "<{tt:}SimpleItem Name=\"VideoSourceConfigurationToken\" Value=\"V1\"/>"
     "<{tt:}SimpleItem Name=\"Rule\" Value=\"MyMotionDetectorRule\"/></{tt:}Source>"
     "<{tt:}Data><{tt:}SimpleItem Name=\"IsMotion\" Value=\"true\"/></{tt:}Data></{tt:}Message>"
     "</{wsnt:}Message></{wsnt:}NotificationMessage>"
     "<{wsnt:}NotificationMessage><{wsnt:}Topic Dialect=\"x\">{tns1:}VideoSource/MotionAlarm</{wsnt:}Topic>"
     "<{wsnt:}Message><{tt:}Message PropertyOperation=\"Initialized\"><{tt:}Source>"
     "<{tt:}SimpleItem Name=\"Source\" Value=\"VS1\"/></{tt:}Source><{tt:}Data>"
     "<{tt:}SimpleItem Name=\"State\" Value=\"false\"/></{tt:}Data></{tt:}Message></{wsnt:}Message>"
     "</{wsnt:}NotificationMessage>"
     "<{wsnt:}NotificationMessage><{wsnt:}Topic>{tns1:}Device/Trigger/DigitalInput</{wsnt:}Topic>"
     "<{wsnt:}Message><{tt:}Message><{tt:}Data><{tt:}SimpleItem Name=\"LogicalState\" Value=\"true\"/>"
     "</{tt:}Data></{tt:}Message></{wsnt:}Message></{wsnt:}NotificationMessage>"
     "</{tev:}PullMessagesResponse>"},
    {"renew", "wsnt", "",
     "<{wsnt:}RenewResponse><{wsnt:}TerminationTime>2024-05-06T07:10:00Z</{wsnt:}TerminationTime>"
     "<{wsnt:}CurrentTime>2024-05-06T07:09:00Z</{wsnt:}CurrentTime></{wsnt:}RenewResponse>"},
    {"stop", "tptz", "", "<{tptz:}StopResponse/>"},
    {"faultlogin", "s", "",
     "<{s:}Fault><{s:}Code><{s:}Value>{s:}Sender</{s:}Value><{s:}Subcode><{s:}Value>{ter:}NotAuthorized"
     "</{s:}Value></{s:}Subcode></{s:}Code><{s:}Reason><{s:}Text xml:lang=\"en\">Sender not Authorized"
     "</{s:}Text></{s:}Reason></{s:}Fault>"},
    {"fault", "s", "",
     "<{s:}Fault><{s:}Code><{s:}Value>{s:}Receiver</"
     "{s:}Value><{s:}Subcode><{s:}Value>{ter:}ActionNotSupported"
     "</{s:}Value></{s:}Subcode></{s:}Code><{s:}Reason><{s:}Text xml:lang=\"en\">Optional Action Not "
     "Implemented</{s:}Text></{s:}Reason></{s:}Fault>"},
};

// Returns the prefix with its colon, or an empty string, so that no stray colon is left in front
// of a bare name. With key and main both tds, Default gives nothing and the name falls into the
// default namespace, while Other gives ns1:. With main trt, Default gives tds:, because only the
// main namespace goes without a prefix.
std::string Prefix(const std::string& key, PrefixStyle style, const std::string& main) {
  if (style == PrefixStyle::Default && key == main) return {};
  return (style == PrefixStyle::Other ? kOther.at(key) : key) + ":";
}

// Works in three steps on one string: join the parts under a root that carries the declarations,
// settle the decoys, then replace the prefixes. The envelope's own tags are written with {s:} as
// well, so they follow the style in the same way as the body.
std::string Render(const Template& t, PrefixStyle style) {
  std::string declarations;
  for (const auto& [key, uri] : kNamespaces) {
    // This is the same test as in Prefix and has to stay so. The main namespace is bound here only
    // as the default, with no prefixed declaration beside it, so a prefix left on one of its names
    // would be unbound. For info in Default, tds becomes a plain xmlns while tt is still declared
    // as xmlns:tt.
    if (style == PrefixStyle::Default && key == t.main)
      declarations += " xmlns=\"" + uri + "\"";
    else
      declarations += " xmlns:" + (style == PrefixStyle::Other ? kOther.at(key) : key) + "=\"" + uri + "\"";
  }
  // The usual prefixes of the schema and the device, bound elsewhere.
  if (style == PrefixStyle::Other)
    declarations += " xmlns:tt=\"urn:decoy:schema\" xmlns:d=\"urn:decoy:disc\"";
  // The declarations sit on the root so that they cover header and body alike. The vendor block
  // after t.body goes into every sample: its Uri has the same local name as the one in streamuri
  // but another namespace, so a search by local name alone meets both.
  std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<{s:}Envelope") + declarations +
                    "><{s:}Header>" + t.header + "</{s:}Header><{s:}Body>" + t.body +
                    "<{vnd:}Extension><{vnd:}Uri>rtsp://vendor.invalid/</{vnd:}Uri></{vnd:}Extension>"
                    "</{s:}Body></{s:}Envelope>";
  // Decoys: {D:Local:text} is an element under a decoy-bound prefix, in Other only.
  static const std::regex decoy(R"(\{D:([A-Za-z]+):([^}]*)\})");
  // In Other, {D:Name:decoy} becomes an element tt:Name with the text decoy. There tt is bound to
  // a decoy namespace and the real schema elements use ns2, so code that goes by the literal
  // prefix takes the wrong element. The remaining styles drop the placeholder, since the element
  // would not be a decoy where tt means the real schema. The text may contain colons, as in
  // {D:Types:decoy:Printer}, but it ends at the first closing brace.
  xml = std::regex_replace(xml, decoy, style == PrefixStyle::Other ? "<tt:$1>$2</tt:$1>" : "");
  static const std::regex prefix(R"(\{([a-z0-9]+):\})");
  std::string out;
  // The iterators point into xml, so xml must not change during the loop; the result grows in out
  // instead.
  std::sregex_iterator it(xml.begin(), xml.end(), prefix), end;
  size_t at = 0;
  for (; it != end; ++it) {
    // Copies the text between two placeholders as it stands; position() counts from the start of
    // xml, not from the last match. If {tds:} begins at 1 with at still 0, one character is
    // copied, Prefix adds ns1: in Other, and at becomes 1 + 6 = 7, the first character after the
    // brace.
    out += xml.substr(at, static_cast<size_t>(it->position()) - at);
    out += Prefix((*it)[1].str(), style, t.main);
    at = static_cast<size_t>(it->position() + it->length());
  }
  // Adds what follows the last placeholder; without this the closing end of the envelope would be
  // lost.
  return out + xml.substr(at);
}

}  // namespace

// Renders every template anew on each call and pairs the XML with its name, so a caller that loops
// over the messages can say which one it is at.
std::vector<OnvifSample> OnvifSamples(PrefixStyle style) {
  std::vector<OnvifSample> out;
  for (const Template& t : kTemplates) out.push_back({t.name, Render(t, style)});
  return out;
}

// Renders only the template it finds. The name must match exactly, so streamuri and streamuri2
// give different messages.
std::string OnvifSampleXml(const std::string& name, PrefixStyle style) {
  for (const Template& t : kTemplates)
    if (name == t.name) return Render(t, style);
  // An unknown name throws instead of giving an empty string, so a mistyped name is not taken for
  // an empty reply.
  throw std::invalid_argument("no ONVIF sample " + name);
}

}  // namespace npktest
