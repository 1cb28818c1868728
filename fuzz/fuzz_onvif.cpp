// Reads the input as every ONVIF answer there is (probe matches, the device
// service's answers, profiles, URIs, presets, the pull point and its
// messages) and checks what came out against the readers' bounds. A pull
// point's reference parameters are written into the next request, which
// must be well-formed XML again.
#include <QByteArray>
#include <QXmlStreamReader>
#include <cstdint>
#include <cstdlib>

#include "onvif/DeviceAddress.h"
#include "onvif/OnvifAnswers.h"

using namespace npk::onvif;

namespace {

// Aborts in every build, where an assert would vanish under NDEBUG; libFuzzer reports the abort as
// a crash and keeps the input.
void Check(bool ok) {
  if (!ok) std::abort();
}

// Counts UTF-16 units, not bytes. Tabs and line breaks fail as well, being below 0x20, so a name
// that passes fits on one line.
void CheckText(const QString& s, qsizetype max = kMaxNameChars) {
  Check(s.size() <= max);
  for (QChar c : s) Check(c.unicode() >= 0x20 && c.unicode() != 0x7F);
}

// An empty URL passes, as a service may be absent from an answer. The bound is four times
// kMaxUrlChars because percent-encoding can make the text longer than what was read.
void CheckUrl(const QUrl& u) {
  Check(u.isEmpty() || (u.isValid() && u.toString().size() <= 4 * kMaxUrlChars));
}

// A failed read is fine for arbitrary bytes, but it must say why: a kind other than Invalid and a
// reason that is not empty.
template <class T>
void CheckError(const TResult<T>& r) {
  if (!r.ok()) Check(r.error().kind != TFailure::Invalid && !r.error().reason.isEmpty());
}

}  // namespace

// Every reader gets the same bytes, so one input is a valid answer for few of them and takes the
// error path of the others.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  const auto matches = ReadProbeMatches(xml);
  CheckError(matches);
  if (matches.ok()) {
    Check(matches.value().size() <= kMaxMatches);
    for (const TProbeMatch& m : matches.value()) {
      Check(!m.endpoint.isEmpty() && !m.xaddrs.empty() && m.xaddrs.size() <= kMaxAddresses);
      Check(m.scopes.size() <= kMaxScopes && m.types.size() <= kMaxScopes);
      CheckText(m.name);
      m.IsVideoDevice();
      // The list was checked above not to be empty, so some address must be chosen, whatever the
      // two local ones are.
      const auto chosen =
          ChooseDeviceAddress(m.xaddrs, QHostAddress("192.168.1.20"), {{QHostAddress("192.168.1.7"), 24}});
      Check(chosen.has_value());
      CheckUrl(*chosen);
    }
  }
  CheckError(ReadSystemDateAndTime(xml));
  if (const auto info = ReadDeviceInformation(xml); info.ok()) CheckText(info.value().model);
  for (const auto& services : {ReadServices(xml), ReadCapabilities(xml)}) {
    CheckError(services);
    if (services.ok())
      for (const QUrl& u : {services.value().device, services.value().media, services.value().ptz})
        CheckUrl(u);
  }
  for (const auto& profiles : {ReadProfiles(xml), ReadMedia2Profiles(xml)}) {
    CheckError(profiles);
    if (!profiles.ok()) continue;
    Check(profiles.value().size() <= kMaxProfiles);
    for (const TMediaProfile& p : profiles.value()) {
      Check(!p.token.isEmpty() && p.token.size() <= 64);
      Check(p.width >= 0 && p.width <= 16384 && p.height >= 0 && p.height <= 16384);
      CheckText(p.name);
    }
  }
  for (TOperation op :
       {TOperation::GetStreamUri, TOperation::GetSnapshotUri, TOperation::Media2GetStreamUri}) {
    const auto uri = ReadMediaUri(xml, op);
    CheckError(uri);
    if (uri.ok()) CheckUrl(uri.value());
  }
  if (const auto presets = ReadPresets(xml); presets.ok()) Check(presets.value().size() <= kMaxPresets);
  CheckError(ReadSetPreset(xml));
  CheckError(ReadEmptyAnswer(xml, TOperation::Stop));
  CheckError(ReadRenew(xml));
  if (const auto pull = ReadPullMessages(xml); pull.ok()) {
    Check(pull.value().messages.size() <= kMaxNotifications);
    for (const TNotification& n : pull.value().messages) {
      Check(n.source.size() <= kMaxSimpleItems && n.data.size() <= kMaxSimpleItems);
      MotionOf(n);
    }
  }
  const auto sub = ReadSubscription(xml);
  CheckError(sub);
  if (sub.ok()) {
    const TEndpointReference& ref = sub.value().reference;
    Check(ref.referenceParameters.size() <= kMaxFragmentNodes);
    // The header only points at the parameters inside sub, so sub has to live until BuildRequest
    // has run.
    TSoapHeader header;
    header.to = ref.address.toString();
    header.referenceParameters = &ref.referenceParameters;
    // The reader also reports atEnd after an error, so the loop ends on malformed XML too and
    // hasError tells the two apart.
    QXmlStreamReader again(BuildRequest({.op = TOperation::PullMessages, .timeoutSeconds = 1}, header));
    while (!again.atEnd()) again.readNext();
    Check(!again.hasError());
  }
  return 0;
}
