// The form library's timer, run by events instead of a clock: while it is
// enabled, Trigger() asks for one timeout on the next pass of the event
// loop, and triggers before that pass coalesce into it. Nothing ticks on its
// own, so a viewer with nothing to do sleeps.
#pragma once

#include <QObject>
#include <QTimer>

namespace npk {

class TEventTimer final : public QObject {
  Q_OBJECT
 public:
  explicit TEventTimer(QObject* parent = nullptr);

  // Enabled, in the timer's own words; stop() also drops a pass not yet run.
  void start() { enabled_ = true; }
  void stop();
  bool isActive() const { return enabled_; }

  // One timeout on the next pass of the event loop, if enabled.
  void Trigger();
  bool Pending() const { return pass_.isActive(); }

 signals:
  void timeout();

 private:
  QTimer pass_;
  bool enabled_ = false;
};

}  // namespace npk
