// End to end: the viewer (offscreen, in this process, on the Qt event loop as
// the host runs it) against the camera server in flood mode, 16 cameras at
// 704x576 in a 4x4 grid. Reports CPU microseconds and frames per second of
// the viewer, and in the same run the bare libjpeg-turbo decode of the same
// frames with the same settings.
//
//   bench_live [frames [width height]]
//     frames: measured frames after 200 warm-up (default 3000)
//     width, height: the page's size parameters (default 704 596, the size of
//     the viewer on a typical page; 1408 1171 shows each camera at half size)
#include "ReferenceDecoder.h"
#include "control/NPKaltoImpl.h"
#include "pipeline/FrameScanner.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace {

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}
double UserSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return Seconds(ru.ru_utime);
}
double SystemSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return Seconds(ru.ru_stime);
}
double CpuSeconds() {
  return UserSeconds() + SystemSeconds();
}

double WallSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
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
  size_t frames = 0;
  double Micros() const { return frames ? cpuSeconds * 1e6 / static_cast<double>(frames) : 0; }
};

// Decodes the frames over and over until `stop` (or `rounds` passes), on the
// calling thread, and reports that thread's CPU time.
BareRun BareDecode(const std::vector<std::vector<uint8_t>>& frames, int rounds,
                   const std::atomic<bool>* stop) {
  npktest::ReferenceDecoder decoder;
  timespec a{}, b{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
  size_t n = 0;
  for (int r = 0; r < rounds && !(stop && stop->load()); ++r)
    for (const auto& f : frames) {
      decoder.Decode(f.data(), f.size());
      ++n;
    }
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
  return {static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9, n};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int measured = argc > 1 ? std::max(100, std::atoi(argv[1])) : 3000;
  const int width = argc > 3 ? std::clamp(std::atoi(argv[2]), 64, 4096) : 704;
  const int height = argc > 3 ? std::clamp(std::atoi(argv[3]), 64, 4096) : 596;
  const int warmup = 200;
  const std::string path = "/display_pic.cgi?res=HI&seq=FFFF";

  QProcess server;
  const int port = StartServer(server, {"--flood", "--pregen"});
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
  control->setGeometry(0, 0, width, height);
  window.resize(width, height);
  auto bag = std::make_shared<npk::TPropertyBag>();
  bag->Write("URL", "http://127.0.0.1:" + std::to_string(port) + path);
  bag->Write("width", std::to_string(width));
  bag->Write("height", std::to_string(height));
  // With the rate line off the frame counter is never reset: it counts every frame.
  control->Load(bag, std::make_shared<npk::TErrorLog>());
  window.show();

  auto runUntil = [&](int frameCount) {
    QDeadlineTimer deadline(120000);
    // Sleeps in the event loop between events, as the host's exec() does; a
    // polling loop here would be measured as the viewer's CPU.
    while (control->StatFrames < frameCount && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return control->StatFrames >= frameCount;
  };
  if (!runUntil(warmup)) {
    std::fprintf(stderr, "bench_live: the viewer showed only %d frames\n", control->StatFrames);
    return 1;
  }
  // The bare decode runs on a thread of its own during the measured window, so
  // both see the same machine (the server flooding, caches shared). The
  // viewer's CPU is the process's less that thread's.
  std::atomic<bool> stop{false};
  BareRun concurrent;
  const int startFrames = control->StatFrames;
  const double cpu0 = CpuSeconds(), sys0 = SystemSeconds(), wall0 = WallSeconds();
  std::thread bare([&] { concurrent = BareDecode(frames, 1 << 30, &stop); });
  const bool done = runUntil(startFrames + measured);
  stop = true;
  bare.join();
  const double cpu = CpuSeconds() - cpu0 - concurrent.cpuSeconds, sys = SystemSeconds() - sys0,
               wall = WallSeconds() - wall0;
  const int got = control->StatFrames - startFrames;
  server.terminate();
  server.waitForFinished(3000);
  if (!done) std::fprintf(stderr, "bench_live: stopped early after %d frames\n", got);

  const double viewerUs = cpu * 1e6 / got;
  const double bareUs = concurrent.Micros();
  // And on a quiet machine, the median of several batches.
  std::vector<double> batches;
  for (int i = 0; i < 7; ++i)
    batches.push_back(
        BareDecode(frames, std::max(1, 500 / static_cast<int>(frames.size())), nullptr).Micros());
  std::sort(batches.begin(), batches.end());
  const double quietUs = batches[batches.size() / 2];
  std::printf("frames                         %d (16 cameras, 704x576, 4x4 grid of %dx%d)\n", got,
              control->CellWidth[4], control->CellHeight[4]);
  std::printf("viewer CPU per frame           %.1f us\n", viewerUs);
  std::printf("  of which in the kernel        %.1f us\n", sys * 1e6 / got);
  std::printf("viewer frames per second       %.1f\n", got / wall);
  std::printf("viewer CPU share of one core   %.0f %%\n", 100.0 * cpu / wall);
  std::printf("bare libjpeg-turbo decode      %.1f us per frame (alongside, %zu frames)\n", bareUs,
              concurrent.frames);
  std::printf("  on a quiet machine            %.1f us per frame\n", quietUs);
  std::printf("ratio viewer / bare decode     %.3f (goal <= 1.25)\n", viewerUs / bareUs);
  std::printf("frames per second on one core  %.1f (goal >= 400)\n", 1e6 / viewerUs);
  return done ? 0 : 1;
}
