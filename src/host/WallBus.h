// The wall on the session bus: org.npkalto.Wall at /org/npkalto/Wall, its
// methods over TWall's (ShowView, StartTour, StopTour, SwapCells, Cameras,
// Wall). A refusal (no such view, screen, cell or tour) is InvalidArgs with
// the wall's own words.
#pragma once

#include <QDBusVirtualObject>

namespace npk {

class TWall;

class TWallObject final : public QDBusVirtualObject {
 public:
  explicit TWallObject(TWall& wall) : wall_(wall) {}
  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  TWall& wall_;
};

}  // namespace npk
