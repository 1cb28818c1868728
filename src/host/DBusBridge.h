// The host's automation bridge: every control as an object on the session
// bus, its INPKaltoPlugin members as D-Bus properties and methods, its events
// as signals. Driven by the type library's member table.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "control/NPKalto_TLB.h"

namespace npk {

class TControlObject;
class TWall;
class TWallObject;

class TDBusBridge {
 public:
  TDBusBridge();
  ~TDBusBridge();
  TDBusBridge(const TDBusBridge&) = delete;
  TDBusBridge& operator=(const TDBusBridge&) = delete;

  // Connects to the session bus; without one, says so once on stderr.
  bool Connect();
  // Publishes a control at /controls/<id> and connects the bridge's sink to
  // its events. False (with a line on stderr) when the path is taken.
  bool AddControl(const std::string& id, IDispatch* dispatch, IConnectionPointContainer* events,
                  IStateDump* dump);
  // Publishes the wall at /org/npkalto/Wall (org.npkalto.Wall).
  bool AddWall(TWall& wall);
  // Takes org.npkalto.Viewer, or org.npkalto.Viewer.p<PID> when another
  // viewer holds it (and says so on stderr). Empty when neither could be had.
  QString ClaimServiceName();
  // Takes every control's object off the bus.
  void Unpublish();
  // Returns once every signal sent so far has left for the bus.
  void Flush();

 private:
  QDBusConnection bus_;
  bool connected_ = false;
  std::vector<QString> paths_;
  std::vector<std::unique_ptr<TControlObject>> objects_;
  std::unique_ptr<TWallObject> wall_;
};

}  // namespace npk
