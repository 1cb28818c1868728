/*
 * Keeps one event subscription alive and turns its messages into a single motion state. Create
 * leads to Pull, each pull's answer feeds Take and starts the timer for the next pull, and Renew
 * runs beside them on its own timer. An error in any of the three goes through Fail, which drops
 * the subscription and sets the retry timer that leads back to Create. Callbacks carry the
 * generation they were started in, and an answer from an older one is ignored.
 */
#include "onvif/PullPointEvents.h"

#include <algorithm>

namespace npk::onvif {

namespace {
constexpr int kUnsubscribeMs = 2000;
constexpr qint64 kMinRenewMs = 1000;
constexpr qint64 kEagerPullMs = 200;
constexpr int kEagerPullPauseMs = 1000;
}  // namespace

TPullPointEvents::TPullPointEvents(TOnvifDevice* device, const QUrl& events, TEventTimes times,
                                   QObject* parent)
    : QObject(parent), device_(device), events_(events), times_(times), retryMs_(times.retryMs) {
  renewTimer_.setSingleShot(true);
  retryTimer_.setSingleShot(true);
  connect(&renewTimer_, &QTimer::timeout, this, &TPullPointEvents::Renew);
  pullTimer_.setSingleShot(true);
  connect(&retryTimer_, &QTimer::timeout, this, &TPullPointEvents::Create);
  connect(&pullTimer_, &QTimer::timeout, this, &TPullPointEvents::Pull);
  // ScheduleRenewal clamps between 1000 ms and this many seconds, and std::clamp needs the lower
  // bound not to exceed the upper; 2 gives 2000 ms.
  times_.terminationSeconds = std::max(times_.terminationSeconds, 2);
  times_.pullSeconds = std::max(times_.pullSeconds, 1);
}

// Sends no Unsubscribe; Stop does that.
TPullPointEvents::~TPullPointEvents() {
  TSoapTransport::Cancel(pull_);
  TSoapTransport::Cancel(renew_);
}

void TPullPointEvents::Start() {
  if (started_) return;
  started_ = true;
  retryMs_ = times_.retryMs;
  Create();
}

void TPullPointEvents::Stop() {
  if (!started_) return;
  started_ = false;
  // Answers still on their way now belong to an older generation and are dropped.
  ++generation_;
  renewTimer_.stop();
  retryTimer_.stop();
  pullTimer_.stop();
  TSoapTransport::Cancel(pull_);
  TSoapTransport::Cancel(renew_);
  if (subscribed_) device_->Unsubscribe(pullPoint_, kUnsubscribeMs, [](TResult<TNothing>) {});
  subscribed_ = false;
  SetMotion(false);
}

void TPullPointEvents::Create() {
  const int gen = ++generation_;
  device_->CreatePullPoint(events_, times_.terminationSeconds, [this, gen](TResult<TSubscription> r) {
    if (!Current(gen)) return;
    if (!r.ok()) return Fail(QStringLiteral("events: ") + r.error().reason);
    pullPoint_ = r.value().reference;
    subscribed_ = true;
    reason_.clear();
    // A success puts the growing retry delay back to its start.
    retryMs_ = times_.retryMs;
    ScheduleRenewal(r.value().currentTime, r.value().terminationTime, TRenewal::Anew);
    emit subscribed();
    Pull();
  });
}

void TPullPointEvents::Pull() {
  // Pulls and renewals share the generation of their subscription; only Create, Fail and Stop move
  // it on.
  const int gen = generation_;
  pullStarted_.start();
  // The call's own limit is longer than the device's wait: by default 5 * 1000 + 10000 = 15000 ms.
  pull_ = device_->PullMessages(
      pullPoint_, times_.pullSeconds, times_.messageLimit, times_.pullSeconds * 1000 + times_.graceMs,
      [this, gen](TResult<TPullResult> r) {
        if (!Current(gen)) return;
        if (!r.ok()) return Fail(QStringLiteral("events: ") + r.error().reason);
        // A device that extends the subscription at each pull says so here.
        if (r.value().terminationTime.isValid())
          ScheduleRenewal(r.value().currentTime, r.value().terminationTime, TRenewal::NoLater);
        Take(r.value().messages);
        // A device that does not wait for messages is not asked at once again.
        const bool eager = r.value().messages.empty() && pullStarted_.elapsed() < kEagerPullMs;
        // Even without a pause the next pull goes through the timer, so pulls do not nest inside
        // each other's callbacks and Stop or Fail can still call it off.
        pullTimer_.start(eager ? kEagerPullPauseMs : 0);
      });
}

void TPullPointEvents::Renew() {
  const int gen = generation_;
  TSoapTransport::Cancel(renew_);
  renew_ = device_->Renew(pullPoint_, times_.terminationSeconds, [this, gen](TResult<TSubscription> r) {
    if (!Current(gen)) return;
    if (!r.ok()) return Fail(QStringLiteral("events: renewing the subscription: ") + r.error().reason);
    ScheduleRenewal(r.value().currentTime, r.value().terminationTime, TRenewal::Anew);
  });
}

void TPullPointEvents::ScheduleRenewal(const QDateTime& current, const QDateTime& termination,
                                       TRenewal when) {
  qint64 leftMs = static_cast<qint64>(times_.terminationSeconds) * 1000;
  // Without both times from the device, the time asked for is assumed. With 60 s left the renewal
  // comes after 40 s, with 30 s after 20 s; 600 s would give 400 s but is capped at the 60 s asked
  // for.
  if (current.isValid() && termination.isValid()) leftMs = current.msecsTo(termination);
  // Two thirds of the way: a renewal that is slow to answer still arrives in time.
  const qint64 inMs =
      std::clamp(leftMs * 2 / 3, kMinRenewMs, static_cast<qint64>(times_.terminationSeconds) * 1000);
  // A pull's times only bring the renewal forward: each pull would put it off.
  if (when == TRenewal::NoLater && renewTimer_.isActive() && renewTimer_.remainingTime() <= inMs) return;
  renewTimer_.start(static_cast<int>(inMs));
}

void TPullPointEvents::Fail(const QString& reason) {
  // Moved on first, so nothing of the failed subscription can act on the next one.
  ++generation_;
  renewTimer_.stop();
  pullTimer_.stop();
  TSoapTransport::Cancel(pull_);
  TSoapTransport::Cancel(renew_);
  const bool wasSubscribed = subscribed_;
  subscribed_ = false;
  reason_ = reason;
  // A subscription that may still live at the device is ended there.
  if (wasSubscribed) device_->Unsubscribe(pullPoint_, kUnsubscribeMs, [](TResult<TNothing>) {});
  // The next subscription starts with no known sources, so an old "on" cannot hold motion up.
  sources_.clear();
  SetMotion(false);
  emit failed(reason_);
  // Checked after the signal, as a slot may have called Stop. With the defaults the delays run 30,
  // 60, 120, 240 and then 300 s.
  if (started_) {
    retryTimer_.start(retryMs_);
    retryMs_ = std::min(retryMs_ * 2, times_.maxRetryMs);
  }
}

void TPullPointEvents::Take(const std::vector<TNotification>& messages) {
  for (const TNotification& n : messages) {
    const std::optional<TMotionItem> m = MotionOf(n);
    if (!m) continue;
    if (m->deleted)
      sources_.erase(m->source);
    else if (sources_.size() < kMaxNotifications || sources_.count(m->source))
      sources_[m->source] = m->on;
  }
  // Motion is on while at least one source is on. It is set once for the whole batch, so a source
  // that goes on and off within one pull signals nothing by itself.
  SetMotion(std::any_of(sources_.begin(), sources_.end(), [](const auto& s) { return s.second; }));
}

void TPullPointEvents::SetMotion(bool on) {
  if (motion_ == on) return;
  motion_ = on;
  emit motionChanged(on);
}

}  // namespace npk::onvif
