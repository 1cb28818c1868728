// The names under which a viewer's controls appear on the session bus, shared
// by the host's bridge and `npkalto ctl`.
#pragma once

#include <QString>
#include <string>

#include "control/NPKalto_TLB.h"

namespace npk::bus {

inline const QString kService = QStringLiteral("org.npkalto.Viewer");
inline const QString kInterface = QStringLiteral("org.npkalto.NPKaltoPlugin");
inline const QString kSupportInterface = QStringLiteral("org.npkalto.Support");
inline const QString kErrorUnexpected = QStringLiteral("org.npkalto.Error.Unexpected");
inline const QString kControlsPath = QStringLiteral("/controls");
// The wall, beside the controls on the same service.
inline const QString kWallInterface = QStringLiteral("org.npkalto.Wall");
inline const QString kWallPath = QStringLiteral("/org/npkalto/Wall");

// An object path element holds only [A-Za-z0-9_]: every other byte of the
// id's UTF-8 becomes "_" and two lower-case hex digits ("front-door" is
// "front_2ddoor", "cam_1" is "cam_5f1"); an empty id is "_".
QString PathLabel(const std::string& id);
// The id a path element stands for; a label that no id escapes to is taken as it is.
std::string IdOfLabel(const QString& label);
inline QString ControlPath(const std::string& id) {
  return kControlsPath + QLatin1Char('/') + PathLabel(id);
}

// The D-Bus type of a member's value ("b", "i", "n", "u", "s", "o").
QString Signature(TMemberType type);

}  // namespace npk::bus
