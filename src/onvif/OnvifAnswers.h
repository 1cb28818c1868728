// The readers of a device's answers. Each takes the bytes of one answer
// (at most kMaxAnswerBytes; longer is refused) and gives the values asked
// for, or why there are none: a SOAP fault as the device's own reason (a
// refused login told apart), anything unreadable as "malformed". Elements
// are found by namespace and local name; unknown ones are skipped. Pure.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QUrl>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "onvif/OnvifTypes.h"
#include "onvif/SoapEnvelope.h"

namespace npk::onvif {

// WS-Discovery: the matches of one ProbeMatches datagram.
TResult<std::vector<TProbeMatch>> ReadProbeMatches(const QByteArray& xml);

// The device's clock in UTC.
TResult<QDateTime> ReadSystemDateAndTime(const QByteArray& xml);
TResult<TDeviceInformation> ReadDeviceInformation(const QByteArray& xml);
// GetServices and the older GetCapabilities, to the same addresses.
TResult<TServiceAddresses> ReadServices(const QByteArray& xml);
TResult<TServiceAddresses> ReadCapabilities(const QByteArray& xml);

// GetProfiles of the media service, or of the media2 service.
TResult<std::vector<TMediaProfile>> ReadProfiles(const QByteArray& xml);
TResult<std::vector<TMediaProfile>> ReadMedia2Profiles(const QByteArray& xml);
// GetStreamUri or GetSnapshotUri (op says which, and which media service):
// the URI as the device gave it, rtsp(s) for a stream, http(s) for a snapshot.
TResult<QUrl> ReadMediaUri(const QByteArray& xml, TOperation op);

TResult<std::vector<TPtzPreset>> ReadPresets(const QByteArray& xml);
// SetPreset: the preset's token.
TResult<QString> ReadSetPreset(const QByteArray& xml);

TResult<TSubscription> ReadSubscription(const QByteArray& xml);
TResult<TPullResult> ReadPullMessages(const QByteArray& xml);
// Renew: the new times (reference left empty).
TResult<TSubscription> ReadRenew(const QByteArray& xml);

// An answer that carries nothing we need (ContinuousMove, Stop, GotoPreset,
// Unsubscribe): only that it is the right one, or the fault.
TResult<TNothing> ReadEmptyAnswer(const QByteArray& xml, TOperation op);

// --- shared by the readers ---

// Reads one SOAP answer: a fault becomes the error; otherwise the body's
// element (ns, name) is handed to `read`, which reads its children. An
// answer without that element, or XML that does not read to its end, is
// malformed.
std::optional<TError> ReadSoapBody(const QByteArray& xml, QStringView ns, QStringView name,
                                   const std::function<void(TXmlCursor&)>& read);

// A URL the device named, when it is one of the schemes and fit to use.
std::optional<QUrl> UrlOf(const QString& text, std::initializer_list<QStringView> schemes);
// An xsd:dateTime ("2024-05-06T07:08:09.123Z", an offset, or none for UTC).
QDateTime DateTimeOf(const QString& text);
// Text from a device made fit to show: control characters dropped, at most
// maxChars long.
QString Printable(const QString& text, qsizetype maxChars = kMaxNameChars);

}  // namespace npk::onvif
