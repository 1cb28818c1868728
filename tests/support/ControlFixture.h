// A control loaded from a settings file and page parameters, in a
// private settings directory.
#pragma once

#include <QTemporaryDir>
#include <QWidget>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/NPKaltoImpl.h"

namespace npktest {

class ControlFixture {
 public:
  ControlFixture() : previousConfigDir(qgetenv("NPKALTO_CONFIG_DIR")) {
    qputenv("NPKALTO_CONFIG_DIR", dir.path().toUtf8());
    host.resize(712, 446);
  }
  // Back to the test program's own directory, never to the user's.
  ~ControlFixture() { qputenv("NPKALTO_CONFIG_DIR", previousConfigDir); }

  std::string Path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
  void WriteIni(const std::string& text) const;

  // Creates a control and loads it with the given PARAMs (no Load when
  // params is nullopt: the InitNew case).
  npk::TNPKaltoPlugin& Create(std::optional<std::vector<std::pair<std::string, std::string>>> params);

  QByteArray previousConfigDir;
  QTemporaryDir dir;
  QWidget host;
  npk::TNPKaltoPlugin* control = nullptr;
  std::shared_ptr<npk::TPropertyBag> bag;
};

}  // namespace npktest
