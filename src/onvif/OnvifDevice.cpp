/*
 * Turns each operation into a SOAP request, posts it and hands the parsed answer, or the reason
 * for its absence, to the caller's callback. The public calls differ in address, request fields,
 * deadline and reader, and they all run through Call, which builds the envelope, reads the body
 * and sorts out HTTP errors. ReadClock should come first, since the offset it stores dates the
 * login in later envelopes. Service, media and subscription addresses pass through Reachable
 * before callers see them, so they can be used in the next call as they are.
 */
#include "onvif/OnvifDevice.h"

#include <QRandomGenerator>
#include <QUuid>
#include <optional>

namespace npk::onvif {

namespace {

QByteArray Nonce() {
  QByteArray nonce(16, '\0');
  // fillRange counts 32-bit values, not bytes, so 16 bytes make 4. The system generator is used
  // because a nonce must not be predictable or repeat.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), nonce.size() / 4);
  return nonce;
}

}  // namespace

// The local networks are read once, here, so a change of the computer's interfaces is not seen by
// an existing object.
TOnvifDevice::TOnvifDevice(QNetworkAccessManager* network, const QUrl& deviceUrl, TLogin login,
                           QObject* parent)
    : QObject(parent),
      transport_(network, this),
      url_(deviceUrl),
      login_(std::move(login)),
      now_([] { return QDateTime::currentDateTimeUtc(); }),
      networks_(LocalNetworks()) {}

QUrl TOnvifDevice::Reachable(const QUrl& named) const {
  return ReachableUrl(named, url_.host(), networks_);
}

QByteArray TOnvifDevice::Envelope(const TRequest& request, const TEndpointReference* to) const {
  TSoapHeader header;
  std::optional<TUsernameToken> token;
  // The clock is asked without a login, because the digest's creation time depends on the answer:
  // a device may refuse a login dated too far from its own time.
  if (!login_.empty() && request.op != TOperation::GetSystemDateAndTime) {
    // The creation time is given in the device's time: if its clock is 90 seconds ahead, the
    // offset is 90000 and the token is dated 90 seconds after ours.
    token = TUsernameToken{login_.user, login_.password, Nonce(), now_().addMSecs(clockOffsetMs_)};
    header.login = &*token;
  }
  // A subscription is addressed by its URL together with the reference parameters the device
  // handed out, which go back to it in the header.
  if (to) {
    header.to = to->address.toString(QUrl::FullyEncoded);
    header.referenceParameters = &to->referenceParameters;
  }
  if (InfoOf(request.op).addressed)
    header.messageId = QUuid::createUuid().toString(QUuid::WithoutBraces).prepend(u"urn:uuid:");
  // The header holds pointers to the local token and to the caller's reference, so the request has
  // to be built before this function returns.
  return BuildRequest(request, header);
}

// The common path of all calls. A transport failure goes to done without reading anything;
// otherwise read turns the body into a value or an error. Each way through the callback ends in a
// single done.
template <class T>
TOnvifDevice::TCall TOnvifDevice::Call(const QUrl& service, const TRequest& request, int timeoutMs,
                                       std::function<TResult<T>(const QByteArray&)> read, TDone<T> done,
                                       const TEndpointReference* to) {
  // A copy, because the envelope is built inside the body function, which may run after the
  // caller's reference has changed or gone.
  std::optional<TEndpointReference> reference;
  if (to) reference = *to;
  // The envelope is made at each attempt: a fresh nonce and creation time.
  auto body = [this, request, reference] { return Envelope(request, reference ? &*reference : nullptr); };
  const QString where = TSoapTransport::Where(service);
  return transport_.Post(
      service, request.op, std::move(body), timeoutMs,
      [read = std::move(read), done = std::move(done), where](TResult<THttpAnswer> answer) {
        if (!answer.ok()) return done(answer.error());
        const THttpAnswer& a = answer.value();
        // The body is read whatever the status, as SOAP faults usually come with an HTTP error
        // status, and the fault's own reason should win. Only an unreadable body with another
        // status than 200 is reported by status: a 404 with an HTML page becomes "HTTP 404 Not
        // Found from ...", while the same page with 200 stays malformed.
        TResult<T> result = read(a.body);
        // A page of the device's web server, or nothing: the status says more.
        if (!result.ok() && a.status != 200 && result.error().kind == TFailure::Malformed)
          return done(TResult<T>::Failure(
              TFailure::Network,
              QStringLiteral("HTTP %1 %2 from %3").arg(a.status).arg(Printable(a.statusText, 60), where)));
        done(std::move(result));
      });
}

TOnvifDevice::TCall TOnvifDevice::ReadClock(TDone<QDateTime> done) {
  const QDateTime asked = now_();
  return Call<QDateTime>(url_, {.op = TOperation::GetSystemDateAndTime}, times_.requestMs,
                         ReadSystemDateAndTime, [this, asked, done = std::move(done)](TResult<QDateTime> r) {
                           if (r.ok()) {
                             // The answer was made between asking and now: take the middle.
                             const QDateTime ours = asked.addMSecs(asked.msecsTo(now_()) / 2);
                             // Positive when the device is ahead. Asked at 10:00:00.000 and
                             // answered at 10:00:00.400, the middle is 10:00:00.200, and a device
                             // time of 10:00:05.000 gives 4800. A failed reading leaves the former
                             // offset in place.
                             clockOffsetMs_ = ours.msecsTo(r.value());
                           }
                           // Called after the offset is stored, so the callback can already read
                           // ClockOffsetMs(), as TOnvifCamera::Start does.
                           done(std::move(r));
                         });
}

TOnvifDevice::TCall TOnvifDevice::Services(TDone<TServiceAddresses> done) {
  // Empty addresses stay empty, because that is how callers tell that a service is missing, as in
  // TOnvifCamera::HasPtz.
  auto reachable = [this](TServiceAddresses a) {
    for (QUrl* u : {&a.device, &a.media, &a.media2, &a.ptz, &a.events})
      if (!u->isEmpty()) *u = Reachable(*u);
    return a;
  };
  return Call<TServiceAddresses>(
      url_, {.op = TOperation::GetServices}, times_.requestMs, ReadServices,
      [this, reachable, done = std::move(done)](TResult<TServiceAddresses> r) {
        // A refused login or a timeout is final: the second request would most likely end the same
        // way, and after a timeout it could double the wait from 10 to 20 seconds. Other errors
        // lead to GetCapabilities, whose outcome then replaces the first one's reason.
        if (r.ok() || r.error().kind == TFailure::LoginRefused || r.error().kind == TFailure::Timeout)
          return done(r.ok() ? TResult<TServiceAddresses>(reachable(r.value())) : r);
        // Older devices know only GetCapabilities.
        Call<TServiceAddresses>(url_, {.op = TOperation::GetCapabilities}, times_.requestMs, ReadCapabilities,
                                [reachable, done](TResult<TServiceAddresses> c) {
                                  done(c.ok() ? TResult<TServiceAddresses>(reachable(c.value())) : c);
                                });
      });
}

TOnvifDevice::TCall TOnvifDevice::DeviceInformation(TDone<TDeviceInformation> done) {
  return Call<TDeviceInformation>(url_, {.op = TOperation::GetDeviceInformation}, times_.requestMs,
                                  ReadDeviceInformation, std::move(done));
}

// The flag picks both the operation and the reader, so it must fit the service behind the address:
// the two readers look for different namespaces.
TOnvifDevice::TCall TOnvifDevice::Profiles(const QUrl& media, bool media2,
                                           TDone<std::vector<TMediaProfile>> done) {
  return Call<std::vector<TMediaProfile>>(
      media, {.op = media2 ? TOperation::Media2GetProfiles : TOperation::GetProfiles}, times_.requestMs,
      media2 ? ReadMedia2Profiles : ReadProfiles, std::move(done));
}

TOnvifDevice::TCall TOnvifDevice::StreamUri(const QUrl& media, bool media2, const QString& profile,
                                            TDone<QUrl> done) {
  return MediaUri(media, media2 ? TOperation::Media2GetStreamUri : TOperation::GetStreamUri, profile,
                  std::move(done));
}

TOnvifDevice::TCall TOnvifDevice::SnapshotUri(const QUrl& media, bool media2, const QString& profile,
                                              TDone<QUrl> done) {
  return MediaUri(media, media2 ? TOperation::Media2GetSnapshotUri : TOperation::GetSnapshotUri, profile,
                  std::move(done));
}

TOnvifDevice::TCall TOnvifDevice::MediaUri(const QUrl& media, TOperation op, const QString& profile,
                                           TDone<QUrl> done) {
  // The same op goes into the request and the reader, so the answer is checked against the very
  // operation that was asked for.
  return Call<QUrl>(
      media, {.op = op, .profileToken = profile}, times_.requestMs,
      [op](const QByteArray& xml) { return ReadMediaUri(xml, op); },
      [this, done = std::move(done)](TResult<QUrl> r) {
        // The device may name its streams by an address that does not work from here, so the URI
        // is adapted before the caller gets it.
        done(r.ok() ? TResult<QUrl>(Reachable(r.value())) : r);
      });
}

TOnvifDevice::TCall TOnvifDevice::ContinuousMove(const QUrl& ptz, const QString& profile, double pan,
                                                 double tilt, double zoom, TDone<TNothing> done) {
  // Move and Stop use the shorter ptzMs, 3000 by default against 10000, so the caller learns
  // sooner that a device does not answer. The velocities are passed on as given, with no range
  // check here.
  return Call<TNothing>(
      ptz,
      {.op = TOperation::ContinuousMove, .profileToken = profile, .pan = pan, .tilt = tilt, .zoom = zoom},
      times_.ptzMs, [](const QByteArray& xml) { return ReadEmptyAnswer(xml, TOperation::ContinuousMove); },
      std::move(done));
}

TOnvifDevice::TCall TOnvifDevice::Stop(const QUrl& ptz, const QString& profile, TDone<TNothing> done) {
  return Call<TNothing>(
      ptz, {.op = TOperation::Stop, .profileToken = profile}, times_.ptzMs,
      [](const QByteArray& xml) { return ReadEmptyAnswer(xml, TOperation::Stop); }, std::move(done));
}

TOnvifDevice::TCall TOnvifDevice::Presets(const QUrl& ptz, const QString& profile,
                                          TDone<std::vector<TPtzPreset>> done) {
  return Call<std::vector<TPtzPreset>>(ptz, {.op = TOperation::GetPresets, .profileToken = profile},
                                       times_.requestMs, ReadPresets, std::move(done));
}

TOnvifDevice::TCall TOnvifDevice::GotoPreset(const QUrl& ptz, const QString& profile, const QString& preset,
                                             TDone<TNothing> done) {
  // Unlike a move, going to a preset has the ordinary request deadline.
  return Call<TNothing>(
      ptz, {.op = TOperation::GotoPreset, .profileToken = profile, .presetToken = preset}, times_.requestMs,
      [](const QByteArray& xml) { return ReadEmptyAnswer(xml, TOperation::GotoPreset); }, std::move(done));
}

TOnvifDevice::TCall TOnvifDevice::SetPreset(const QUrl& ptz, const QString& profile, const QString& token,
                                            const QString& name, TDone<QString> done) {
  return Call<QString>(
      ptz, {.op = TOperation::SetPreset, .profileToken = profile, .presetToken = token, .presetName = name},
      times_.requestMs, ReadSetPreset, std::move(done));
}

TOnvifDevice::TCall TOnvifDevice::CreatePullPoint(const QUrl& events, int terminationSeconds,
                                                  TDone<TSubscription> done) {
  return Call<TSubscription>(
      events, {.op = TOperation::CreatePullPointSubscription, .terminationSeconds = terminationSeconds},
      times_.requestMs, ReadSubscription, [this, done = std::move(done)](TResult<TSubscription> r) {
        // Done before the caller sees the subscription, as PullMessages, Renew and Unsubscribe
        // post to this address. The reference parameters are left as the device gave them.
        if (r.ok()) r.value().reference.address = Reachable(r.value().reference.address);
        done(std::move(r));
      });
}

// The device may hold its answer back for up to timeoutSeconds while there is nothing to report,
// so callMs has to be longer: a pull of 60 seconds needs more than 60000. Otherwise quiet periods
// would look like timeouts.
TOnvifDevice::TCall TOnvifDevice::PullMessages(const TEndpointReference& pullPoint, int timeoutSeconds,
                                               int messageLimit, int callMs, TDone<TPullResult> done) {
  return Call<TPullResult>(
      pullPoint.address,
      {.op = TOperation::PullMessages, .timeoutSeconds = timeoutSeconds, .messageLimit = messageLimit},
      callMs, ReadPullMessages, std::move(done), &pullPoint);
}

TOnvifDevice::TCall TOnvifDevice::Renew(const TEndpointReference& pullPoint, int terminationSeconds,
                                        TDone<TSubscription> done) {
  // The answer brings new times but no reference, so the caller must keep the pull point it
  // already has and not replace it with this result.
  return Call<TSubscription>(pullPoint.address,
                             {.op = TOperation::Renew, .terminationSeconds = terminationSeconds},
                             times_.requestMs, ReadRenew, std::move(done), &pullPoint);
}

TOnvifDevice::TCall TOnvifDevice::Unsubscribe(const TEndpointReference& pullPoint, int callMs,
                                              TDone<TNothing> done) {
  // The deadline is the caller's, so a subscription being closed need not wait for the full
  // request time. The reference may be dropped once this returns, since Call keeps its own copy.
  return Call<TNothing>(
      pullPoint.address, {.op = TOperation::Unsubscribe}, callMs,
      [](const QByteArray& xml) { return ReadEmptyAnswer(xml, TOperation::Unsubscribe); }, std::move(done),
      &pullPoint);
}

}  // namespace npk::onvif
