// The few SOAP messages we send, each written once here with
// QXmlStreamWriter: the envelope, the WS-Security UsernameToken with its
// password digest, the WS-Addressing headers of the event service, and the
// WS-Discovery probe. Pure: the caller brings the clock and the nonce.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "onvif/OnvifXml.h"

namespace npk::onvif {

enum class TOperation {
  Invalid = 0,
  GetSystemDateAndTime,
  GetServices,
  GetCapabilities,
  GetDeviceInformation,
  GetProfiles,
  GetStreamUri,
  GetSnapshotUri,
  Media2GetProfiles,
  Media2GetStreamUri,
  Media2GetSnapshotUri,
  ContinuousMove,
  Stop,
  GetPresets,
  GotoPreset,
  SetPreset,
  CreatePullPointSubscription,
  PullMessages,
  Renew,
  Unsubscribe,
};

struct TOperationInfo {
  TOperation op;
  const char16_t* ns;      // the request's and the answer's namespace
  const char16_t* name;    // the request's element
  const char16_t* answer;  // the answer's element
  const char* action;      // the SOAP action
  bool addressed;          // carries WS-Addressing headers (the event service)
};
const TOperationInfo& InfoOf(TOperation op);

// Everything a request may carry; each operation reads what it needs.
struct TRequest {
  TOperation op = TOperation::Invalid;
  QString profileToken{}, presetToken{}, presetName{};
  double pan = 0, tilt = 0, zoom = 0;  // ContinuousMove: velocities in -1 ... 1
  int timeoutSeconds = 0;              // PullMessages
  int messageLimit = 0;                // PullMessages
  int terminationSeconds = 0;          // CreatePullPointSubscription, Renew
};

struct TUsernameToken {
  QString user, password;
  QByteArray nonce;   // raw bytes (16 random ones)
  QDateTime created;  // the device's clock: our clock plus its offset
};

struct TSoapHeader {
  const TUsernameToken* login = nullptr;  // none: an anonymous request
  // The event service's WS-Addressing: where the message goes and the
  // reference parameters of that endpoint.
  QString to;
  const TXmlFragment* referenceParameters = nullptr;
  QString messageId;  // "urn:uuid:..."; empty: none
};

// "2024-05-06T07:08:09Z".
QString CreatedText(const QDateTime& created);
// Base64(SHA-1(nonce + created + password)), as the UsernameToken profile says.
QByteArray PasswordDigest(const QByteArray& nonce, const QString& created, const QString& password);

QByteArray BuildRequest(const TRequest& request, const TSoapHeader& header);

// The WS-Discovery probe for ONVIF video transmitters.
QByteArray BuildProbe(const QString& messageId);

// "application/soap+xml; charset=utf-8; action=\"...\"".
QByteArray ContentTypeFor(TOperation op);

}  // namespace npk::onvif
