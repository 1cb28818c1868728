// One device as we speak to it: its device service's address, the login,
// the offset of its clock from ours (read first, so that the password
// digest's creation time is the device's), and one call per operation,
// each answering once, later, on the window's thread. Addresses the device
// names are made reachable from the address we reached it at.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <vector>

#include "onvif/DeviceAddress.h"
#include "onvif/OnvifAnswers.h"
#include "onvif/SoapTransport.h"

class QNetworkAccessManager;

namespace npk::onvif {

struct TLogin {
  QString user, password;
  bool empty() const { return user.isEmpty(); }
};

// How long each kind of call may take.
struct TCallTimes {
  int requestMs = 10000;  // every call but the pull
  int ptzMs = 3000;       // ContinuousMove, Stop
};

class TOnvifDevice final : public QObject {
  Q_OBJECT
 public:
  TOnvifDevice(QNetworkAccessManager* network, const QUrl& deviceUrl, TLogin login,
               QObject* parent = nullptr);

  const QUrl& Url() const { return url_; }
  TCallTimes& Times() { return times_; }
  // Our clock plus this is the device's (ms); 0 until read.
  qint64 ClockOffsetMs() const { return clockOffsetMs_; }
  void SetClockOffsetMs(qint64 ms) { clockOffsetMs_ = ms; }
  // For the tests of the login: the clock the digest's creation time is read from.
  void SetClock(std::function<QDateTime()> nowUtc) { now_ = std::move(nowUtc); }

  // A URL the device named, reachable from here (see ReachableUrl).
  QUrl Reachable(const QUrl& named) const;

  template <class T>
  using TDone = std::function<void(TResult<T>)>;
  using TCall = QPointer<TSoapCall>;

  // Reads the device's clock (anonymously) and keeps its offset.
  TCall ReadClock(TDone<QDateTime> done);
  // GetServices, and GetCapabilities when a device does not know it.
  TCall Services(TDone<TServiceAddresses> done);
  TCall DeviceInformation(TDone<TDeviceInformation> done);
  // The media service's profiles, or media2's when media2 is given.
  TCall Profiles(const QUrl& media, bool media2, TDone<std::vector<TMediaProfile>> done);
  TCall StreamUri(const QUrl& media, bool media2, const QString& profile, TDone<QUrl> done);
  TCall SnapshotUri(const QUrl& media, bool media2, const QString& profile, TDone<QUrl> done);

  TCall ContinuousMove(const QUrl& ptz, const QString& profile, double pan, double tilt, double zoom,
                       TDone<TNothing> done);
  TCall Stop(const QUrl& ptz, const QString& profile, TDone<TNothing> done);
  TCall Presets(const QUrl& ptz, const QString& profile, TDone<std::vector<TPtzPreset>> done);
  TCall GotoPreset(const QUrl& ptz, const QString& profile, const QString& preset, TDone<TNothing> done);
  // Sets preset `token` to here, or a new one named `name` when token is empty.
  TCall SetPreset(const QUrl& ptz, const QString& profile, const QString& token, const QString& name,
                  TDone<QString> done);

  TCall CreatePullPoint(const QUrl& events, int terminationSeconds, TDone<TSubscription> done);
  TCall PullMessages(const TEndpointReference& pullPoint, int timeoutSeconds, int messageLimit, int callMs,
                     TDone<TPullResult> done);
  TCall Renew(const TEndpointReference& pullPoint, int terminationSeconds, TDone<TSubscription> done);
  TCall Unsubscribe(const TEndpointReference& pullPoint, int callMs, TDone<TNothing> done);

 private:
  // Posts the request to `service` and reads the answer with `read`; a
  // status other than 200 that brings no fault is the call's reason.
  template <class T>
  TCall Call(const QUrl& service, const TRequest& request, int timeoutMs,
             std::function<TResult<T>(const QByteArray&)> read, TDone<T> done,
             const TEndpointReference* to = nullptr);
  QByteArray Envelope(const TRequest& request, const TEndpointReference* to) const;
  // GetStreamUri or GetSnapshotUri of either media service; the URI made reachable.
  TCall MediaUri(const QUrl& media, TOperation op, const QString& profile, TDone<QUrl> done);

  TSoapTransport transport_;
  QUrl url_;
  TLogin login_;
  TCallTimes times_;
  qint64 clockOffsetMs_ = 0;
  std::function<QDateTime()> now_;
  std::vector<TLocalNetwork> networks_;
};

}  // namespace npk::onvif
