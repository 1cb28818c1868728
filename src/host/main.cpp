// npkalto: the container program. It reads stream URLs, a page's OBJECT/PARAM
// values or --param, creates each control through the library's class
// factory, shows them in one window that they follow when it changes size,
// and publishes them on the session bus. `npkalto ctl` is the bus's
// command-line client.
#include <unistd.h>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "control/ClassFactory.h"
#include "control/NPKalto_TLB.h"
#include "display/StatusText.h"
#include "host/CommandLine.h"
#include "host/Ctl.h"
#include "host/DBusBridge.h"
#include "host/Discover.h"
#include "host/ErrorBox.h"
#include "host/HostWindow.h"
#include "host/PageReader.h"
#include "host/ParameterCheck.h"
#include "host/WallHost.h"
#include "platform/PropertyBag.h"
#include "platform/QuitOnSignal.h"

using namespace npk;

namespace {

constexpr int kDesignWidth = 712;
constexpr int kDesignHeight = 446;
// A page's OBJECTs become controls up to this many: each is a connection and
// sixteen panels.
constexpr int kMaxControlsPerPage = 64;

// Whether an error may also show in a box: not for a script's run
// (snapshots, dumps, a set time), which no one watches.
bool errorBoxAllowed = true;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "npkalto: %s\n", message.c_str());
  std::fflush(stderr);
  if (errorBoxAllowed && WantsErrorBox(isatty(STDERR_FILENO) == 1, ErrorBoxSettingFromEnvironment()))
    ShowErrorBox(message);
  std::exit(kHostUsage);
}

struct ControlEntry {
  std::string id;
  QRect start;                                              // its place in the window of the start size
  std::vector<std::pair<std::string, std::string>> params;  // in page order
  std::shared_ptr<TPropertyBag> bag = std::make_shared<TPropertyBag>();
};

void Add(ControlEntry& e, const std::string& name, const std::string& value) {
  e.params.emplace_back(name, value);
  e.bag->Write(name, value);
}

std::vector<ControlEntry> ReadPage(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) {
    const std::string hint = SchemeHint(path);
    Fail("cannot read page " + path + ": " + f.errorString().toStdString() +
         (hint.empty() ? "" : " (did you mean " + hint + "?)"));
  }
  const QByteArray html = f.readAll();
  std::vector<ControlEntry> entries;
  int ours = 0, y = 0;
  for (const PageObject& obj : ReadPageObjects(html.toStdString())) {
    if (!GuidMatches(CLASS_NPKaltoPlugin, obj.classId)) continue;
    if (++ours > kMaxControlsPerPage) continue;
    ControlEntry s;
    s.id = obj.id.empty() ? std::to_string(ours) : obj.id;
    // The OBJECTs stand one below the other, as a page without styles shows them.
    s.start = QRect(0, y, std::clamp(obj.width.value_or(kDesignWidth), 1, 8192),
                    std::clamp(obj.height.value_or(kDesignHeight), 1, 8192));
    y += s.start.height();
    for (const auto& [k, v] : obj.params) Add(s, k, v);
    entries.push_back(std::move(s));
  }
  if (entries.empty()) Fail("page " + path + " holds no OBJECT of class " + CLASS_NPKaltoPlugin.text);
  if (ours > kMaxControlsPerPage)
    std::fprintf(stderr,
                 "npkalto: warning: page %s holds %d controls; the first %d are shown (at most %d a page)\n",
                 path.c_str(), ours, kMaxControlsPerPage, kMaxControlsPerPage);
  return entries;
}

// A --param width/height that reads as a size, for the window's start size.
int StartSide(const ControlEntry& e, const char* name, int fallback) {
  std::string v;
  if (Succeeded(e.bag->Read(name, v, nullptr))) {
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (end != v.c_str() && *end == '\0' && n > 0) return static_cast<int>(std::min(n, 8192L));
  }
  return fallback;
}

std::vector<ControlEntry> FromParams(const THostOptions& o) {
  ControlEntry s;
  s.id = "1";
  for (const auto& [k, v] : o.params) Add(s, k, v);
  s.start = QRect(0, 0, StartSide(s, "width", kDesignWidth), StartSide(s, "height", kDesignHeight));
  return {s};
}

// One control per URL, in a grid as square as it can be, each of the design
// size; every --param applies to each of them.
std::vector<ControlEntry> FromUrls(const THostOptions& o) {
  const int n = static_cast<int>(o.urls.size());
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  std::vector<ControlEntry> entries;
  for (int i = 0; i < n; ++i) {
    ControlEntry s;
    s.id = std::to_string(i + 1);
    Add(s, "URL", o.urls[static_cast<size_t>(i)]);
    for (const auto& [k, v] : o.params) Add(s, k, v);
    const int w = n == 1 ? StartSide(s, "width", kDesignWidth) : kDesignWidth;
    const int h = n == 1 ? StartSide(s, "height", kDesignHeight) : kDesignHeight;
    s.start = QRect((i % columns) * w, (i / columns) * h, w, h);
    entries.push_back(std::move(s));
  }
  return entries;
}

bool NeedsOffscreen() {
  return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
         qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "ctl") return RunCtl(argc - 1, argv + 1);
  if (argc >= 2 && std::string(argv[1]) == "discover") return RunDiscover(argc - 1, argv + 1);
  const THostArgs parsed = ParseHostArgs(std::vector<std::string>(argv + 1, argv + argc));
  switch (parsed.outcome) {
    case THostArgs::Outcome::Help:
      std::fputs(HostHelpText().c_str(), stdout);
      return kHostDone;
    case THostArgs::Outcome::Version:
      std::printf("npkalto %s\n", NPK_VERSION);
      return kHostDone;
    case THostArgs::Outcome::Error:
      Fail(parsed.error);
    case THostArgs::Outcome::Run:
      break;
  }
  const THostOptions& options = parsed.options;
  errorBoxAllowed = !options.dumpState && options.snapshot.empty() && !options.exitAfterMs;
  // The page is read before Qt starts, so that a bad page is the only line on stderr.
  std::vector<ControlEntry> entries = options.wall            ? std::vector<ControlEntry>{}
                                      : !options.urls.empty() ? FromUrls(options)
                                      : options.page.empty()  ? FromParams(options)
                                                              : ReadPage(options.page);
  // So is a wall without its cameras file.
  if (options.wall)
    if (const std::string why = CamerasFileMissing(options); !why.empty()) Fail(why);
  for (const ControlEntry& e : entries)
    for (const std::string& line : ParameterWarnings(e.params))
      std::fprintf(stderr, "npkalto: warning: control %s: %s\n", e.id.c_str(), line.c_str());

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
  auto windowOwner = std::make_unique<THostWindow>();
  THostWindow& window = *windowOwner;
  const bool automation = bridge.Connect();
  struct Hosted {
    std::string id;
    IStateDump* dump;
  };
  std::vector<Hosted> hosted;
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
    auto* area = static_cast<IPanelArea*>(query(IID_IPanelArea, "IPanelArea"));
    // Started with URLs from a terminal, the user looks there: each new
    // reason a camera fails with, once (the status bar keeps it too).
    if (!options.urls.empty() && isatty(STDERR_FILENO)) {
      auto* echo = static_cast<IReasonEcho*>(query(IID_IReasonEcho, "IReasonEcho"));
      echo->SetReasonEcho([](const std::string& text) {
        const QByteArray line = EscapeControlCharacters(QString::fromStdString(text)).toUtf8();
        std::fprintf(stderr, "npkalto: %s\n", line.constData());
      });
    }
    // The command line is the user's: it may name any folder; the page only one beneath it.
    if (!options.recordingFolder.empty())
      static_cast<IRecordingFolder*>(query(IID_IRecordingFolder, "IRecordingFolder"))
          ->SetRecordingFolder(options.recordingFolder);
    // The control's size is its panel area unless the page's width and height
    // say otherwise.
    area->SetPanelArea(s.start.width(), s.start.height());
    persist->Load(s.bag, std::make_shared<TErrorLog>());
    QJsonObject loaded;
    QSize startArea = s.start.size();
    if (Succeeded(dump->WriteState(&loaded))) {
      const QJsonObject st = loaded["state"].toObject();
      startArea =
          QSize(st["EmbedWidth"].toInt(startArea.width()), st["EmbedHeight"].toInt(startArea.height()));
    }
    window.Place(w, area, s.start, startArea.expandedTo(QSize(1, 1)));
    if (automation) bridge.AddControl(s.id, dispatch, events, dump);
    hosted.push_back({s.id, dump});
  }
  // Without controls: the wall of the cameras file, a window per screen.
  std::unique_ptr<TWallHost> wall;
  if (options.wall) {
    wall = std::make_unique<TWallHost>(options);
    std::vector<std::string> problems;
    std::string error;
    const bool shown = wall->Open(problems, error);
    for (const std::string& line : problems) {
      const QByteArray text = EscapeControlCharacters(QString::fromStdString(line)).toUtf8();
      std::fprintf(stderr, "npkalto: %s\n", text.constData());
    }
    if (!shown) {
      wall.reset();  // what it started (a recorded camera) is let go before the end
      Fail(error);
    }
    if (automation) bridge.AddWall(wall->Wall());
  }
  // Scripts that see the name find every control already there.
  if (automation) bridge.ClaimServiceName();
  if (!wall) {
    window.resize(window.StartSize());
    window.show();
  }

  int exitCode = kHostDone;
  auto snapshot = [&] {
    // Written beside and renamed, so a viewer of the file never sees half a picture.
    const QString target = QString::fromStdString(options.snapshot);
    const QString tmp = target + QStringLiteral(".part");
    const QImage picture = wall ? wall->Snapshot() : window.grab().toImage();
    const bool ok = picture.save(tmp, options.snapshotFormat) &&
                    (QFile::remove(target) || !QFile::exists(target)) && QFile::rename(tmp, target);
    if (!ok) {
      QFile::remove(tmp);
      std::fprintf(stderr, "npkalto: cannot write snapshot %s\n", options.snapshot.c_str());
    }
    return ok;
  };
  QTimer snapshotTimer;
  if (options.snapshotEveryMs > 0) {
    QObject::connect(&snapshotTimer, &QTimer::timeout, &app, snapshot);
    snapshotTimer.start(options.snapshotEveryMs);
  }
  auto finish = [&] {
    if (!options.snapshot.empty() && !snapshot()) exitCode = kHostOutputFailed;
    if (options.dumpState) {
      QJsonArray controls;
      for (const auto& h : hosted) {
        QJsonObject o;
        if (!Succeeded(h.dump->WriteState(&o))) {
          std::fprintf(stderr, "npkalto: control %s cannot report its state\n", h.id.c_str());
          exitCode = kHostOutputFailed;
        }
        o.insert("id", QString::fromStdString(h.id));
        controls.append(o);
      }
      QJsonObject all{{"controls", controls}};
      if (wall) all.insert("wall", wall->Wall().WallJson());
      const QByteArray json = QJsonDocument(all).toJson(QJsonDocument::Indented);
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
  wall.reset();
  windowOwner.reset();
  bridge.Flush();
  return rc;
}
