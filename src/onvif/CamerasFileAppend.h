// `npkalto discover --add`: ONVIF devices appended to the cameras file as
// [[camera]] blocks (name, onvif, user, and the password only where the
// file is the user's alone), the rest of the file kept as it is, byte for
// byte. The file is read with toml++ to know its cameras' names and ONVIF
// addresses, so that nothing is added twice and names stay unique; it is
// written whole beside and renamed over, so no reader sees half of it.
//
// This is the one seam to the wall's cameras-file writer: when that lands,
// AddOnvifCameras becomes a call to it.
#pragma once

#include <QString>
#include <QUrl>
#include <vector>

namespace npk::onvif {

struct TCameraEntry {
  QString name;  // from the device; made unique in the file
  QUrl device;   // the device service
  QString user, password;
  QString comment;  // one line written above the entry (the profiles chosen), or empty
};

struct TAddedCameras {
  std::vector<QString> added;     // names as written
  std::vector<QString> known;     // entries whose device the file already had (their names there)
  bool passwordsLeftOut = false;  // the file can be read by others
  QString error;                  // nothing written when set
};

TAddedCameras AddOnvifCameras(const QString& path, const std::vector<TCameraEntry>& entries);

// A TOML basic string, quoted and escaped.
QString TomlString(const QString& text);

}  // namespace npk::onvif
