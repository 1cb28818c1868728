/*
 * Publishes viewer controls and the wall as objects on the session bus and turns bus traffic into
 * calls on them. A TControlObject receives each message for its path, translates it to an
 * IDispatch or IStateDump call, and answers with a reply or a D-Bus error. Events travel the other
 * way through a TSignalSink, which sends them as signals from the same path. The member and event
 * tables drive the introspection text, the property calls and the signals, so these follow one
 * description. Connect must succeed before anything can be published or a name claimed; Unpublish
 * takes it all down again.
 */
#include "host/DBusBridge.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <optional>

#include "host/BusNames.h"
#include "host/WallBus.h"
#include "platform/ErrorInfo.h"

namespace npk {

namespace {

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

// The C++ type chosen here decides the D-Bus type on the wire: bool goes out as b, uint as u,
// qint16 as n and qint32 as i. Introspection takes its type letter from bus::Signature, so a new
// case must agree with that and with FromDBus.
QVariant ToDBus(TMemberType type, const TVariant& v) {
  switch (type) {
    case TMemberType::Boolean:
      return QVariant(v.number != 0);
    case TMemberType::Text:
      return QVariant(QString::fromStdU16String(v.text));
    case TMemberType::Color:
      return QVariant::fromValue(static_cast<uint>(v.number));
    case TMemberType::Font:
      // No font object is handed out: the null path.
      return QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
    case TMemberType::Int16:
      return QVariant::fromValue(static_cast<qint16>(v.number));
    default:
      return QVariant::fromValue(static_cast<qint32>(v.number));
  }
}

// The value of a Set, if it has the property's D-Bus type.
std::optional<TVariant> FromDBus(TMemberType type, const QVariant& q) {
  // Types are compared exactly, because QVariant's own conversions would accept far more, such as
  // a string for a number. A qint32 of 5 sent to an Int16 property is therefore refused, although
  // the value would fit.
  switch (type) {
    case TMemberType::Boolean:
      if (q.metaType() != QMetaType::fromType<bool>()) return std::nullopt;
      return TVariant::Bool(q.toBool());
    case TMemberType::Text:
      if (q.metaType() != QMetaType::fromType<QString>()) return std::nullopt;
      return TVariant::Text(q.toString().toStdU16String());
    case TMemberType::Color:
      if (q.metaType() != QMetaType::fromType<uint>()) return std::nullopt;
      return TVariant::UInt32(q.toUInt());
    // The path must have the right type, but its text is not looked at: whatever path arrives, the
    // control gets a null font. This mirrors ToDBus, which can only hand out the null path.
    case TMemberType::Font:
      if (q.metaType() != QMetaType::fromType<QDBusObjectPath>()) return std::nullopt;
      return TVariant::Font(nullptr);
    case TMemberType::Int16:
      if (q.metaType() != QMetaType::fromType<qint16>()) return std::nullopt;
      return TVariant::Int16(q.value<qint16>());
    case TMemberType::Method:
      return std::nullopt;
    default:
      if (q.metaType() != QMetaType::fromType<qint32>()) return std::nullopt;
      return TVariant::Int32(q.toInt());
  }
}

// Passes the length along because a string_view need not end in a null. Escaping leaves plain
// identifiers unchanged, which is why the same helper also serves for signal names and GetAll
// keys.
QString XmlText(std::string_view s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())).toHtmlEscaped();
}

// Builds the text from the member and event tables, so an entry added there shows up here by
// itself. The support interface at the end is written by hand and has to be kept in step with the
// DumpState and PanelSources branches of Handle.
QString InterfaceXml() {
  QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(bus::kInterface);
  // Only a Set changes most of these; the others (Active, Visible) change
  // without notice, so no PropertiesChanged is promised.
  xml += QStringLiteral(
      "    <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"false\"/>\n");
  for (const TMemberInfo& m : kNPKaltoMembers) {
    if (m.access == TMemberAccess::Method) {
      xml += QStringLiteral("    <method name=\"%1\">\n").arg(XmlText(m.name));
      for (std::string_view arg : m.argNames)
        xml += QStringLiteral("      <arg name=\"%1\" type=\"s\" direction=\"in\"/>\n").arg(XmlText(arg));
      xml += QStringLiteral("    </method>\n");
    } else {
      // The three values go into a single arg call, which fills all places in one pass; chained
      // calls would also replace a %2 that came in with an earlier value.
      xml += QStringLiteral("    <property name=\"%1\" type=\"%2\" access=\"%3\"/>\n")
                 .arg(XmlText(m.name), bus::Signature(m.type),
                      m.access == TMemberAccess::ReadWrite ? QStringLiteral("readwrite")
                                                           : QStringLiteral("read"));
    }
  }
  for (const TEventInfo& e : kNPKaltoEvents) {
    // An event has either no argument or one of type n, a 16-bit integer. Invoke builds its
    // signals to the same rule.
    if (e.argName.empty()) {
      xml += QStringLiteral("    <signal name=\"%1\"/>\n").arg(XmlText(e.name));
    } else {
      xml += QStringLiteral("    <signal name=\"%1\">\n      <arg name=\"%2\" type=\"n\"/>\n    </signal>\n")
                 .arg(XmlText(e.name), XmlText(e.argName));
    }
  }
  xml += QStringLiteral("  </interface>\n");
  xml += QStringLiteral(
             "  <interface name=\"%1\">\n"
             "    <method name=\"DumpState\">\n"
             "      <arg name=\"state\" type=\"s\" direction=\"out\"/>\n"
             "    </method>\n"
             "    <method name=\"PanelSources\">\n"
             "      <arg name=\"panels\" type=\"s\" direction=\"out\"/>\n"
             "    </method>\n"
             "  </interface>\n")
             .arg(bus::kSupportInterface);
  return xml;
}

// The bridge's sink: each event becomes a signal on the control's object.
class TSignalSink final : public INPKaltoPluginEvents {
 public:
  TSignalSink(QDBusConnection bus, QString path) : bus_(std::move(bus)), path_(std::move(path)) {}
  void Invoke(int dispId, int16_t* key) override {
    for (const TEventInfo& e : kNPKaltoEvents) {
      if (e.dispId != dispId) continue;
      QDBusMessage signal = QDBusMessage::createSignal(path_, bus::kInterface, XmlText(e.name));
      // The event's argument is read through a pointer. A null one is sent as 0, so the signal
      // keeps the signature that introspection announces.
      if (!e.argName.empty()) signal << QVariant::fromValue(static_cast<qint16>(key ? *key : 0));
      bus_.send(signal);
      return;
    }
  }

 private:
  QDBusConnection bus_;
  QString path_;
};

}  // namespace

// The bus side of one control. Handle picks the action from interface, member and signature, and
// handleMessage sends what it returns. Property access goes through the dispatch interface, the
// two support calls through the state dump.
class TControlObject final : public QDBusVirtualObject {
 public:
  TControlObject(std::string id, IDispatch* dispatch, IStateDump* dump)
      : id_(std::move(id)), dispatch_(dispatch), dump_(dump) {}

  QString introspect(const QString&) const override { return InterfaceXml(); }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    std::optional<QDBusMessage> reply = Handle(message);
    if (!reply) return false;
    // A call that wants no reply has already been carried out by now; only its success reply is
    // dropped. Returning true tells Qt the message was dealt with, while false leaves the answer
    // to Qt.
    if (!message.isReplyRequired() && reply->type() != QDBusMessage::ErrorMessage) return true;
    connection.send(*reply);
    return true;
  }

 private:
  // Returns a reply or an error for the calls it knows and nullopt for the rest. The signature is
  // compared before args is indexed: "ssv" guarantees three arguments, so args[2] exists.
  std::optional<QDBusMessage> Handle(const QDBusMessage& m) {
    const QString iface = m.interface();
    const QString member = m.member();
    const QList<QVariant> args = m.arguments();
    if (iface == kProperties) {
      if (member == QLatin1String("Get") && m.signature() == QLatin1String("ss")) {
        // A property asked for on another interface is reported as unknown, even if this control
        // has one of that name.
        if (args[0].toString() != bus::kInterface) return UnknownProperty(m, args[1].toString());
        return Get(m, args[1].toString());
      }
      if (member == QLatin1String("Set") && m.signature() == QLatin1String("ssv")) {
        if (args[0].toString() != bus::kInterface) return UnknownProperty(m, args[1].toString());
        return Set(m, args[1].toString(), qvariant_cast<QDBusVariant>(args[2]).variant());
      }
      if (member == QLatin1String("GetAll") && m.signature() == QLatin1String("s"))
        return GetAll(m, args[0].toString());
      return m.createErrorReply(kInvalidArgs, QStringLiteral("no such Properties call or wrong arguments"));
    }
    // D-Bus allows a method call to leave out its interface, so an empty one matches too. The
    // Properties calls above do need theirs.
    if ((iface == bus::kInterface || iface.isEmpty()) && member == QLatin1String("PARAM")) {
      if (m.signature() != QLatin1String("ss"))
        return m.createErrorReply(kInvalidArgs, QStringLiteral("PARAM takes two strings, Name and Value"));
      const TMemberInfo* param = FindMember("PARAM");
      std::vector<TVariant> call{TVariant::Text(args[0].toString().toStdU16String()),
                                 TVariant::Text(args[1].toString().toStdU16String())};
      TVariant unused;
      const HRESULT hr = dispatch_->Invoke(param->dispId, TInvokeKind::Method, call, &unused);
      // The fallback message names the parameter but leaves out its value.
      if (!Succeeded(hr)) return Failure(m, hr, "PARAM(" + args[0].toString() + ")");
      return m.createReply();
    }
    if ((iface == bus::kSupportInterface || iface.isEmpty()) && member == QLatin1String("DumpState")) {
      QJsonObject state;
      const HRESULT hr = dump_->WriteState(&state);
      if (!Succeeded(hr)) return Failure(m, hr, QStringLiteral("DumpState"));
      // Inserted after WriteState, so the id the control was published under replaces any "id" the
      // dump may have set.
      state.insert(QStringLiteral("id"), QString::fromStdString(id_));
      return m.createReply(QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact)));
    }
    // The panels with cameras of their own, as the dump has them (no password).
    if ((iface == bus::kSupportInterface || iface.isEmpty()) && member == QLatin1String("PanelSources")) {
      QJsonObject state;
      const HRESULT hr = dump_->WriteState(&state);
      if (!Succeeded(hr)) return Failure(m, hr, QStringLiteral("PanelSources"));
      // A missing key or one of another type yields an empty object or array at each step, so the
      // reply is then "[]" and not an error.
      const QJsonArray panels =
          state.value(QStringLiteral("state")).toObject().value(QStringLiteral("PanelSources")).toArray();
      return m.createReply(QString::fromUtf8(QJsonDocument(panels).toJson(QJsonDocument::Compact)));
    }
    return std::nullopt;
  }

  static QDBusMessage UnknownProperty(const QDBusMessage& m, const QString& name) {
    return m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                              QStringLiteral("no property %1 on %2").arg(name, bus::kInterface));
  }

  // Maps a failed HRESULT to a D-Bus error. E_UNEXPECTED gets an error name of its own and carries
  // the control's error text when there is one; a type mismatch becomes InvalidArgs; all else
  // becomes Failed with the code in hex.
  static QDBusMessage Failure(const QDBusMessage& m, HRESULT hr, const QString& what) {
    if (hr == E_UNEXPECTED) {
      const std::string info = TakeErrorInfo();
      return m.createErrorReply(bus::kErrorUnexpected, info.empty() ? what + QStringLiteral(" failed")
                                                                    : QString::fromStdString(info));
    }
    if (hr == DISP_E_TYPEMISMATCH)
      return m.createErrorReply(kInvalidArgs, what + QStringLiteral(": a value of the wrong type"));
    // The cast to unsigned keeps the code at eight digits: E_FAIL, a negative number as an
    // HRESULT, prints as 0x80004005.
    return m.createErrorReply(
        QStringLiteral("org.freedesktop.DBus.Error.Failed"),
        what + QStringLiteral(" failed (0x%1)").arg(static_cast<uint32_t>(hr), 8, 16, QLatin1Char('0')));
  }

  // Methods share the table with properties, so they are filtered out: a Get of PARAM ends as an
  // unknown property.
  static const TMemberInfo* Property(const QString& name) {
    const TMemberInfo* m = FindMember(name.toStdString());
    return m && m->access != TMemberAccess::Method ? m : nullptr;
  }

  QDBusMessage Get(const QDBusMessage& m, const QString& name) {
    const TMemberInfo* p = Property(name);
    if (!p) return UnknownProperty(m, name);
    std::vector<TVariant> none;
    TVariant value;
    const HRESULT hr = dispatch_->Invoke(p->dispId, TInvokeKind::PropertyGet, none, &value);
    if (!Succeeded(hr)) return Failure(m, hr, name);
    return m.createReply(QVariant::fromValue(QDBusVariant(ToDBus(p->type, value))));
  }

  // Checks run from name to access to type, and the control is called only when all three pass. A
  // read-only property thus answers PropertyReadOnly even if the value also has the wrong type.
  QDBusMessage Set(const QDBusMessage& m, const QString& name, const QVariant& value) {
    const TMemberInfo* p = Property(name);
    if (!p) return UnknownProperty(m, name);
    if (p->access != TMemberAccess::ReadWrite)
      return m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                                QStringLiteral("%1 is read-only").arg(name));
    std::optional<TVariant> v = FromDBus(p->type, value);
    if (!v)
      return m.createErrorReply(
          kInvalidArgs, QStringLiteral("%1 takes a value of type '%2'").arg(name, bus::Signature(p->type)));
    std::vector<TVariant> args{std::move(*v)};
    const HRESULT hr = dispatch_->Invoke(p->dispId, TInvokeKind::PropertyPut, args, nullptr);
    if (!Succeeded(hr)) return Failure(m, hr, name);
    return m.createReply();
  }

  // An empty interface name means all interfaces, as the Properties standard allows. Any other
  // interface gives an empty map, not an error.
  QDBusMessage GetAll(const QDBusMessage& m, const QString& iface) {
    QVariantMap all;
    if (iface == bus::kInterface || iface.isEmpty()) {
      for (const TMemberInfo& p : kNPKaltoMembers) {
        // Entries without a getter, which cannot be read, are left out. One failing read fails the
        // whole call, so a caller never gets a partial map that looks complete.
        if (!p.get) continue;
        std::vector<TVariant> none;
        TVariant value;
        const HRESULT hr = dispatch_->Invoke(p.dispId, TInvokeKind::PropertyGet, none, &value);
        if (!Succeeded(hr)) return Failure(m, hr, XmlText(p.name));
        all.insert(XmlText(p.name), ToDBus(p.type, value));
      }
    }
    return m.createReply(QVariant::fromValue(all));
  }

  std::string id_;
  // Neither pointer is owned or released here. Both must stay valid until the object is off the
  // bus, since a message may use them at any time before that.
  IDispatch* dispatch_;
  IStateDump* dump_;
};

// QDBusConnection has no default constructor, so bus_ starts as a placeholder that Connect
// replaces. Until then connected_ is false and the publishing methods return early.
TDBusBridge::TDBusBridge() : bus_(QString()) {}

TDBusBridge::~TDBusBridge() {
  Unpublish();
}

void TDBusBridge::Unpublish() {
  // Paths are unregistered before their objects are destroyed, because the connection holds plain
  // pointers to them. The lists end up empty, so a second call, such as the destructor's, does
  // nothing.
  for (const QString& path : paths_) bus_.unregisterObject(path);
  paths_.clear();
  objects_.clear();
  wall_.reset();
}

// Makes a blocking round trip to the bus daemon. The answer is thrown away; only the wait for it
// matters.
void TDBusBridge::Flush() {
  // A connection sends in order: the reply to a call comes after everything before it.
  if (connected_) bus_.interface()->isServiceRegistered(bus::kService);
}

bool TDBusBridge::Connect() {
  bus_ = QDBusConnection::sessionBus();
  connected_ = bus_.isConnected();
  if (!connected_) {
    const QString why = bus_.lastError().message();
    std::fprintf(stderr, "npkalto: no D-Bus session bus%s; running without automation\n",
                 why.isEmpty() ? "" : (" (" + why.toStdString() + ")").c_str());
  }
  return connected_;
}

bool TDBusBridge::AddControl(const std::string& id, IDispatch* dispatch, IConnectionPointContainer* events,
                             IStateDump* dump) {
  if (!connected_) return false;
  const QString path = bus::ControlPath(id);
  auto object = std::make_unique<TControlObject>(id, dispatch, dump);
  // SingleNode limits the object to this exact path, without the paths below it. On failure
  // nothing has been recorded yet, and the unique_ptr frees the object on return.
  if (!bus_.registerVirtualObject(path, object.get(), QDBusConnection::SingleNode)) {
    std::fprintf(stderr, "npkalto: control %s cannot be published at %s (two controls with that id?)\n",
                 id.c_str(), path.toStdString().c_str());
    return false;
  }
  paths_.push_back(path);
  objects_.push_back(std::move(object));
  // Events are optional: if the connection point is missing or refuses the sink, the control stays
  // published, only without signals, and the result is still true.
  IConnectionPoint* point = nullptr;
  uint32_t cookie = 0;
  if (!Succeeded(events->FindConnectionPoint(DIID_INPKaltoPluginEvents, &point)) || !point ||
      !Succeeded(point->Advise(std::make_shared<TSignalSink>(bus_, path), &cookie)))
    std::fprintf(stderr, "npkalto: control %s does not hand out its events; no signals from it\n",
                 id.c_str());
  return true;
}

bool TDBusBridge::AddWall(TWall& wall) {
  if (!connected_) return false;
  auto object = std::make_unique<TWallObject>(wall);
  if (!bus_.registerVirtualObject(bus::kWallPath, object.get(), QDBusConnection::SingleNode)) {
    std::fprintf(stderr, "npkalto: the wall cannot be published at %s\n",
                 bus::kWallPath.toStdString().c_str());
    return false;
  }
  // The wall's path joins the controls' in paths_, so Unpublish handles both in one loop; only the
  // object itself is kept apart, in wall_.
  paths_.push_back(bus::kWallPath);
  wall_ = std::move(object);
  return true;
}

QString TDBusBridge::ClaimServiceName() {
  if (!connected_) return {};
  QDBusConnectionInterface* daemon = bus_.interface();
  // DontQueueService makes a taken name fail at once instead of waiting in line for it, and
  // DontAllowReplacement keeps a later process from taking it over. Only ServiceRegistered counts
  // as success.
  auto claim = [&](const QString& name) {
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> r = daemon->registerService(
        name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    return r.isValid() && r.value() == QDBusConnectionInterface::ServiceRegistered;
  };
  if (claim(bus::kService)) return bus::kService;
  // The process id sets the second name apart from those of other running viewers: process 4321
  // asks for the service name followed by ".p4321".
  const QString own = bus::kService + QStringLiteral(".p") + QString::number(::getpid());
  if (claim(own)) {
    std::fprintf(stderr, "npkalto: %s is held by another viewer; this one is %s\n",
                 bus::kService.toStdString().c_str(), own.toStdString().c_str());
    return own;
  }
  std::fprintf(stderr, "npkalto: cannot take a name on the session bus; running without automation\n");
  return {};
}

}  // namespace npk
