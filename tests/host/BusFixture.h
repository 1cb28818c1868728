// A private session bus for a test, a viewer on it, and `npkalto ctl` runs.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "TestSupport.h"

namespace npktest {

// `dbus-daemon --session` of our own, torn down with the object.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  bool ok() const { return !address_.isEmpty(); }
  const QString& address() const { return address_; }
  // The test's own connection to it.
  QDBusConnection Connection() const;

 private:
  std::unique_ptr<QProcess> daemon_;
  QString address_;
  QString connectionName_;
};

// The host program on a bus (or on none: an empty address names a bus that
// does not exist), with a private settings directory.
class Viewer {
 public:
  Viewer(const QString& busAddress, const QStringList& args, const std::string& ini = {});
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;
  // Waits until `service` is on the bus.
  bool WaitForService(const QDBusConnection& bus,
                      const QString& service = QStringLiteral("org.npkalto.Viewer"));
  // Ends the viewer; its exit code, or -1.
  int Stop();
  QString Stderr();
  qint64 pid() const { return proc_->processId(); }
  const QTemporaryDir& config() const { return config_; }

 private:
  QTemporaryDir config_;
  std::unique_ptr<QProcess> proc_;
  QString err_;
};

QProcessEnvironment HostEnvironment(const QString& busAddress, const QString& configDir);

using CtlRun = ProcessRun;
CtlRun RunCtl(const QString& busAddress, const QStringList& args);

// A call to /controls/<path> of org.npkalto.Viewer; the reply or the error.
QDBusMessage CallControl(const QDBusConnection& bus, const QString& path, const QString& iface,
                         const QString& member, const QList<QVariant>& args = {});
// org.npkalto.Support.DumpState of a control, parsed.
QJsonObject ControlState(const QDBusConnection& bus, const QString& path = QStringLiteral("/controls/1"));

}  // namespace npktest
