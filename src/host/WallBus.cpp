/*
 * Answers D-Bus calls to the wall by hand. One table of names and signatures drives both the
 * introspection text and the check of an incoming call, so what callers are told and what is
 * accepted stay in step. A call is matched by interface and name, then its signature is compared,
 * then it goes to the wall. A refusal comes back with the wall's text as an error reply.
 */
#include "host/WallBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <optional>
#include <string>

#include "host/BusNames.h"
#include "host/Wall.h"

namespace npk {

namespace {

const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

// A row has either arguments or an answer, not both: argNames[0] names the first argument, or the
// answer when there are no arguments.
struct TWallMethod {
  const char* name;
  const char* in;   // the arguments' signature
  const char* out;  // the answer's ("" for none)
  std::array<const char*, 3> argNames;
};

constexpr TWallMethod kMethods[] = {
    {"ShowView", "su", "", {"name", "screen", nullptr}}, {"StartTour", "s", "", {"name", nullptr, nullptr}},
    {"StopTour", "", "", {nullptr, nullptr, nullptr}},   {"SwapCells", "uuu", "", {"screen", "a", "b"}},
    {"Cameras", "", "s", {"cameras", nullptr, nullptr}}, {"Wall", "", "s", {"wall", nullptr, nullptr}},
};

QString Compact(const QJsonObject& o) {
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Clamped before the cast, so that a large unsigned number does not turn negative: 4294967295
// becomes 65536, not -1.
int ScreenArg(const QVariant& v) {
  return static_cast<int>(std::min<uint>(v.toUInt(), 1u << 16));
}

}  // namespace

QString TWallObject::introspect(const QString&) const {
  QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(bus::kWallInterface);
  for (const TWallMethod& m : kMethods) {
    xml += QStringLiteral("    <method name=\"%1\">\n").arg(QLatin1String(m.name));
    const QString in = QLatin1String(m.in);
    // One letter is taken as one argument, which holds for basic types such as "s" and "u"; a
    // container type such as "as" would be split in two.
    for (qsizetype i = 0; i < in.size(); ++i)
      xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"in\"/>\n")
                 .arg(QLatin1String(m.argNames[static_cast<size_t>(i)]), in.mid(i, 1));
    if (*m.out)
      xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"out\"/>\n")
                 .arg(QLatin1String(m.argNames[0]), QLatin1String(m.out));
    xml += QStringLiteral("    </method>\n");
  }
  xml += QStringLiteral("  </interface>\n");
  return xml;
}

// False leaves the message unhandled, so Qt answers the caller with its own error.
bool TWallObject::handleMessage(const QDBusMessage& m, const QDBusConnection& connection) {
  if (m.type() != QDBusMessage::MethodCallMessage) return false;
  // D-Bus lets a caller leave the interface out; the method's name alone then decides.
  if (!m.interface().isEmpty() && m.interface() != bus::kWallInterface) return false;
  const TWallMethod* method = nullptr;
  for (const TWallMethod& candidate : kMethods)
    if (m.member() == QLatin1String(candidate.name)) method = &candidate;
  if (!method) return false;
  // A caller that wants no reply gets none for a success, but an error is sent either way.
  auto answer = [&](const QDBusMessage& reply) {
    if (m.isReplyRequired() || reply.type() == QDBusMessage::ErrorMessage) connection.send(reply);
    return true;
  };
  // Past this check there is one argument per signature letter, so the indexes into args below
  // stay in range.
  if (m.signature() != QLatin1String(method->in))
    return answer(m.createErrorReply(
        kInvalidArgs,
        QStringLiteral("%1 takes (%2)").arg(QLatin1String(method->name), QLatin1String(method->in))));
  const QList<QVariant> args = m.arguments();
  const QString member = m.member();
  std::string error;
  bool ok = true;
  if (member == QLatin1String("ShowView")) {
    ok = wall_.ShowView(args[0].toString().toStdString(), ScreenArg(args[1]), &error);
  } else if (member == QLatin1String("StartTour")) {
    ok = wall_.StartTour(args[0].toString().toStdString(), 0, &error);
  } else if (member == QLatin1String("StopTour")) {
    wall_.StopTour();
  } else if (member == QLatin1String("SwapCells")) {
    ok = wall_.SwapCells(ScreenArg(args[0]), ScreenArg(args[1]), ScreenArg(args[2]), &error);
  } else if (member == QLatin1String("Cameras")) {
    return answer(m.createReply(Compact(wall_.CamerasJson())));
  } else {
    // What is left is "Wall", as the lookup admits the table's names only. A new row needs its own
    // branch above, or it would be answered with the wall's JSON.
    return answer(m.createReply(Compact(wall_.WallJson())));
  }
  if (!ok) return answer(m.createErrorReply(kInvalidArgs, QString::fromStdString(error)));
  return answer(m.createReply());
}

}  // namespace npk
