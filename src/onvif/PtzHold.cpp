#include "onvif/PtzHold.h"

namespace npk::onvif {

TPtzHold::TPtzHold(TMove move, TStop stop, QObject* parent)
    : QObject(parent), move_(std::move(move)), stop_(std::move(stop)) {
  secondStop_.setSingleShot(true);
  secondStop_.setTimerType(Qt::PreciseTimer);
  secondStop_.setInterval(kSecondStopMs);
  connect(&secondStop_, &QTimer::timeout, this, [this] {
    if (!holding_) stop_();
  });
}

void TPtzHold::Hold(TPtzVelocity v) {
  if (v.IsZero()) return Release();
  // A new hold within the half second: its move must not be stopped.
  secondStop_.stop();
  if (holding_ && v == (pending_ ? *pending_ : sent_)) return;
  holding_ = true;
  if (moveInFlight_)
    pending_ = v;
  else
    SendMove(v);
}

void TPtzHold::SendMove(TPtzVelocity v) {
  moveInFlight_ = true;
  sent_ = v;
  pending_.reset();
  const int seq = ++moveSeq_;
  move_(v, [this, seq] {
    if (seq != moveSeq_) return;
    moveInFlight_ = false;
    if (holding_ && pending_) SendMove(*pending_);
  });
}

void TPtzHold::Release() {
  if (!holding_) return;
  holding_ = false;
  pending_.reset();
  // The move in flight is forgotten; its answer frees nothing.
  moveInFlight_ = false;
  ++moveSeq_;
  stop_();
  secondStop_.start();
}

}  // namespace npk::onvif
