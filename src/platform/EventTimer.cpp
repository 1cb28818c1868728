#include "platform/EventTimer.h"

namespace npk {

TEventTimer::TEventTimer(QObject* parent) : QObject(parent) {
  // A zero-time single shot runs once the events already queued have been
  // handled: sockets, paint and input are never starved by the passes.
  pass_.setSingleShot(true);
  pass_.setInterval(0);
  connect(&pass_, &QTimer::timeout, this, [this] {
    if (enabled_) emit timeout();
  });
}

void TEventTimer::stop() {
  enabled_ = false;
  pass_.stop();
}

void TEventTimer::Trigger() {
  if (enabled_ && !pass_.isActive()) pass_.start();
}

}  // namespace npk
