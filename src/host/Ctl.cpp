/*
 * Runs one "npkalto ctl" command as a client of a viewer on the session bus, and returns the exit
 * status. RunCtl parses the arguments before it touches the bus, then sends the wall's commands to
 * the wall's object and the others to a control, whose path it first finds by introspection. Calls
 * block until the reply or the timeout; only watch runs an event loop. Results go to stdout and
 * errors to stderr as a single line through Say, so that scripts can read the output and tell
 * failures apart by the status.
 */
#include "host/Ctl.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QXmlStreamReader>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/BusNames.h"
#include "platform/QuitOnSignal.h"
#include "platform/TextConv.h"

namespace npk {

namespace {

// Scripts depend on these numbers, and the usage text below lists them; the two must agree.
constexpr int kDone = 0, kFailed = 1, kUsage = 2, kNoViewer = 3;
constexpr int kCallTimeoutMs = 30000;  // a restart waits for the old connection to close

// Written by hand beside the parser: a new command needs a line here, an entry in Parse's table
// and a branch in RunCtl or WallCommand.
const char* kUsageText =
    "usage: npkalto ctl [--service NAME] [--control ID] COMMAND\n"
    "\n"
    "Steers a running npkalto viewer over the session bus: its properties, its\n"
    "runtime commands, its events and its state.\n"
    "\n"
    "commands:\n"
    "  list               the viewer's controls: id and object path, one per line\n"
    "  get PROP           print a property (npkalto ctl get Version)\n"
    "  set PROP VALUE     write a property; booleans: true/false/yes/no or a number (non-zero is true)\n"
    "  param NAME VALUE   run a runtime command (npkalto ctl param res HI)\n"
    "  url VALUE          set the stream URL and restart the stream\n"
    "  watch              print each event as a line: control id, event, key (all controls\n"
    "                     unless --control is given); ends when the viewer does\n"
    "  dump               print the control's state as JSON\n"
    "  view NAME [SCREEN] show a view of the wall's cameras file (group:NAME for a group) on\n"
    "                     a screen (1, 2, ...; default: the view's own, else the first)\n"
    "  tour NAME|stop     start a tour of the wall, or stop the one running\n"
    "  wall               print the wall's windows and cells as JSON\n"
    "  cameras            print the wall's cameras, views and tours as JSON\n"
    "\n"
    "options:\n"
    "  --service NAME     the viewer's bus name (default org.npkalto.Viewer)\n"
    "  --control ID       the control's OBJECT id (default: the viewer's only control)\n"
    "  --version          the version\n"
    "  --help             this text\n"
    "\n"
    "exit status:\n"
    "  0 done; 1 the control failed the call (its message on stderr); 2 usage error;\n"
    "  3 no session bus, no viewer or no such control\n";

// The operands stay raw text until the command that uses them converts them. control is optional
// so that "not given" differs from any given id, even an empty one.
struct CtlArgs {
  QString service = bus::kService;
  std::optional<std::string> control;
  std::string command;
  std::vector<std::string> operands;
};

// Hands the status back so that a caller can report and leave in one statement.
int Say(int status, const std::string& line) {
  std::fprintf(stderr, "npkalto ctl: %s\n", line.c_str());
  return status;
}

// For mistakes in the command line itself; it adds the pointer to --help and always gives status
// 2.
int UsageError(const std::string& line) {
  return Say(kUsage, line + " (see npkalto ctl --help)");
}

// Parses the command line; a status when there is nothing more to do.
std::optional<int> Parse(int argc, char** argv, CtlArgs& a) {
  // Options are read only up to the first argument that is none, which is the command. Whatever
  // follows is an operand, even with dashes in front, so "set PROP -5" needs no quoting tricks,
  // but "list --service X" fails on its operand count.
  int i = 1;
  for (; i < argc; ++i) {
    const std::string s = argv[i];
    if (s == "--help" || s == "-h") {
      std::fputs(kUsageText, stdout);
      return kDone;
    }
    if (s == "--version") {
      std::printf("npkalto ctl %s\n", NPK_VERSION);
      return kDone;
    }
    if (s == "--service" || s == "--control") {
      if (i + 1 >= argc) return UsageError(s + " needs a value");
      const std::string v = argv[++i];
      if (s == "--service") {
        a.service = QString::fromStdString(v);
        // Only the service is tested for being empty; a control's id is compared later with the
        // ids the viewer lists.
        if (a.service.isEmpty()) return UsageError("--service needs a bus name");
      } else {
        a.control = v;
      }
      continue;
    }
    if (s.starts_with("--")) return UsageError("unknown option " + s);
    break;
  }
  if (i >= argc) return UsageError("no command given");
  a.command = argv[i++];
  for (; i < argc; ++i) a.operands.emplace_back(argv[i]);
  struct Arity {
    const char* command;
    size_t operands;
  };
  // Exact operand counts, compared with regard to case. view is handled apart because its screen
  // may be left out.
  static const Arity kArity[] = {{"list", 0},  {"get", 1},  {"set", 2},  {"param", 2}, {"url", 1},
                                 {"watch", 0}, {"dump", 0}, {"tour", 1}, {"wall", 0},  {"cameras", 0}};
  if (a.command == "view") {
    if (a.operands.empty() || a.operands.size() > 2) return UsageError("view takes a NAME and a SCREEN");
    if (a.operands.size() == 2) {
      // The number is checked here, before any bus call, and WallCommand relies on it: it converts
      // the same text again and uses the result without another test.
      const std::optional<int32_t> screen = StrToIntStrict(a.operands[1]);
      if (!screen || *screen < 1)
        return UsageError("'" + a.operands[1] + "' is not a screen's number (1, 2, ...)");
    }
    return std::nullopt;
  }
  for (const Arity& c : kArity)
    if (a.command == c.command) {
      if (a.operands.size() != c.operands)
        return UsageError(a.command + " takes " + std::to_string(c.operands) + " operand(s)");
      return std::nullopt;
    }
  return UsageError("unknown command " + a.command);
}

// What a failed call means for the caller.
int CallFailed(const QDBusMessage& reply) {
  // Sorts bus errors into exit statuses. The viewer's own failure gives 1 with its message alone;
  // a wrong value, property or method gives 2, as the caller can correct it; the rest, a timeout
  // for instance, gives 3 with the error's name added. The standard names are matched by their
  // ending.
  const QString name = reply.errorName();
  const std::string message = reply.errorMessage().toStdString();
  if (name == bus::kErrorUnexpected) return Say(kFailed, message);
  if (name.endsWith(QLatin1String(".InvalidArgs")) || name.endsWith(QLatin1String(".PropertyReadOnly")) ||
      name.endsWith(QLatin1String(".UnknownProperty")) || name.endsWith(QLatin1String(".UnknownMethod")))
    return Say(kUsage, message);
  return Say(kNoViewer, message + " (" + name.toStdString() + ")");
}

// A failure is no exception but a reply of type ErrorMessage, which each caller must test for
// before it reads the arguments.
QDBusMessage Call(const QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& iface, const QString& member, const QList<QVariant>& args) {
  QDBusMessage m = QDBusMessage::createMethodCall(service, path, iface, member);
  m.setArguments(args);
  return bus.call(m, QDBus::Block, kCallTimeoutMs);
}

// The object path labels of the viewer's controls.
std::optional<std::vector<QString>> ControlLabels(const QDBusConnection& bus, const QString& service) {
  // None means that the viewer could not be asked, while an empty list means that it answered and
  // has no controls; RunCtl words the two differently.
  const QDBusMessage reply =
      Call(bus, service, bus::kControlsPath, QStringLiteral("org.freedesktop.DBus.Introspectable"),
           QStringLiteral("Introspect"), {});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  std::vector<QString> labels;
  QXmlStreamReader xml(reply.arguments().constFirst().toString());
  // The root node is at depth 1 and the controls are the nodes directly beneath it, at depth 2. In
  // <node><interface/><node name="1"/></node> the interface is at depth 2 too but fails the name
  // test, and "1" is taken. Interfaces' methods and arguments lie deeper. Malformed XML also ends
  // the loop, with the labels found so far.
  int depth = 0;
  while (!xml.atEnd()) {
    const auto t = xml.readNext();
    if (t == QXmlStreamReader::StartElement) {
      ++depth;
      if (depth == 2 && xml.name() == QLatin1String("node"))
        labels.push_back(xml.attributes().value(QLatin1String("name")).toString());
    } else if (t == QXmlStreamReader::EndElement) {
      --depth;
    }
  }
  return labels;
}

// Gives ids as the user types them after --control, not the labels of the object paths.
std::string Joined(const std::vector<QString>& labels) {
  std::string out;
  for (const QString& l : labels) out += (out.empty() ? "" : ", ") + bus::IdOfLabel(l);
  return out;
}

// An exact match goes first, then one without regard to case, so "version" finds Version. Methods
// are passed over in both steps, since get and set work on properties only. Null means that no
// property has the name.
const TMemberInfo* PropertyNamed(const std::string& name) {
  const TMemberInfo* exact = FindMember(name);
  if (exact && exact->access != TMemberAccess::Method) return exact;
  for (const TMemberInfo& m : kNPKaltoMembers)
    if (m.access != TMemberAccess::Method && SameText(m.name, name)) return &m;
  return nullptr;
}

std::string PropertyNames() {
  std::string out;
  for (const TMemberInfo& m : kNPKaltoMembers)
    if (m.access != TMemberAccess::Method) out += (out.empty() ? "" : ", ") + std::string(m.name);
  return out;
}

// VALUE of `set` as the property's D-Bus type.
std::optional<QVariant> ValueFor(const TMemberInfo& p, const std::string& text) {
  // Parsed once for the types that take a whole number; it stays empty for other text, and each
  // case below decides whether that is an error.
  const std::optional<int32_t> n = StrToIntStrict(text);
  switch (p.type) {
    case TMemberType::Boolean: {
      // Words are taken in any case, with spaces around them ignored. A number comes last: "0" is
      // false and "2" is true.
      const std::string u = UpperCase(Trim(text));
      if (u == "TRUE" || u == "YES" || u == "ON") return QVariant(true);
      if (u == "FALSE" || u == "NO" || u == "OFF") return QVariant(false);
      if (n) return QVariant(*n != 0);
      return std::nullopt;
    }
    case TMemberType::Text:
      return QVariant(QString::fromStdString(text));
    case TMemberType::Font: {
      const QString path = QString::fromStdString(text);
      // QDBusObjectPath clears text that is not a valid object path, so an empty path() here marks
      // a bad value.
      if (!QDBusObjectPath(path).path().isEmpty() || path == QLatin1String("/"))
        return QVariant::fromValue(QDBusObjectPath(path));
      return std::nullopt;
    }
    case TMemberType::Color: {
      // 0x00BBGGRR; up to 32 bits, so read wider than an int.
      bool ok = false;
      // Base 0 lets the prefix choose: "0xFF" and "255" are both pure red, as red is the lowest
      // byte, while a leading zero means octal. The range test must come before the cast to uint,
      // which would drop the upper bits silently.
      const qulonglong v = QString::fromStdString(Trim(text)).toULongLong(&ok, 0);
      if (!ok || v > 0xFFFFFFFFull) return std::nullopt;
      return QVariant::fromValue(static_cast<uint>(v));
    }
    case TMemberType::Int16:
      // Tested before the narrowing cast: 40000 fits n but not 16 bits, and would otherwise arrive
      // as a negative number.
      if (!n || *n < INT16_MIN || *n > INT16_MAX) return std::nullopt;
      return QVariant::fromValue(static_cast<qint16>(*n));
    case TMemberType::Method:
      return std::nullopt;
    default:
      if (!n) return std::nullopt;
      // The variant must carry exactly the integer type of the property, because QtDBus derives
      // the D-Bus signature of the value from it.
      return QVariant::fromValue(static_cast<qint32>(*n));
  }
}

std::string Printable(const QVariant& v) {
  // An object path is a type of its own rather than a string, so it is unwrapped by hand before
  // the general conversion.
  if (v.metaType() == QMetaType::fromType<bool>()) return v.toBool() ? "true" : "false";
  if (v.metaType() == QMetaType::fromType<QDBusObjectPath>())
    return v.value<QDBusObjectPath>().path().toStdString();
  return v.toString().toStdString();
}

// Prints each event of the watched controls as one line.
class TEventPrinter final : public QObject {
  Q_OBJECT
 public slots:
  // One slot serves every event: the control is read from the last part of the sender's path and
  // the event from the signal's name. An event X with the argument 5 from control 1 prints "1 X
  // 5".
  void OnSignal(const QDBusMessage& m) {
    const QString label = m.path().section(QLatin1Char('/'), -1);
    std::string line = bus::IdOfLabel(label) + " " + m.member().toStdString();
    for (const QVariant& a : m.arguments()) line += " " + Printable(a);
    std::printf("%s\n", line.c_str());
    // Into a pipe, stdout is buffered in blocks; without the flush a reading script would see
    // events late and in batches.
    std::fflush(stdout);
  }
};

// An empty path matches signals from any object of the service, which is how watch without
// --control follows all controls, including those that appear later.
int Watch(QCoreApplication& app, QDBusConnection& bus, const QString& service, const QString& path) {
  // The printer and the service watcher live on this stack frame, which is enough because exec()
  // below returns only when watching is over.
  TEventPrinter printer;
  for (const TEventInfo& e : kNPKaltoEvents)
    if (!bus.connect(service, path, bus::kInterface, QString::fromLatin1(e.name.data(), e.name.size()),
                     &printer, SLOT(OnSignal(QDBusMessage))))
      return Say(kNoViewer, "cannot watch the viewer's events: " + bus.lastError().message().toStdString());
  // Without this watcher the command would wait forever once the viewer ends, as no more signals
  // come and nothing else reports it.
  QDBusServiceWatcher gone(service, bus, QDBusServiceWatcher::WatchForUnregistration);
  int status = kDone;
  // Sets the outer status, which is what the function returns; the value of exec() is not used.
  // When the loop ends in another way, as by a termination signal, the status stays 0.
  QObject::connect(&gone, &QDBusServiceWatcher::serviceUnregistered, &app, [&] {
    status = Say(kNoViewer, "the viewer " + service.toStdString() + " has gone");
    QCoreApplication::exit(status);
  });
  QuitOnTerminationSignals(app);
  QCoreApplication::exec();
  return status;
}

// The wall's commands: a call of org.npkalto.Wall; its JSON on stdout.
int WallCommand(const QDBusConnection& bus, const CtlArgs& a) {
  QString member;
  QList<QVariant> args;
  if (a.command == "view") {
    member = QStringLiteral("ShowView");
    // 0 is sent when no screen was given and leaves the choice to the wall. The variant holds a
    // uint so that the argument goes out as D-Bus type u.
    const uint screen = a.operands.size() == 2 ? static_cast<uint>(*StrToIntStrict(a.operands[1])) : 0;
    args = {QString::fromStdString(a.operands[0]), QVariant::fromValue(screen)};
  } else if (a.command == "tour") {
    // The word "stop" is taken as the command here and never as a tour's name.
    member = a.operands[0] == "stop" ? QStringLiteral("StopTour") : QStringLiteral("StartTour");
    if (a.operands[0] != "stop") args = {QString::fromStdString(a.operands[0])};
  } else {
    member = a.command == "wall" ? QStringLiteral("Wall") : QStringLiteral("Cameras");
  }
  // These errors are sorted here first, because some mean something else for the wall than in
  // CallFailed: InvalidArgs gives 1 instead of 2, and UnknownMethod 3 instead of 2.
  const QDBusMessage reply = Call(bus, a.service, bus::kWallPath, bus::kWallInterface, member, args);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    // A viewer of pages has no wall.
    if (reply.errorName().endsWith(QLatin1String(".UnknownObject")) ||
        reply.errorName().endsWith(QLatin1String(".UnknownMethod")))
      return Say(kNoViewer,
                 a.service.toStdString() + " shows no wall (it was started with a page, URLs or --param)");
    // The wall's refusal (no such view, screen or tour) is the call's failure, not a usage error.
    if (reply.errorName().endsWith(QLatin1String(".InvalidArgs")))
      return Say(kFailed, reply.errorMessage().toStdString());
    return CallFailed(reply);
  }
  // A reply without arguments is a success with nothing to print.
  if (!reply.arguments().isEmpty())
    std::printf("%s\n", reply.arguments().value(0).toString().toStdString().c_str());
  return kDone;
}

}  // namespace

int RunCtl(int argc, char** argv) {
  CtlArgs a;
  // Done before Qt or the bus is needed, so that --help, --version and usage errors work without a
  // session bus.
  if (const auto status = Parse(argc, argv, a)) return *status;
  // Qt sees only the program's name, so it cannot take one of the command's arguments for its own.
  // QCoreApplication keeps referring to both variables, so they must outlive app and are declared
  // before it.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QCoreApplication app(qtArgc, qtArgv);

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    return Say(kNoViewer, "no D-Bus session bus (" + bus.lastError().message().toStdString() + ")");
  // This asks the bus itself, so it follows the connection test. It gives a plain message for a
  // viewer that is not running.
  if (!bus.interface()->isServiceRegistered(a.service))
    return Say(kNoViewer, "no viewer on the session bus as " + a.service.toStdString());
  // The wall is one object at a fixed path, so these commands go ahead of the search for controls
  // and --control has no effect on them.
  if (a.command == "view" || a.command == "tour" || a.command == "wall" || a.command == "cameras")
    return WallCommand(bus, a);
  const auto labels = ControlLabels(bus, a.service);
  if (!labels) return Say(kNoViewer, a.service.toStdString() + " does not list its controls");

  if (a.command == "list") {
    for (const QString& l : *labels)
      std::printf("%s\t%s\n", bus::IdOfLabel(l).c_str(),
                  (bus::kControlsPath + '/' + l).toStdString().c_str());
    return kDone;
  }

  // Stays empty only for watch without --control, which Watch takes as "all controls".
  QString path;
  if (a.control) {
    path = bus::ControlPath(*a.control);
    const QString label = bus::PathLabel(*a.control);
    // Compared as labels, the form in which introspection lists the controls. An unknown id is
    // reported here with the ids that exist, before any call is made to its path.
    if (std::find(labels->begin(), labels->end(), label) == labels->end())
      return Say(kNoViewer, "no control " + *a.control + " in " + a.service.toStdString() +
                                " (controls: " + Joined(*labels) + ")");
  } else if (a.command != "watch") {
    if (labels->empty()) return Say(kNoViewer, a.service.toStdString() + " has no controls");
    // No guess is made between several controls: this is a usage error (2), while a viewer without
    // controls gives 3.
    if (labels->size() > 1)
      return UsageError("the viewer has several controls (" + Joined(*labels) +
                        "); choose one with --control");
    path = bus::kControlsPath + '/' + labels->front();
  }

  const QString props = QStringLiteral("org.freedesktop.DBus.Properties");
  if (a.command == "watch") return Watch(app, bus, a.service, path);
  if (a.command == "get" || a.command == "set" || a.command == "url") {
    // url is a set of the property URL, so both share the checks and the Set call below.
    const TMemberInfo* p = PropertyNamed(a.command == "url" ? "URL" : a.operands[0]);
    if (!p) return UsageError("no property " + a.operands[0] + " (properties: " + PropertyNames() + ")");
    const QString name = QString::fromLatin1(p->name.data(), p->name.size());
    if (a.command == "get") {
      const QDBusMessage reply =
          Call(bus, a.service, path, props, QStringLiteral("Get"), {bus::kInterface, name});
      if (reply.type() == QDBusMessage::ErrorMessage) return CallFailed(reply);
      // The reply of Get wraps the value in a D-Bus variant, which must be opened before Printable
      // can see the value's real type.
      std::printf("%s\n",
                  Printable(qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant()).c_str());
      return kDone;
    }
    // Refused here without a call, so the message can give the property's proper name whatever
    // case was typed.
    if (p->access != TMemberAccess::ReadWrite) return UsageError(std::string(p->name) + " is read-only");
    // The last operand is the value for both commands: the second one of set, the only one of url.
    const std::string& text = a.operands.back();
    const std::optional<QVariant> value = ValueFor(*p, text);
    if (!value)
      return UsageError("'" + text + "' is not a value for " + std::string(p->name) + " (D-Bus type " +
                        bus::Signature(p->type).toStdString() + ")");
    // Set expects the value as a D-Bus variant, hence the QDBusVariant around it; a bare value
    // would change the call's signature.
    const QDBusMessage reply = Call(bus, a.service, path, props, QStringLiteral("Set"),
                                    {bus::kInterface, name, QVariant::fromValue(QDBusVariant(*value))});
    return reply.type() == QDBusMessage::ErrorMessage ? CallFailed(reply) : kDone;
  }
  if (a.command == "param") {
    // Both operands go out as strings, without a check on this side; the viewer decides what name
    // and value mean, and its error comes back through CallFailed.
    const QDBusMessage reply =
        Call(bus, a.service, path, bus::kInterface, QStringLiteral("PARAM"),
             {QString::fromStdString(a.operands[0]), QString::fromStdString(a.operands[1])});
    return reply.type() == QDBusMessage::ErrorMessage ? CallFailed(reply) : kDone;
  }
  // dump
  const QDBusMessage reply =
      Call(bus, a.service, path, bus::kSupportInterface, QStringLiteral("DumpState"), {});
  // Only dump gets this far: Parse lets no unknown command through, and each of the others has
  // returned above.
  if (reply.type() == QDBusMessage::ErrorMessage) return CallFailed(reply);
  std::printf("%s\n", reply.arguments().value(0).toString().toStdString().c_str());
  return kDone;
}

}  // namespace npk

#include "Ctl.moc"
