/*
 * Runs the host tests' outside processes: a private message bus, the host program as a viewer, and
 * its command-line client. `HostEnvironment` gives both forms of the host program the bus address
 * and settings directory to use. A test creates the bus, checks `ok()`, starts a viewer on its
 * address and waits for the service before calling a control. Declare the bus before the viewer,
 * so that the viewer is stopped first.
 */
#include "BusFixture.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonDocument>
#include <atomic>

#include "TestSupport.h"

namespace npktest {

namespace {
// A bus address that names no bus: the client finds nothing to connect to.
const QString kNoBus = QStringLiteral("unix:path=/nonexistent/npkalto-test-bus");
}  // namespace

// With --nofork the daemon stays our child and can be ended through `daemon_`. If it does not
// start, the address stays empty and `ok()` is false.
PrivateBus::PrivateBus() : daemon_(std::make_unique<QProcess>()) {
  daemon_->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--print-address=1")});
  if (!daemon_->waitForStarted(10000)) return;
  QByteArray out;
  WaitFor(
      [&] {
        // Output may arrive in pieces, so it is collected until the address line is complete or
        // the daemon has ended.
        out += daemon_->readAllStandardOutput();
        return out.contains('\n') || daemon_->state() == QProcess::NotRunning;
      },
      15000);
  address_ = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
  // Qt keeps connections by name for the whole process, so each bus needs a name of its own.
  static std::atomic<int> serial{0};
  connectionName_ = QStringLiteral("npktest-bus-%1").arg(++serial);
}

PrivateBus::~PrivateBus() {
  if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
  if (daemon_->state() != QProcess::NotRunning) {
    daemon_->terminate();
    if (!daemon_->waitForFinished(3000)) {
      daemon_->kill();
      daemon_->waitForFinished(3000);
    }
  }
}

// Repeated calls use the same name and so share one connection.
QDBusConnection PrivateBus::Connection() const {
  return QDBusConnection::connectToBus(address_, connectionName_);
}

QProcessEnvironment HostEnvironment(const QString& busAddress, const QString& configDir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // The inherited session bus address is replaced even when no bus is wanted; otherwise the
  // program could reach the user's own bus.
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress.isEmpty() ? kNoBus : busAddress);
  env.insert(QStringLiteral("NPKALTO_CONFIG_DIR"), configDir);
  return env;
}

Viewer::Viewer(const QString& busAddress, const QStringList& args, const std::string& ini)
    : proc_(std::make_unique<QProcess>()) {
  if (!ini.empty()) {
    // The file is closed at the end of this block, so its contents are on disk before the program
    // starts.
    QFile f(config_.filePath(QStringLiteral("NPKalto.ini")));
    if (f.open(QIODevice::WriteOnly)) f.write(ini.data(), static_cast<qint64>(ini.size()));
  }
  proc_->setProcessEnvironment(HostEnvironment(busAddress, config_.path()));
  proc_->start(QStringLiteral(NPK_HOST_PATH), args);
  proc_->waitForStarted(10000);
}

Viewer::~Viewer() {
  Stop();
}

// The wait also ends when the viewer exits, so a failed start does not use up the 20 seconds; the
// second state check turns that into false.
bool Viewer::WaitForService(const QDBusConnection& bus, const QString& service) {
  return WaitFor(
             [&] {
               return proc_->state() == QProcess::NotRunning || bus.interface()->isServiceRegistered(service);
             },
             20000) &&
         proc_->state() != QProcess::NotRunning;
}

// Gives -1 if the viewer had to be killed or crashed. A later call finds the process ended and
// only reads the result again, so the destructor may follow an explicit stop.
int Viewer::Stop() {
  if (proc_->state() != QProcess::NotRunning) {
    proc_->terminate();
    if (!proc_->waitForFinished(10000)) {
      proc_->kill();
      proc_->waitForFinished(3000);
      return -1;
    }
  }
  return proc_->exitStatus() == QProcess::NormalExit ? proc_->exitCode() : -1;
}

QString Viewer::Stderr() {
  // Reading empties the process's buffer, so the pieces are kept and each call returns the whole
  // text so far.
  err_ += QString::fromUtf8(proc_->readAllStandardError());
  return err_;
}

CtlRun RunCtl(const QString& busAddress, const QStringList& args) {
  QTemporaryDir config;
  QProcessEnvironment env = HostEnvironment(busAddress, config.path());
  // The client must not need a display: no platform plugin is offered.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
  return RunProcess(QStringLiteral(NPK_HOST_PATH), QStringList{QStringLiteral("ctl")} + args, 30000, env);
}

// Blocks for up to 30 seconds. A failure comes back as an error message, so callers have to look
// at the reply's type.
QDBusMessage CallControl(const QDBusConnection& bus, const QString& path, const QString& iface,
                         const QString& member, const QList<QVariant>& args) {
  QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.npkalto.Viewer"), path, iface, member);
  m.setArguments(args);
  return bus.call(m, QDBus::Block, 30000);
}

// The state travels as JSON text in the first argument. A failed call gives an empty object, in
// which lookups read as false, 0 or empty text.
QJsonObject ControlState(const QDBusConnection& bus, const QString& path) {
  const QDBusMessage reply =
      CallControl(bus, path, QStringLiteral("org.npkalto.Support"), QStringLiteral("DumpState"));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return QJsonDocument::fromJson(reply.arguments().constFirst().toString().toUtf8()).object();
}

}  // namespace npktest
