// The wall as an operator runs it, against the tests' RTSP server on
// loopback, one window of 1920x1080 on Qt's offscreen platform:
//   - a view of 16 cells, then one of 64 cells (8x8), each cell a camera of
//     its own (640x360 H.264 at 25 fps): cells live, frames lost (sent in the
//     window against decoded), pictures the window skipped, the process's CPU
//     per picture shown (64 against 16 in the same run), and the RSS;
//   - switching between two views of 16 other cameras each, as a tour does
//     (the next view's sources started a second ahead), and without the start
//     ahead: the time from the switch to each cell's first picture;
//   - startup with a cameras file of 64 cameras whose 8x8 view the state file
//     restores: from the wall's making to the first picture in every cell.
//
//   bench_wall [--seconds 15] [--warmup 4] [--switches 6]
//
// Other work on the machine moves the absolute figures: compare the ratios of
// one run.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RtspBench.h"
#include "RtspTestServer.h"
#include "host/Wall.h"
#include "host/WallFeeds.h"
#include "sources/SourceReaper.h"

namespace {

using npk::TCameraFeed;
using npk::TStreamChoice;
using npk::TWall;
using npk::TWallCell;
using npk::TWallFeeds;
using npk::TWallWindow;
using npkbench::CpuSeconds;
using npkbench::Percentile;
using npkbench::StatusKb;

struct Options {
  int seconds = 15;
  int warmup = 4;
  int switches = 6;
};

// The event loop for `seconds`: the benchmark's pacing, not a test's synchronisation.
void Run(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until done() or timeoutMs; the milliseconds it took, -1 on time out.
double RunUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return -1;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// 64 cameras C1 ... C64, each its own source of the same path; views of
// 16 (A: C1-16, B: C17-32, C: C33-48) and the 8x8 of all.
std::string CamerasFile(int port) {
  std::string text;
  for (int n = 1; n <= 64; ++n)
    text += "[[camera]]\nname = \"C" + std::to_string(n) +
            "\"\nurl = \"rtsp://127.0.0.1:" + std::to_string(port) + "/sub\"\n\n";
  auto view = [&](const char* name, const char* layout, int from, int count) {
    text += std::string("[[view]]\nname = \"") + name + "\"\nlayout = \"" + layout + "\"\ncells = [";
    for (int n = from; n < from + count; ++n) text += (n > from ? ", \"C" : "\"C") + std::to_string(n) + "\"";
    text += "]\n\n";
  };
  view("A", "4x4", 1, 16);
  view("B", "4x4", 17, 16);
  view("C", "4x4", 33, 16);
  view("All", "8x8", 1, 64);
  return text;
}

// Pictures shown per cell.
struct Counts {
  std::vector<uint64_t> shown;
};

Counts Read(const TWallWindow& w) {
  Counts r;
  for (int n = 1; n <= w.CellCount(); ++n)
    r.shown.push_back(static_cast<uint64_t>(w.Cell(n)->PicturesShown()));
  return r;
}

struct Phase {
  int live = 0, cells = 0;
  uint64_t sentPerStream = 0, decoded = 0, shown = 0, lost = 0, lostMax = 0, skipped = 0;
  double cpuPerShown = 0, cpuCores = 0;
  long rssKb = 0;
};

Phase Measure(npktest::RtspTestServer& server, TWallFeeds& feeds, TWallWindow& w, const Options& o) {
  Run(o.warmup);
  auto streamCounts = [&] {
    std::vector<std::pair<uint64_t, uint64_t>> c;  // decoded, dropped per feed
    for (const TCameraFeed* f : feeds.Feeds()) {
      const npk::TSourceStats s = f->Stats();
      c.emplace_back(s.framesDecoded, s.framesDropped);
    }
    return c;
  };
  const long sent0 = server.FramesSent("/sub");
  const Counts a = Read(w);
  const auto fa = streamCounts();
  const double cpu0 = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  Run(o.seconds);
  server.Command("stall");
  const double cpu1 = CpuSeconds();
  const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
  // Silence, so that every frame sent has arrived when the counts are read.
  Run(0.5);
  const Counts b = Read(w);
  const auto fb = streamCounts();
  const long sent1 = server.FramesSent("/sub");
  Phase r;
  r.cells = w.CellCount();
  r.rssKb = StatusKb("VmRSS:");
  r.sentPerStream = static_cast<uint64_t>(std::max(0L, sent1 - sent0));
  for (size_t i = 0; i < b.shown.size(); ++i) {
    r.shown += b.shown[i] - a.shown[i];
    r.live += b.shown[i] > a.shown[i];
  }
  for (size_t i = 0; i < fb.size() && i < fa.size(); ++i) {
    const uint64_t got = fb[i].first - fa[i].first;
    r.decoded += got;
    r.skipped += fb[i].second - fa[i].second;
    const uint64_t lost = r.sentPerStream > got ? r.sentPerStream - got : 0;
    r.lost += lost;
    r.lostMax = std::max(r.lostMax, lost);
  }
  r.cpuPerShown = r.shown ? (cpu1 - cpu0) / static_cast<double>(r.shown) : 0;
  r.cpuCores = (cpu1 - cpu0) / elapsed;
  server.Command("resume");
  return r;
}

void Report(const char* name, const Phase& r) {
  auto n = [](uint64_t v) { return static_cast<unsigned long long>(v); };
  std::printf("\n%s\n", name);
  std::printf("  cells live                       %d of %d\n", r.live, r.cells);
  std::printf("  pictures decoded / shown         %llu / %llu (%llu sent per stream in the window)\n",
              n(r.decoded), n(r.shown), n(r.sentPerStream));
  std::printf("  frames lost                      %llu in all, at most %llu on one stream\n", n(r.lost),
              n(r.lostMax));
  std::printf("  skipped by the window            %llu (replaced in the slot before shown)\n", n(r.skipped));
  std::printf("  CPU per picture shown            %.3f ms (the whole process; %.2f cores)\n",
              r.cpuPerShown * 1e3, r.cpuCores);
  std::printf("  RSS                              %.1f MB\n", static_cast<double>(r.rssKb) / 1024.0);
}

// Over how many milliseconds the server's sessions now playing on `path`
// began (from the frame each began at), at 25 fps.
double PlaySpreadMs(npktest::RtspTestServer& server, const std::string& path) {
  const std::string answer = server.Command("stats");
  const size_t at = answer.find('{');
  if (at == std::string::npos) return -1;
  const QJsonObject stats = QJsonDocument::fromJson(QByteArray::fromStdString(answer.substr(at))).object();
  double least = 1e18, most = -1;
  for (const QJsonValue& v : stats["plays"].toArray()) {
    const QJsonObject p = v.toObject();
    if (p["path"].toString().toStdString() != path || !p["playing"].toBool()) continue;
    least = std::min(least, p["frames"].toDouble());
    most = std::max(most, p["frames"].toDouble());
  }
  return most < 0 ? -1 : (most - least) * 40.0;
}

// The milliseconds on `t` at which each cell of the window showed its first
// picture, waiting at most timeoutMs (-1: none came).
std::vector<double> FirstPictures(const TWallWindow& w, const QElapsedTimer& t, int timeoutMs) {
  std::vector<double> first(static_cast<size_t>(w.CellCount()), -1);
  RunUntil(
      [&] {
        bool all = true;
        for (int n = 1; n <= w.CellCount(); ++n) {
          double& f = first[static_cast<size_t>(n - 1)];
          if (f < 0 && w.Cell(n)->PicturesShown() > 0) f = static_cast<double>(t.nsecsElapsed()) / 1e6;
          all = all && f >= 0;
        }
        return all;
      },
      timeoutMs);
  return first;
}

// The milliseconds from a switch to each cell's first picture.
std::vector<double> Switch(TWall& wall, TWallFeeds& feeds, const std::string& view, bool ahead) {
  TWallWindow* w = wall.Window(1);
  if (ahead) {
    std::vector<const npk::TCamera*> cameras;
    for (const std::string& name : wall.Config().FindView(view)->Cells)
      if (const npk::TCamera* c = wall.Config().FindCamera(name)) cameras.push_back(c);
    feeds.Prestart(cameras);
    Run(1.0);  // the tour's lead
  }
  QElapsedTimer t;
  t.start();
  std::string error;
  wall.ShowView(view, 1, &error);
  if (ahead) feeds.Prestart({});  // as the tour does once the step is shown
  const std::vector<double> first = FirstPictures(*w, t, 10000);
  Run(1.5);  // the old view's sources go before the next switch
  return first;
}

void ReportSwitches(const char* name, const std::vector<double>& all) {
  const long missing = std::count(all.begin(), all.end(), -1.0);
  std::vector<double> got;
  for (double v : all)
    if (v >= 0) got.push_back(v);
  std::printf("  %-32s median %.1f ms, 95th %.1f ms, max %.1f ms (%zu cells, %ld without a picture)\n", name,
              Percentile(got, 0.5), Percentile(got, 0.95),
              got.empty() ? 0.0 : *std::max_element(got.begin(), got.end()), all.size(), missing);
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir dir;
  // One screen of 1920x1080, as a control room's monitor.
  const std::string screens = dir.filePath("screens.json").toStdString();
  std::ofstream(screens) << R"({"screens": [{"name": "Wall", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                            R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(screens));
  qputenv("NPKALTO_CONFIG_DIR", dir.filePath("config").toUtf8());
  QApplication app(argc, argv);
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const int v = std::atoi(argv[i + 1]);
    if (a == "--seconds")
      o.seconds = std::clamp(v, 1, 600);
    else if (a == "--warmup")
      o.warmup = std::clamp(v, 1, 60);
    else if (a == "--switches")
      o.switches = std::clamp(v, 1, 100);
    else
      return std::fprintf(stderr, "bench_wall: unknown option %s\n", a.c_str()), 2;
  }

  npktest::RtspTestServer server(
      {"--paths", "sub", "--seconds", "8", "--sub-size", "640x360", "--fps", "25"});
  if (!server.ok()) {
    std::fprintf(stderr, "bench_wall: the RTSP server did not start: %s\n", server.Log().c_str());
    return 1;
  }
  const std::string cameras = dir.filePath("cameras.toml").toStdString();
  std::ofstream(cameras) << CamerasFile(server.port());
  const std::string state = dir.filePath("wall.toml").toStdString();
  std::printf("bench_wall: 640x360 H.264 at 25 fps, %d s a phase after %d s, one window of 1920x1080\n",
              o.seconds, o.warmup);

  {
    auto feeds = std::make_unique<TWallFeeds>();
    auto wall = std::make_unique<TWall>(cameras, state, feeds.get());
    wall->Load();
    wall->OpenViews({"A"}, 1);
    TWallWindow* w = wall->Window(1);
    w->showFullScreen();
    const Phase sixteen = Measure(server, *feeds, *w, o);
    Report("16 cells (4x4), 16 cameras", sixteen);
    std::string error;
    wall->ShowView("All", 1, &error);
    const Phase all = Measure(server, *feeds, *w, o);
    Report("64 cells (8x8), 64 cameras", all);
    std::printf("\n  CPU per picture shown, 64 / 16    %.2f (target <= 1.1)\n",
                sixteen.cpuPerShown > 0 ? all.cpuPerShown / sixteen.cpuPerShown : 0);

    std::printf("\nswitching between two 16-cell views of other cameras (first picture in each cell)\n");
    wall->ShowView("A", 1, &error);
    Run(2.0);
    std::vector<double> ahead, cold;
    for (int i = 0; i < o.switches; ++i) {
      const std::vector<double> a = Switch(*wall, *feeds, i % 2 ? "A" : "B", true);
      ahead.insert(ahead.end(), a.begin(), a.end());
    }
    for (int i = 0; i < o.switches; ++i) {
      const std::vector<double> c = Switch(*wall, *feeds, i % 2 ? "A" : "C", false);
      cold.insert(cold.end(), c.begin(), c.end());
    }
    ReportSwitches("started a second ahead", ahead);
    ReportSwitches("not started ahead", cold);
    // Keeps the 8x8 view as the one to restore.
    wall->ShowView("All", 1, &error);
    wall.reset();
    feeds.reset();
    npk::DrainReaper();
  }

  std::printf("\nstartup: the 8x8 view of 64 cameras restored, to the first picture in every cell\n");
  std::vector<double> starts;
  for (int i = 0; i < 3; ++i) {
    Run(1.0);
    QElapsedTimer t;
    t.start();
    auto feeds = std::make_unique<TWallFeeds>();
    auto wall = std::make_unique<TWall>(cameras, state, feeds.get());
    wall->Load();
    wall->Restore();
    TWallWindow* w = wall->Window(1);
    if (!w) return std::fprintf(stderr, "bench_wall: no window was restored\n"), 1;
    const std::vector<double> first = FirstPictures(*w, t, 20000);
    const bool every = std::count(first.begin(), first.end(), -1.0) == 0;
    const double total = every ? *std::max_element(first.begin(), first.end()) : -1;
    const double spread = PlaySpreadMs(server, "/sub");
    std::printf(
        "  run %d                            %s (%d cells; the first cell's picture at %.0f ms, the "
        "median's %.0f ms; the server's PLAYs spread over %.0f ms)\n",
        i + 1,
        total < 0 ? "not every cell in 20 s" : (std::to_string(static_cast<int>(total)) + " ms").c_str(),
        w->CellCount(), first.empty() ? 0.0 : *std::min_element(first.begin(), first.end()),
        Percentile(first, 0.5), spread);
    if (total >= 0) starts.push_back(total);
    wall.reset();
    feeds.reset();
    npk::DrainReaper();
  }
  std::printf("  median                           %.0f ms (target <= 1500)\n", Percentile(starts, 0.5));
  std::printf("  peak RSS of the run              %.1f MB (target <= 400)\n",
              static_cast<double>(StatusKb("VmHWM:")) / 1024.0);
  return 0;
}
