// End to end: the viewer (in this process, on the Qt event loop as the host
// runs it) against the camera server in flood mode, 704x576 frames, 16
// cameras in a 4x4 grid or one camera. In one run it reports the viewer's CPU
// per frame, the bare libjpeg-turbo decode of the same frames with the same
// settings decoded alongside on another thread, their ratio, page faults per
// frame, frames lost, and, once the server has gone silent with the
// connection open, the viewer's wakeups per second and CPU share.
//
//   bench_live [--cameras 16|1] [--frames N] [--size W H] [--decodescale full|fit]
//              [--window offscreen|xvfb] [--idle SECONDS]
//     --frames: measured frames after 200 warm-up (default 3000)
//     --size: the page's size parameters (default 704 596: 16 cells of 176x144)
//     --window xvfb: a real window on an X server of its own (Xvfb), whose CPU
//       is reported beside the viewer's; offscreen (the default) paints into memory
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "ReferenceDecoder.h"
#include "control/NPKaltoImpl.h"
#include "pipeline/FrameScanner.h"

namespace {

struct Usage {
  double cpu = 0;  // user + system seconds
  double sys = 0;
  long faults = 0;  // minor + major
};
double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}
Usage UsageOf(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return {Seconds(ru.ru_utime) + Seconds(ru.ru_stime), Seconds(ru.ru_stime), ru.ru_minflt + ru.ru_majflt};
}

double WallSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Context switches of every thread of this process: each is a sleep and a wakeup.
long ContextSwitches() {
  long total = 0;
  for (const QString& task :
       QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile f(QStringLiteral("/proc/self/task/%1/status").arg(task));
    if (!f.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : f.readAll().split('\n'))
      if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
        total += line.mid(line.indexOf(':') + 1).trimmed().toLong();
  }
  return total;
}

// CPU seconds of another process, from /proc.
double ProcessCpu(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (pid <= 0 || !f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray stat = f.readAll();
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  return (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int StartServer(QProcess& server, const QStringList& extra) {
  server.start(QStringLiteral(NPK_CAMSERVER_PATH), QStringList{"--port", "0"} + extra);
  if (!server.waitForStarted(10000)) return 0;
  QByteArray out;
  QDeadlineTimer deadline(20000);
  while (!deadline.hasExpired()) {
    server.waitForReadyRead(100);
    out += server.readAllStandardOutput();
    const int at = out.indexOf("127.0.0.1:");
    const int end = at < 0 ? -1 : out.indexOf('/', at);
    if (end > 0) return out.mid(at + 10, end - at - 10).toInt();
  }
  return 0;
}

// Frames as the server sends them, cut out the way the viewer cuts them.
std::vector<std::vector<uint8_t>> CaptureFrames(int port, const std::string& path, size_t count) {
  QTcpSocket s;
  s.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
  s.waitForConnected(5000);
  const std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  s.write(req.data(), static_cast<qint64>(req.size()));
  std::vector<uint8_t> buf;
  std::vector<std::vector<uint8_t>> frames;
  QDeadlineTimer deadline(30000);
  while (frames.size() < count && !deadline.hasExpired()) {
    if (!s.waitForReadyRead(1000)) continue;
    const QByteArray got = s.readAll();
    buf.insert(buf.end(), got.begin(), got.end());
    size_t start = 0;
    while (auto f = npk::FindFrame(buf, start)) {
      if (f->soi)
        frames.emplace_back(buf.begin() + static_cast<long>(*f->soi),
                            buf.begin() + static_cast<long>(f->end) + 1);
      start = f->end;
    }
    if (start > 0) buf.erase(buf.begin(), buf.begin() + static_cast<long>(start) + 1);
  }
  return frames;
}

struct BareRun {
  double cpuSeconds = 0;
  long faults = 0;
  size_t frames = 0;
  double Micros() const { return frames ? cpuSeconds * 1e6 / static_cast<double>(frames) : 0; }
};

// Decodes the frames over and over until `stop` (or `rounds` passes), on the
// calling thread, and reports that thread's CPU time and page faults.
BareRun BareDecode(const std::vector<std::vector<uint8_t>>& frames, int rounds,
                   const std::atomic<bool>* stop) {
  npktest::ReferenceDecoder decoder;
  const Usage a = UsageOf(RUSAGE_THREAD);
  size_t n = 0;
  for (int r = 0; r < rounds && !(stop && stop->load()); ++r)
    for (const auto& f : frames) {
      decoder.Decode(f.data(), f.size());
      ++n;
    }
  const Usage b = UsageOf(RUSAGE_THREAD);
  return {b.cpu - a.cpu, b.faults - a.faults, n};
}

// An X server of our own for the real-window mode, on the first free display.
bool StartXvfb(QProcess& xvfb) {
  for (int n = 90; n < 120; ++n) {
    if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
        QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
      continue;
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral(":%1").arg(n), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    if (!xvfb.waitForStarted(5000)) return false;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
      QThread::msleep(20);
    if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) return false;
    qputenv("DISPLAY", QStringLiteral(":%1").arg(n).toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
  }
  return false;
}

struct Args {
  int cameras = 16;
  int measured = 3000;
  int width = 704, height = 596;
  std::string decodeScale = "full";
  bool xvfb = false;
  double idleSeconds = 3;
};

Args Parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--cameras")
      a.cameras = std::atoi(next().c_str()) == 1 ? 1 : 16;
    else if (arg == "--frames")
      a.measured = std::max(100, std::atoi(next().c_str()));
    else if (arg == "--size") {
      a.width = std::clamp(std::atoi(next().c_str()), 64, 4096);
      a.height = std::clamp(std::atoi(next().c_str()), 64, 4096);
    } else if (arg == "--decodescale")
      a.decodeScale = next();
    else if (arg == "--window")
      a.xvfb = next() == "xvfb";
    else if (arg == "--idle")
      a.idleSeconds = std::clamp(std::atof(next().c_str()), 0.5, 60.0);
    else {
      std::fprintf(stderr,
                   "usage: bench_live [--cameras 16|1] [--frames N] [--size W H] [--decodescale full|fit]\n"
                   "                  [--window offscreen|xvfb] [--idle SECONDS]\n");
      std::exit(2);
    }
  }
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const Args args = Parse(argc, argv);
  QProcess xvfb;
  if (args.xvfb) {
    if (!StartXvfb(xvfb)) {
      std::fprintf(stderr, "bench_live: Xvfb did not start (apt-get install xvfb)\n");
      return 1;
    }
  } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  const int warmup = 200;
  const std::string path =
      args.cameras == 16 ? "/display_pic.cgi?res=HI&seq=FFFF" : "/display_pic.cgi?cam=1&res=HI";

  // Enough frames for the warm-up and the measurement, then silence on an
  // open connection: the idle part. A frame lost on the way shows as a count
  // that never reaches the target, or as a second connection.
  const int sent = warmup + args.measured + 50;
  QProcess server;
  const int port = StartServer(server, {"--flood", "--pregen", "--stall-after", QString::number(sent)});
  if (port <= 0) {
    std::fprintf(stderr, "bench_live: the camera server did not start\n");
    return 1;
  }
  const auto frames = CaptureFrames(port, path, 64);
  if (frames.size() < 16) {
    std::fprintf(stderr, "bench_live: captured only %zu frames\n", frames.size());
    return 1;
  }

  QWidget window;
  auto* control = new npk::TNPKaltoPlugin(&window);
  control->Initialize();
  control->setGeometry(0, 0, args.width, args.height);
  window.resize(args.width, args.height);
  auto bag = std::make_shared<npk::TPropertyBag>();
  bag->Write("URL", "http://127.0.0.1:" + std::to_string(port) + path);
  bag->Write("width", std::to_string(args.width));
  bag->Write("height", std::to_string(args.height));
  bag->Write("decodescale", args.decodeScale);
  // With the rate line off the frame counter is never reset: it counts every frame.
  control->Load(bag, std::make_shared<npk::TErrorLog>());
  window.show();

  auto runUntil = [&](int frameCount, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // Sleeps in the event loop between events, as the host's exec() does; a
    // polling loop here would be measured as the viewer's CPU.
    QTimer tick;
    tick.start(100);  // only to look at the deadline
    while (control->Statistics.StatFrames < frameCount && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return control->Statistics.StatFrames >= frameCount;
  };
  if (!runUntil(warmup, 60000)) {
    std::fprintf(stderr, "bench_live: the viewer showed only %d frames\n", control->Statistics.StatFrames);
    return 1;
  }
  const int64_t firstStart = control->Statistics.StartTick;
  // The bare decode runs on a thread of its own during the measured window, so
  // both see the same machine (the server flooding, caches shared). The
  // viewer's CPU and page faults are the process's less that thread's.
  std::atomic<bool> stop{false};
  BareRun concurrent;
  const int startFrames = control->Statistics.StatFrames;
  const Usage u0 = UsageOf(RUSAGE_SELF);
  const double wall0 = WallSeconds(), x0 = ProcessCpu(xvfb.processId());
  std::thread bare([&] { concurrent = BareDecode(frames, 1 << 30, &stop); });
  const bool done = runUntil(startFrames + args.measured, 120000);
  stop = true;
  bare.join();
  const Usage u1 = UsageOf(RUSAGE_SELF);
  const double wall = WallSeconds() - wall0, xcpu = ProcessCpu(xvfb.processId()) - x0;
  const double cpu = u1.cpu - u0.cpu - concurrent.cpuSeconds, sys = u1.sys - u0.sys;
  const long faults = u1.faults - u0.faults - concurrent.faults;
  const int got = control->Statistics.StatFrames - startFrames;
  const bool restarted = control->Statistics.StartTick != firstStart;

  // The rest of the frames, then silence with the connection open.
  runUntil(sent, 20000);
  const int framesAtEnd = control->Statistics.StatFrames;
  {
    QDeadlineTimer settle(1000);
    while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  const long switches0 = ContextSwitches();
  const Usage i0 = UsageOf(RUSAGE_SELF);
  const double idle0 = WallSeconds();
  {
    bool over = false;
    QTimer::singleShot(static_cast<int>(args.idleSeconds * 1000), [&] { over = true; });
    while (!over) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  const double idleWall = WallSeconds() - idle0;
  const double idleCpu = UsageOf(RUSAGE_SELF).cpu - i0.cpu;
  const long idleSwitches = ContextSwitches() - switches0;
  server.terminate();
  server.waitForFinished(3000);
  if (!done) std::fprintf(stderr, "bench_live: stopped early after %d frames\n", got);

  // And on a quiet machine, the median of several batches.
  std::vector<double> batches;
  for (int i = 0; i < 7; ++i)
    batches.push_back(
        BareDecode(frames, std::max(1, 500 / static_cast<int>(frames.size())), nullptr).Micros());
  std::sort(batches.begin(), batches.end());
  const double quietUs = batches[batches.size() / 2];

  const double viewerUs = cpu * 1e6 / got;
  const double bareUs = concurrent.Micros();
  std::printf("mode                           %s, %d camera%s, page %dx%d, panels %dx%d, decodescale %s\n",
              args.xvfb ? "real window on Xvfb" : "offscreen", args.cameras, args.cameras == 1 ? "" : "s",
              args.width, args.height, control->Image[1]->width(), control->Image[1]->height(),
              args.decodeScale.c_str());
  std::printf("frames measured                %d\n", got);
  std::printf("viewer CPU per frame           %.1f us\n", viewerUs);
  std::printf("  of which in the kernel        %.1f us\n", sys * 1e6 / got);
  if (args.xvfb) std::printf("X server CPU per frame         %.1f us\n", xcpu * 1e6 / got);
  std::printf("viewer frames per second       %.1f\n", got / wall);
  std::printf("viewer CPU share of one core   %.0f %%\n", 100.0 * cpu / wall);
  std::printf("bare libjpeg-turbo decode      %.1f us per frame (alongside, %zu frames)\n", bareUs,
              concurrent.frames);
  std::printf("  on a quiet machine            %.1f us per frame\n", quietUs);
  std::printf("ratio viewer / bare decode     %.3f\n", viewerUs / bareUs);
  std::printf("page faults per frame          %.2f (bare decode: %.2f)\n", static_cast<double>(faults) / got,
              concurrent.frames
                  ? static_cast<double>(concurrent.faults) / static_cast<double>(concurrent.frames)
                  : 0.0);
  std::printf("frames sent / cut              %d / %d (%s)\n", sent, framesAtEnd,
              framesAtEnd == sent && !restarted ? "none lost, one connection"
              : restarted                       ? "the stream was restarted"
                                                : "frames lost");
  std::printf("idle: wakeups per second       %.1f\n", static_cast<double>(idleSwitches) / idleWall);
  std::printf("idle: CPU share of one core    %.2f %%\n", 100.0 * idleCpu / idleWall);
  if (xvfb.state() != QProcess::NotRunning) {
    xvfb.terminate();
    xvfb.waitForFinished(3000);
  }
  return done ? 0 : 1;
}
