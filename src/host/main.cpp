// npkalto: the container program. It reads a page's OBJECT/PARAM values (or
// --param), creates each control through the library's class factory, shows
// them in one window and publishes them on the session bus. `npkalto ctl` is
// the bus's command-line client.
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QShortcut>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/ClassFactory.h"
#include "control/NPKalto_TLB.h"
#include "host/Ctl.h"
#include "host/DBusBridge.h"
#include "host/PageReader.h"
#include "platform/PropertyBag.h"
#include "platform/QuitOnSignal.h"

using namespace npk;

namespace {

struct Options {
  std::string page;
  std::vector<std::pair<std::string, std::string>> params;
  bool useParams = false;
  std::string snapshot;
  bool dumpState = false;
  std::optional<int> exitAfterMs;
  int snapshotEveryMs = 0;
};

constexpr int kDesignWidth = 712;
constexpr int kDesignHeight = 446;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "npkalto: %s\n", message.c_str());
  std::exit(2);
}

void Usage() {
  std::printf(
      "usage: npkalto [options] PAGE.html\n"
      "       npkalto [options] --param NAME=VALUE [--param NAME=VALUE ...]\n"
      "       npkalto ctl ...      steer a running viewer over D-Bus (npkalto ctl --help)\n"
      "\n"
      "  --param NAME=VALUE  a page parameter of a single control (repeatable)\n"
      "  --snapshot FILE.png write a picture of the window when the host exits\n"
      "  --snapshot-every MS with --snapshot, also write it every MS milliseconds\n"
      "  --dump-state        print the controls' state as one JSON object when the host exits\n"
      "  --exit-after MS     exit after MS milliseconds (with --snapshot or --dump-state\n"
      "                      alone, the host exits as soon as the controls are loaded)\n"
      "  --help              this text\n"
      "\n"
      "Each control is on the session bus as /controls/<OBJECT id, or 1, 2, ...> of\n"
      "org.npkalto.Viewer; F11 toggles full screen.\n");
}

// A duration option: whole milliseconds from `least` up to a day.
int Milliseconds(const std::string& option, const std::string& text, long least) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < least || v > 24L * 3600 * 1000)
    Fail("malformed " + option + " '" + text + "' (milliseconds, at least " + std::to_string(least) + ")");
  return static_cast<int>(v);
}

Options ParseArgs(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* what) -> std::string {
      if (i + 1 >= argc) Fail(a + " needs " + what);
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      Usage();
      std::exit(0);
    } else if (a == "--param") {
      const std::string p = value("NAME=VALUE");
      const auto eq = p.find('=');
      if (eq == std::string::npos || eq == 0) Fail("malformed --param '" + p + "': expected NAME=VALUE");
      o.params.emplace_back(p.substr(0, eq), p.substr(eq + 1));
      o.useParams = true;
    } else if (a == "--snapshot") {
      o.snapshot = value("a file name");
    } else if (a == "--snapshot-every") {
      o.snapshotEveryMs = Milliseconds(a, value("milliseconds"), 100);
    } else if (a == "--dump-state") {
      o.dumpState = true;
    } else if (a == "--exit-after") {
      o.exitAfterMs = Milliseconds(a, value("milliseconds"), 0);
    } else if (!a.empty() && a[0] == '-') {
      Fail("unknown option " + a + " (see --help)");
    } else if (o.page.empty()) {
      o.page = a;
    } else {
      Fail("more than one page given: " + a);
    }
  }
  if (o.snapshotEveryMs > 0 && o.snapshot.empty()) Fail("--snapshot-every needs --snapshot FILE.png");
  if (o.page.empty() && !o.useParams) Fail("no page and no --param given (see --help)");
  if (!o.page.empty() && o.useParams) Fail("give either a page or --param, not both");
  return o;
}

struct ControlEntry {
  std::string id;
  int width = kDesignWidth, height = kDesignHeight;
  std::shared_ptr<TPropertyBag> bag = std::make_shared<TPropertyBag>();
};

std::vector<ControlEntry> ReadPage(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) Fail("cannot read page " + path + ": " + f.errorString().toStdString());
  const QByteArray html = f.readAll();
  std::vector<ControlEntry> entries;
  int n = 0;
  for (const PageObject& obj : ReadPageObjects(html.toStdString())) {
    if (!GuidMatches(CLASS_NPKaltoPlugin, obj.classId)) continue;
    ControlEntry s;
    ++n;
    s.id = obj.id.empty() ? std::to_string(n) : obj.id;
    s.width = std::clamp(obj.width.value_or(kDesignWidth), 1, 8192);
    s.height = std::clamp(obj.height.value_or(kDesignHeight), 1, 8192);
    for (const auto& [k, v] : obj.params) s.bag->Write(k, v);
    entries.push_back(std::move(s));
  }
  if (entries.empty()) Fail("page " + path + " holds no OBJECT of class " + CLASS_NPKaltoPlugin.text);
  return entries;
}

std::vector<ControlEntry> FromParams(const Options& o) {
  ControlEntry s;
  s.id = "1";
  for (const auto& [k, v] : o.params) s.bag->Write(k, v);
  // The control lays out by its width/height parameters; the window follows them.
  std::string v;
  auto dim = [&](const char* name, int fallback) {
    if (Succeeded(s.bag->Read(name, v, nullptr))) {
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (end != v.c_str() && *end == '\0' && n > 0) return static_cast<int>(std::min(n, 8192L));
    }
    return fallback;
  };
  s.width = dim("width", kDesignWidth);
  s.height = dim("height", kDesignHeight);
  return {s};
}

bool NeedsOffscreen() {
  return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
         qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "ctl") return RunCtl(argc - 1, argv + 1);
  const Options options = ParseArgs(argc, argv);
  // The page is read before Qt starts, so that a bad page is the only line on stderr.
  std::vector<ControlEntry> entries = options.useParams ? FromParams(options) : ReadPage(options.page);

  if (NeedsOffscreen()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("npkalto"));
  // Ctrl-C or a service stop closes the controls as closing the window does.
  if (!QuitOnTerminationSignals(app)) std::fprintf(stderr, "npkalto: cannot install signal handlers\n");

  void* factoryPtr = nullptr;
  if (!Succeeded(DllGetClassObject(&CLASS_NPKaltoPlugin, &IID_IUnknown, &factoryPtr)) || !factoryPtr)
    Fail("the control library does not serve class " + CLASS_NPKaltoPlugin.text);
  auto* factory = static_cast<IClassFactory*>(factoryPtr);

  TDBusBridge bridge;
  // The window owns the controls; it goes before the bridge (below).
  auto windowOwner = std::make_unique<QWidget>();
  QWidget& window = *windowOwner;
  window.setWindowTitle(QStringLiteral("NPKalto"));
  auto* fullScreen = new QShortcut(QKeySequence(Qt::Key_F11), &window);
  QObject::connect(fullScreen, &QShortcut::activated, &window,
                   [&window] { window.setWindowState(window.windowState() ^ Qt::WindowFullScreen); });
  const bool automation = bridge.Connect();
  struct Hosted {
    std::string id;
    IStateDump* dump;
  };
  std::vector<Hosted> hosted;
  int y = 0, maxWidth = 0;
  for (auto& s : entries) {
    void* unknown = nullptr;
    if (!Succeeded(factory->CreateInstance(&window, IID_IUnknown, &unknown)) || !unknown)
      Fail("the class factory could not create a control");
    auto* u = static_cast<IUnknown*>(unknown);
    // Everything the host does with a control goes through these interfaces.
    auto query = [&](const IID& iid, const char* name) {
      void* p = nullptr;
      if (!Succeeded(u->QueryInterface(iid, &p)) || !p)
        Fail("control " + s.id + " does not hand out " + name);
      return p;
    };
    auto* w = static_cast<QWidget*>(query(IID_IControlWidget, "its widget"));
    auto* persist = static_cast<IPersistPropertyBag*>(query(IID_IPersistPropertyBag, "IPersistPropertyBag"));
    auto* dispatch = static_cast<IDispatch*>(query(IID_IDispatch, "IDispatch"));
    auto* events = static_cast<IConnectionPointContainer*>(
        query(IID_IConnectionPointContainer, "IConnectionPointContainer"));
    auto* dump = static_cast<IStateDump*>(query(IID_IStateDump, "IStateDump"));
    w->setGeometry(0, y, s.width, s.height);
    persist->Load(s.bag, std::make_shared<TErrorLog>());
    // The control lays its panels out by these parameters, not by its size:
    // without them every panel is empty, which puzzles whoever wrote the page.
    if (!s.bag->Has("width") || !s.bag->Has("height"))
      std::fprintf(stderr, "npkalto: control %s has no width/height parameter; its panels have no size\n",
                   s.id.c_str());
    if (automation) bridge.AddControl(s.id, dispatch, events, dump);
    hosted.push_back({s.id, dump});
    y += s.height;
    maxWidth = std::max(maxWidth, s.width);
  }
  // Scripts that see the name find every control already there.
  if (automation) bridge.ClaimServiceName();
  window.resize(maxWidth, y);
  window.show();

  int exitCode = 0;
  auto snapshot = [&] {
    // Written beside and renamed, so a viewer of the file never sees half a picture.
    const QString target = QString::fromStdString(options.snapshot);
    const QString tmp = target + QStringLiteral(".part.png");
    const bool ok = window.grab().save(tmp, "PNG") && (QFile::remove(target) || !QFile::exists(target)) &&
                    QFile::rename(tmp, target);
    if (!ok) std::fprintf(stderr, "npkalto: cannot write snapshot %s\n", options.snapshot.c_str());
    return ok;
  };
  QTimer snapshotTimer;
  if (options.snapshotEveryMs > 0) {
    QObject::connect(&snapshotTimer, &QTimer::timeout, &app, snapshot);
    snapshotTimer.start(options.snapshotEveryMs);
  }
  auto finish = [&] {
    if (!options.snapshot.empty() && !snapshot()) exitCode = 1;
    if (options.dumpState) {
      QJsonArray controls;
      for (const auto& h : hosted) {
        QJsonObject o;
        if (!Succeeded(h.dump->WriteState(&o))) {
          std::fprintf(stderr, "npkalto: control %s cannot report its state\n", h.id.c_str());
          exitCode = 1;
        }
        o.insert("id", QString::fromStdString(h.id));
        controls.append(o);
      }
      const QByteArray json =
          QJsonDocument(QJsonObject{{"controls", controls}}).toJson(QJsonDocument::Indented);
      std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
      std::fflush(stdout);
    }
    QApplication::exit(exitCode);
  };
  if (options.exitAfterMs)
    QTimer::singleShot(*options.exitAfterMs, Qt::PreciseTimer, &app, finish);  // never early
  else if (options.dumpState || (!options.snapshot.empty() && options.snapshotEveryMs == 0))
    QTimer::singleShot(0, &app, finish);
  const int rc = QApplication::exec();
  // No call may reach a control that is going; the controls' last events
  // (OnDestroy) still reach the bus before the process ends.
  bridge.Unpublish();
  windowOwner.reset();
  bridge.Flush();
  return rc;
}
