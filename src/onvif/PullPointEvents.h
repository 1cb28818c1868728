// A camera's motion events through a PullPoint subscription: created, then
// pulled again and again (each pull waits at most its timeout at the
// device), renewed before it ends. A subscription that fails or hangs ends
// with its reason kept and motion off, and is tried again later; nothing
// here touches the camera's video.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <map>

#include "onvif/OnvifDevice.h"

namespace npk::onvif {

struct TEventTimes {
  int pullSeconds = 5;          // the pull's own timeout at the device
  int terminationSeconds = 60;  // asked for at creation and at each renewal
  int graceMs = 10000;          // a pull may take this much longer than its timeout
  int retryMs = 30000;          // after a failure; doubles up to maxRetryMs
  int maxRetryMs = 300000;
  int messageLimit = 32;
};

class TPullPointEvents final : public QObject {
  Q_OBJECT
 public:
  TPullPointEvents(TOnvifDevice* device, const QUrl& events, TEventTimes times, QObject* parent = nullptr);
  ~TPullPointEvents() override;

  void Start();
  // Ends the subscription (Unsubscribe is sent, not waited for).
  void Stop();

  bool Running() const { return subscribed_; }
  bool MotionOn() const { return motion_; }
  // Why there are no events: empty while a subscription runs.
  const QString& Reason() const { return reason_; }

 signals:
  void motionChanged(bool on);
  void subscribed();
  void failed(const QString& reason);

 private:
  void Create();
  void Pull();
  void Renew();
  void Fail(const QString& reason);
  // Schedules the renewal from the device's own times (its clock, so an
  // offset does not matter): anew after a creation or renewal, no later than
  // already due after a pull.
  enum class TRenewal { Invalid = 0, Anew, NoLater };
  void ScheduleRenewal(const QDateTime& current, const QDateTime& termination, TRenewal when);
  void Take(const std::vector<TNotification>& messages);
  void SetMotion(bool on);
  bool Current(int generation) const { return generation == generation_; }

  TOnvifDevice* device_;
  QUrl events_;
  TEventTimes times_;
  TEndpointReference pullPoint_;
  bool started_ = false, subscribed_ = false, motion_ = false;
  QString reason_;
  std::map<QString, bool> sources_;  // motion per source of the messages
  int generation_ = 0;               // answers of an earlier subscription are ignored
  int retryMs_ = 0;
  TOnvifDevice::TCall pull_, renew_;
  QTimer renewTimer_, retryTimer_, pullTimer_;
  QElapsedTimer pullStarted_;
};

}  // namespace npk::onvif
