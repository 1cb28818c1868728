/*
 * Adds cameras to a TOML file by appending [[camera]] blocks as text, so what is already there,
 * remarks included, keeps its form. AddOnvifCameras loads the file, and ReadExisting parses it
 * into the names and device keys in use. Entries are checked against both sets, which grow with
 * each block added, so one call cannot add a device twice. The joined text is parsed again before
 * WriteReplacing puts it in place by a rename. Failures come back as text in the result, and an
 * empty error means success.
 */
#include "onvif/CamerasFileAppend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>

namespace npk::onvif {

namespace {

// Two spellings of one device service compare equal.
QString DeviceKey(const QUrl& url) {
  const bool https = url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
  QString path = url.path();
  while (path.endsWith(u'/')) path.chop(1);
  return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + u':' +
         QString::number(url.port(https ? 443 : 80)) + path;
}

// The sets count only while error is empty.
struct TExisting {
  std::set<QString> names, devices;
  QString error;
};

// Used twice: on the file as found, and on the text about to be written. Empty text is valid TOML
// and gives empty sets, which is how a new file starts.
TExisting ReadExisting(const QString& path, const QByteArray& text) {
  TExisting out;
  try {
    const toml::table file =
        toml::parse(std::string_view(text.constData(), static_cast<size_t>(text.size())), path.toStdString());
    if (const toml::array* cameras = file["camera"].as_array())
      for (const toml::node& node : *cameras) {
        const toml::table* camera = node.as_table();
        if (!camera) continue;
        // A name or address that is missing or not a string is passed over, not reported as an
        // error.
        if (auto name = (*camera)["name"].value<std::string>())
          out.names.insert(QString::fromStdString(*name));
        if (auto onvif = (*camera)["onvif"].value<std::string>())
          out.devices.insert(DeviceKey(QUrl(QString::fromStdString(*onvif))));
      }
  } catch (const toml::parse_error& e) {
    out.error =
        QStringLiteral("%1:%2: %3")
            .arg(QFileInfo(path).fileName())
            .arg(e.source().begin.line)
            .arg(QString::fromUtf8(e.description().data(), static_cast<qsizetype>(e.description().size())));
  }
  return out;
}

// With "Door" and "Door 2" taken, "Door" becomes "Door 3". Whitespace is folded before the lookup,
// so " Door " counts as "Door" too.
QString UniqueName(QString name, const QUrl& device, const std::set<QString>& taken) {
  name = name.simplified();
  if (name.isEmpty()) name = QStringLiteral("Camera %1").arg(device.host());
  if (!taken.count(name)) return name;
  for (int n = 2;; ++n)
    if (const QString candidate = QStringLiteral("%1 %2").arg(name).arg(n); !taken.count(candidate))
      return candidate;
}

// Writes bytes to a new file beside path with the given mode, then renames it over.
QString WriteReplacing(const QString& path, const QByteArray& bytes, mode_t mode) {
  const QByteArray target = QFile::encodeName(path);
  // In the same folder, so the rename stays within one file system and replaces the target in one
  // step. The process id keeps two running programs off each other's temporary file.
  const QByteArray temporary = target + ".new-" + QByteArray::number(::getpid());
  const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0)
    return QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
  ::fchmod(fd, mode);  // whatever the umask took away
  qsizetype at = 0;
  bool ok = true;
  while (ok && at < bytes.size()) {
    // A write may take only part of the bytes; the loop goes on from where it stopped, and an
    // interrupted call is repeated.
    const ssize_t n = ::write(fd, bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += n;
  }
  const int saved = errno;
  // Flushed before the rename, so the file's name does not move to data still waiting to reach the
  // disk.
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  // The rename is tried only after a full write and flush; until it succeeds the old file stays as
  // it was.
  if (!ok || ::rename(temporary.constData(), target.constData()) != 0) {
    const int why = ok ? errno : saved;
    ::unlink(temporary.constData());
    return QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(why)));
  }
  return {};
}

}  // namespace

QString TomlString(const QString& text) {
  QString out = QStringLiteral("\"");
  for (QChar ch : text) {
    switch (ch.unicode()) {
      case '"':
        out += QStringLiteral("\\\"");
        break;
      case '\\':
        out += QStringLiteral("\\\\");
        break;
      case '\n':
        out += QStringLiteral("\\n");
        break;
      case '\t':
        out += QStringLiteral("\\t");
        break;
      default:
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
          out += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QLatin1Char('0'));
        else
          out += ch;
    }
  }
  return out + u'"';
}

TAddedCameras AddOnvifCameras(const QString& path, const std::vector<TCameraEntry>& entries) {
  TAddedCameras result;
  QByteArray text;
  mode_t mode = 0600;  // a new file holds passwords: the user's alone
  struct stat st {};
  const QByteArray native = QFile::encodeName(path);
  const bool exists = ::stat(native.constData(), &st) == 0;
  if (exists) {
    if (!S_ISREG(st.st_mode)) {
      result.error = QStringLiteral("%1 is not a regular file").arg(path);
      return result;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
      result.error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
      return result;
    }
    text = f.readAll();
    // Permission bits without the file type; the replacement file gets the same ones.
    mode = st.st_mode & 07777;
  } else if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    result.error = QStringLiteral("cannot make the folder of %1").arg(path);
    return result;
  }
  TExisting existing = ReadExisting(path, text);
  // A file that does not parse is left alone, since its names and devices cannot be known.
  if (!existing.error.isEmpty()) {
    result.error = existing.error + QStringLiteral(" (nothing was added)");
    return result;
  }
  // The wall refuses passwords from a file others can read; none is written there.
  const bool privateFile = (mode & 077) == 0;
  QString added;
  for (const TCameraEntry& e : entries) {
    if (existing.devices.count(DeviceKey(e.device))) {
      result.known.push_back(e.name);
      continue;
    }
    const QString name = UniqueName(e.name, e.device, existing.names);
    existing.names.insert(name);
    // Recorded at once, so a later entry for the same device lands in known.
    existing.devices.insert(DeviceKey(e.device));
    added += QStringLiteral("\n[[camera]]\n");
    // Folding whitespace keeps the comment on one line; a line break in it would turn the rest
    // into TOML.
    if (!e.comment.isEmpty()) added += QStringLiteral("# ") + e.comment.simplified() + u'\n';
    added += QStringLiteral("name = ") + TomlString(name) + u'\n';
    // Credentials in the address are dropped here; they reach the file only through the user and
    // password keys.
    added += QStringLiteral("onvif = ") + TomlString(e.device.toString(QUrl::RemoveUserInfo)) + u'\n';
    if (!e.user.isEmpty()) added += QStringLiteral("user = ") + TomlString(e.user) + u'\n';
    if (!e.password.isEmpty()) {
      // Mode 0644 leaves 044 under the mask, so the camera is added without its password and the
      // caller is told by the flag.
      if (privateFile)
        added += QStringLiteral("password = ") + TomlString(e.password) + u'\n';
      else
        result.passwordsLeftOut = true;
    }
    result.added.push_back(name);
  }
  // With only known devices, or no entries, the file is not rewritten.
  if (result.added.empty()) return result;
  // Without this, the first block would continue an unfinished last line.
  if (!text.isEmpty() && !text.endsWith('\n')) text += '\n';
  // Each block is set off by a blank line, but for the first of a new file.
  text += (text.isEmpty() ? added.mid(1) : added).toUtf8();
  // What we wrote must read back as TOML, or nothing is written.
  if (const TExisting check = ReadExisting(path, text); !check.error.isEmpty()) {
    result.error =
        QStringLiteral("the cameras to add do not read back (%1); nothing was added").arg(check.error);
    result.added.clear();
    return result;
  }
  // A link to the file stays a link: the file it names is replaced.
  const QString target = exists ? QFileInfo(path).canonicalFilePath() : path;
  if (const QString error = WriteReplacing(target, text, mode); !error.isEmpty()) {
    result.error = error;
    // Nothing reached the file, so no name may be reported as added; known still holds.
    result.added.clear();
  }
  return result;
}

}  // namespace npk::onvif
