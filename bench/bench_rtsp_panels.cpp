// RTSP cameras through whole controls, as the viewer shows them: 16 sub-streams
// in a 4x4 grid of one control, then one main stream shown alone, against the
// tests' RTSP server on loopback. For each it reports the process's CPU per
// picture shown (the sources' threads, the hand-over, the paint) beside a bare
// libavcodec decode and conversion of the same clip paced like the streams
// (same run), frames lost (sent in the window against decoded) and pictures the
// window skipped, the delay from a picture's last packet to its paint (median,
// 95th percentile), and the RSS. Then the time to restart and to close a
// control whose 16 cameras never answer.
//
//   bench_rtsp_panels [--seconds 20] [--warmup 4] [--sub-size 640x360]
//                     [--main-size 1920x1080] [--area 704x576]
//
// Other work on the machine moves the absolute figures: compare the ratios of
// one run.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "RtspBench.h"
#include "RtspTestServer.h"
#include "control/NPKaltoImpl.h"

namespace {

using npk::TNPKaltoPlugin;
using npkbench::CpuSeconds;
using npkbench::Percentile;
using npkbench::StatusKb;

struct Options {
  int seconds = 20;
  int warmup = 4;
  QSize subSize{640, 360};
  QSize mainSize{1920, 1080};
  // Space for the panels alone; the host and the control are both made 22 taller than this.
  QSize area{704, 576};
};

using Params = std::vector<std::pair<std::string, std::string>>;

// The event loop for `seconds`: the benchmark's pacing, not a test's synchronisation.
void Run(double seconds) {
  // A nested event loop rather than a sleep, because widgets paint on this thread and would show
  // nothing while it slept. The timer can only fire once exec runs, so its quit cannot come too
  // early.
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

// A control as the host makes one: loaded from its parameters, then shown.
TNPKaltoPlugin* MakeControl(QWidget& host, const Options& o, Params params) {
  // The host is the Qt parent, yet main deletes each control itself before making the next;
  // deleting a child also takes it off its parent, so it is not freed twice.
  auto* c = new TNPKaltoPlugin(&host);
  c->Initialize();
  params.emplace_back("width", std::to_string(o.area.width()));
  params.emplace_back("height", std::to_string(o.area.height() + 22));
  params.emplace_back("stats", "true");
  auto bag = std::make_shared<npk::TPropertyBag>();
  for (const auto& [k, v] : params) bag->Write(k, v);
  c->setGeometry(0, 0, o.area.width(), o.area.height() + 22);
  c->Load(bag, std::make_shared<npk::TErrorLog>());
  c->show();
  host.show();
  return c;
}

// Running totals at one moment, with index 0 for panel 1. Only the difference between two readings
// means anything for a window.
struct Counts {
  std::vector<uint64_t> decoded, shown, skipped;
};

Counts Read(const TNPKaltoPlugin& c, int panels) {
  Counts r;
  for (int n = 1; n <= panels; ++n) {
    const npk::TPanelSource& p = c.Sources->Panel(n);
    // A panel with no source still gets an entry, as zero, so the three vectors keep the same
    // length and Measure can index them together.
    r.decoded.push_back(p.Source ? p.Source->Stats().framesDecoded : 0);
    r.shown.push_back(p.FramesShown);
    r.skipped.push_back(p.Source ? p.Source->Stats().framesDropped : 0);
  }
  return r;
}

struct Phase {
  int live = 0;
  uint64_t sentPerStream = 0, decoded = 0, shown = 0, lost = 0, lostMax = 0, skipped = 0;
  double cpuPerShown = 0, delayMedian = 0, delay95 = 0;
  long rssKb = 0;
};

// Takes totals before and after the window and returns their differences. The control must already
// be loaded and shown, and it must stay alive until this returns, since the delays are read from
// its panels at the end.
Phase Measure(npktest::RtspTestServer& server, TNPKaltoPlugin& c, const std::string& path, int panels,
              const Options& o) {
  Run(o.warmup);
  const long sent0 = server.FramesSent(path);
  const Counts a = Read(c, panels);
  const double cpu0 = CpuSeconds();
  Run(o.seconds);
  // Silence, so that every frame sent has arrived when the counts are read.
  server.Command("stall");
  // Read before the drain below, so the idle half second is not charged to the pictures. The drain
  // runs the event loop instead of sleeping, so the last pictures can still be painted and
  // counted.
  const double cpu1 = CpuSeconds();
  Run(0.5);
  const Counts b = Read(c, panels);
  const long sent1 = server.FramesSent(path);
  Phase r;
  r.rssKb = StatusKb("VmRSS:");
  // Clamped while still signed: a negative difference cast to unsigned would become a huge count.
  r.sentPerStream = static_cast<uint64_t>(std::max(0L, sent1 - sent0));
  std::vector<double> delays;
  for (int i = 0; i < panels; ++i) {
    const uint64_t got = b.decoded[i] - a.decoded[i];
    r.decoded += got;
    r.shown += b.shown[i] - a.shown[i];
    r.skipped += b.skipped[i] - a.skipped[i];
    // Frames already on their way at the first reading are decoded inside the window but were sent
    // before it, so got can exceed the sent count. With 500 sent and 501 decoded this gives 0,
    // where a plain unsigned subtraction would wrap.
    const uint64_t lost = r.sentPerStream > got ? r.sentPerStream - got : 0;
    r.lost += lost;
    r.lostMax = std::max(r.lostMax, lost);
    // Live means that something was shown in the window; a panel that decodes without showing does
    // not count.
    r.live += b.shown[i] > a.shown[i];
    const npk::TPanelSource& p = c.Sources->Panel(i + 1);
    // DelayCount can pass the size of the sample store, so the smaller of the two bounds the read.
    // Samples of all panels go into one list, which makes the percentiles those of all pictures,
    // not averages over panels.
    const size_t n = std::min(p.DelayCount, npk::TPanelSource::kDelaySamples);
    for (size_t k = 0; k < n; ++k) delays.push_back(p.DelayMs[k]);
  }
  // For example, 16 streams at 25 fps over 20 s show 8000 pictures, so 8 s of CPU comes to 1 ms
  // each. With nothing shown the result is 0 instead of a division by zero.
  r.cpuPerShown = r.shown ? (cpu1 - cpu0) / static_cast<double>(r.shown) : 0;
  r.delayMedian = Percentile(delays, 0.5);
  r.delay95 = Percentile(delays, 0.95);
  // The server is shared by the phases, so the stall has to be lifted before the next control
  // plays from it.
  server.Command("resume");
  return r;
}

// paced and flat are seconds per picture, like cpuPerShown, and are printed as milliseconds. A
// baseline of 0 prints a ratio of 0.
void Report(const char* name, const Phase& r, int streams, double paced, double flat) {
  auto n = [](uint64_t v) { return static_cast<unsigned long long>(v); };
  std::printf("\n%s\n", name);
  std::printf("  panels live                      %d of %d\n", r.live, streams);
  std::printf("  pictures decoded / shown         %llu / %llu (%llu sent per stream in the window)\n",
              n(r.decoded), n(r.shown), n(r.sentPerStream));
  std::printf("  frames lost                      %llu in all, at most %llu on one stream\n", n(r.lost),
              n(r.lostMax));
  std::printf("  skipped by the window            %llu (replaced in the slot before shown)\n", n(r.skipped));
  std::printf("  CPU per picture shown            %.3f ms (the whole viewer process)\n", r.cpuPerShown * 1e3);
  std::printf("  bare decode + convert, paced     %.3f ms   ratio %.2f\n", paced * 1e3,
              paced > 0 ? r.cpuPerShown / paced : 0);
  std::printf("  bare decode + convert, flat out  %.3f ms   ratio %.2f\n", flat * 1e3,
              flat > 0 ? r.cpuPerShown / flat : 0);
  std::printf("  last packet to paint             median %.2f ms, 95th %.2f ms\n", r.delayMedian, r.delay95);
  std::printf("  RSS                              %.1f MB\n", static_cast<double>(r.rssKb) / 1024.0);
}

QSize ParseSize(const char* text) {
  int w = 0, h = 0;
  if (std::sscanf(text, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
    std::fprintf(stderr, "bench_rtsp_panels: bad size %s\n", text);
    std::exit(2);
  }
  return {w, h};
}

std::string SizeText(QSize s) {
  return std::to_string(s.width()) + "x" + std::to_string(s.height());
}

// A loopback port that takes connections into its backlog and never answers:
// a camera that is dead but for its TCP stack.
int SilentPort(int& fd) {
  // Returns 0 on failure. The caller owns fd and must keep it open while the cameras run, as a
  // closed port would refuse them at once instead of staying silent.
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 in the address lets the kernel choose a free one, which getsockname can read back only
  // after bind. A backlog of 64 has room for 16 connections and 16 more after a restart.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 0;
  return ntohs(a.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform when QApplication is constructed, so this has to be set first. An
  // explicit choice or an X display is left alone.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir config;
  qputenv("NPKALTO_CONFIG_DIR", config.path().toUtf8());
  QApplication app(argc, argv);
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    // Options come in pairs, and this test precedes the name check, so an unknown option in last
    // place is also reported as needing a value.
    if (!v) {
      std::fprintf(stderr, "bench_rtsp_panels: %s needs a value\n", a.c_str());
      return 2;
    }
    ++i;
    if (a == "--seconds")
      o.seconds = std::clamp(std::atoi(v), 1, 600);
    else if (a == "--warmup")
      o.warmup = std::clamp(std::atoi(v), 1, 60);
    else if (a == "--sub-size")
      o.subSize = ParseSize(v);
    else if (a == "--main-size")
      o.mainSize = ParseSize(v);
    else if (a == "--area")
      o.area = ParseSize(v);
    else {
      std::fprintf(stderr, "bench_rtsp_panels: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  npktest::RtspTestServer server({"--paths", "sub,main", "--seconds", "8", "--sub-size", SizeText(o.subSize),
                                  "--main-size", SizeText(o.mainSize)});
  if (!server.ok()) {
    std::fprintf(stderr, "bench_rtsp_panels: the RTSP test server did not start:\n%s\n",
                 server.Log().c_str());
    return 1;
  }
  const std::string clips = server.Command("clips");
  // Cuts the path out of the reply by text search: for /sub it finds "/sub":" and takes everything
  // up to the next quote. A path that is not listed gives an empty string.
  auto clipOf = [&](const std::string& path) {
    const std::string key = "\"" + path + "\":\"";
    const size_t at = clips.find(key);
    if (at == std::string::npos) return std::string();
    const size_t from = at + key.size();
    return clips.substr(from, clips.find('"', from) - from);
  };
  std::printf(
      "bench_rtsp_panels: 16 x H.264 %s at 25 fps in a 4x4 grid of %s, then H.264 %s alone; %d s each\n",
      SizeText(o.subSize).c_str(), SizeText(o.area).c_str(), SizeText(o.mainSize).c_str(), o.seconds);
  std::printf("  RSS before the controls  %.1f MB\n", static_cast<double>(StatusKb("VmRSS:")) / 1024.0);

  QWidget host;
  host.resize(o.area.width(), o.area.height() + 22);
  {
    Params p;
    for (int n = 1; n <= 16; ++n) p.emplace_back("camera" + std::to_string(n), server.url("/sub"));
    TNPKaltoPlugin* c = MakeControl(host, o, p);
    // The size the layout really gave panel 1, read while the control exists, so that the bare
    // decodes convert to the same size.
    const QSize cell = c->Image[1]->size();
    const Phase r = Measure(server, *c, "/sub", 16, o);
    // Gone before the bare decodes start, so its work does not overlap with theirs; r holds its
    // own copies of the figures.
    delete c;
    const std::string clip = clipOf("/sub");
    // The paced baseline runs 16 decoders at 25 pictures a second for half the window, 10 s by
    // default. The flat-out one decodes as many pictures as the control did.
    Report("16 sub-streams in a 4x4 grid", r, 16,
           npkbench::BareDecodeSeconds(clip, 0, 1, cell, 16, 25, o.seconds / 2),
           npkbench::BareDecodeSeconds(clip, r.decoded, 1, cell));
    std::printf("  cell                             %s\n", SizeText(cell).c_str());
  }
  {
    TNPKaltoPlugin* c = MakeControl(host, o, {{"camera1", server.url("/main")}});
    const QSize panel = c->Image[1]->size();
    const Phase r = Measure(server, *c, "/main", 1, o);
    delete c;
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1 and
    // holds a 16-core machine to 4.
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    const std::string clip = clipOf("/main");
    Report("one main stream alone", r, 1,
           npkbench::BareDecodeSeconds(clip, 0, threads, panel, 1, 25, o.seconds / 2),
           npkbench::BareDecodeSeconds(clip, r.decoded, threads, panel));
    std::printf("  panel                            %s\n", SizeText(panel).c_str());
  }
  {
    int fd = -1;
    const int port = SilentPort(fd);
    Params p;
    for (int n = 1; n <= 16; ++n)
      p.emplace_back("camera" + std::to_string(n), "rtsp://127.0.0.1:" + std::to_string(port) + "/dead");
    TNPKaltoPlugin* c = MakeControl(host, o, p);
    // Gives the cameras a second to begin connecting, so that the restart meets attempts under
    // way.
    Run(1.0);
    QElapsedTimer t;
    t.start();
    // Times only how long the call holds up this thread, not how long the cameras take to come
    // back.
    c->Sources->RestartAll();
    const qint64 restartMs = t.elapsed();
    Run(1.0);
    t.restart();
    // The silent port is closed only after this, so the cameras are still unanswered while the
    // close is timed.
    delete c;
    const qint64 closeMs = t.elapsed();
    ::close(fd);
    std::printf("\n16 cameras that never answer\n");
    std::printf("  restart every camera             %lld ms (target < 1000)\n",
                static_cast<long long>(restartMs));
    std::printf("  close the control                %lld ms (target < 1000)\n",
                static_cast<long long>(closeMs));
  }
  // The high-water mark of the whole process, bare decodes included, so it can lie above the RSS
  // of either phase.
  std::printf("\n  peak RSS                         %.1f MB\n",
              static_cast<double>(StatusKb("VmHWM:")) / 1024.0);
  return 0;
}
