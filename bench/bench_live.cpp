// End to end: the viewer (in this process, on the Qt event loop as the host
// runs it) against the camera server in flood mode, 704x576 frames, 16
// cameras in a 4x4 grid or one camera. In one run it reports the viewer's CPU
// per frame, the bare libjpeg-turbo decode of the same frames with the same
// settings decoded alongside on another thread, their ratio, page faults per
// frame, frames lost, and, once the server has gone silent with the
// connection open, the viewer's wakeups per second and CPU share.
//
//   bench_live [--cameras 16|1] [--frames N] [--size W H] [--decodescale full|fit]
//              [--window offscreen|xvfb] [--idle SECONDS] [--decodethreads N]
//   bench_live --hd [--seconds S] [--fps 25|50] [--decodethreads N]
//     --hd: 16 cameras of 1920x1080 on one connection at 25 and 50 fps each, in
//       a 4x4 grid of 480x270, each with decodethreads 0 (one worker per core)
//       and 1 (none), from a paced sender in this process that skips a frame
//       whose camera's last frame has not left yet (as a recorder would): frames
//       sent, skipped and shown, CPU per frame beside a bare decode of the same
//       frames on as many threads, the window's longest stall (a 20 ms timer's
//       longest gap less 20 ms) and the panels that were live.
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

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <deque>

#include "ReferenceDecoder.h"
#include "control/NPKaltoImpl.h"
#include "pipeline/FrameScanner.h"
#include "pipeline/mwajpeg.h"
#include "platform/Stream.h"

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
  std::string decodeThreads = "0";
  bool decodeThreadsGiven = false;
  int hdFps = 0;  // 0: both
  bool hd = false;
  double hdSeconds = 20;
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
    else if (arg == "--decodethreads") {
      a.decodeThreads = std::to_string(std::clamp(std::atoi(next().c_str()), 0, 64));
      a.decodeThreadsGiven = true;
    } else if (arg == "--fps")
      a.hdFps = std::atoi(next().c_str()) == 50 ? 50 : 25;
    else if (arg == "--hd")
      a.hd = true;
    else if (arg == "--seconds")
      a.hdSeconds = std::clamp(std::atof(next().c_str()), 2.0, 600.0);
    else {
      std::fprintf(stderr,
                   "usage: bench_live [--cameras 16|1] [--frames N] [--size W H] [--decodescale full|fit]\n"
                   "                  [--window offscreen|xvfb] [--idle SECONDS] [--decodethreads N]\n"
                   "       bench_live --hd [--seconds S] [--fps 25|50] [--decodethreads N]\n");
      std::exit(2);
    }
  }
  return a;
}

// ---- The full-HD cases ----

constexpr int kHdCameras = 16;
constexpr int kHdVariants = 2;  // frames per camera, alternated

// A picture with the detail and grain of a camera's: gradients, shapes and
// noise, different per camera and variant.
std::vector<uint8_t> HdFrame(int camera, int variant) {
  QImage img(1920, 1080, QImage::Format_RGB32);
  uint32_t seed = static_cast<uint32_t>(camera * 7919 + variant * 104729);
  for (int y = 0; y < img.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = static_cast<int>(seed >> 28) - 8;
      const double s = std::sin(x * 0.01 * (camera + 1) + variant) * std::cos(y * 0.013 + camera);
      const bool box = ((x / (60 + camera * 8)) + (y / (45 + variant * 10))) % 5 == 0;
      const int base = static_cast<int>(110 + 80 * s) + (box ? 50 : 0);
      row[x] = qRgb(std::clamp(base + grain + camera * 3, 0, 255), std::clamp(base + grain, 0, 255),
                    std::clamp(base + grain - camera * 2, 0, 255));
    }
  }
  npk::TJPEGFileCompressor encoder;
  encoder.Quality = 75;
  encoder.Comment =
      "SITE-ID:Bench\nNAME:Cam " + std::to_string(camera) + "\nNUMBER:" + std::to_string(camera);
  npk::TMemoryStream out;
  encoder.CompressToStream(img, out);
  return std::vector<uint8_t>(out.Bytes().begin(), out.Bytes().end());
}

// A recorder's server-push stream on loopback, paced: every 1/fps s one frame
// of each camera is due. A due frame whose camera still has one waiting to
// be sent is skipped (counted), as a recorder does with a slow client; what
// the viewer does not read stays in the socket (TCP holds the sender back).
class PacedSender {
 public:
  PacedSender(const std::vector<std::vector<uint8_t>>& frames, int fps, double seconds)
      : fps_(fps), ticks_(static_cast<int64_t>(std::llround(fps * seconds))) {
    for (size_t i = 0; i < frames.size(); ++i) {
      std::string part =
          "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(frames[i].size()) +
          "\r\n\r\n";
      part.append(reinterpret_cast<const char*>(frames[i].data()), frames[i].size());
      part += "\r\n";
      parts_.push_back(std::move(part));
    }
  }
  ~PacedSender() { Stop(); }

  // The port on 127.0.0.1; 0 when it cannot listen.
  int Start() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listen_, 1) != 0 || getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return 0;
    thread_ = std::thread([this] { Run(); });
    return ntohs(a.sin_port);
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) close(listen_);
    listen_ = -1;
  }

  std::atomic<int64_t> sent{0}, skipped{0};
  std::atomic<bool> finished{false};
  std::atomic<double> cpuSeconds{0};  // the sender thread's own

 private:
  void Run() {
    const double cpu0 = UsageOf(RUSAGE_THREAD).cpu;
    const int fd = Accept();
    if (fd >= 0) {
      Send(fd);
      finished = true;
      // The connection stays open, silent, until the bench is done.
      while (!stop_) poll(nullptr, 0, 20);
      close(fd);
    }
    cpuSeconds = UsageOf(RUSAGE_THREAD).cpu - cpu0;
    finished = true;
  }

  int Accept() {
    pollfd p{listen_, POLLIN, 0};
    while (!stop_)
      if (poll(&p, 1, 50) > 0) break;
    if (stop_) return -1;
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    // The request's head, then the stream's.
    std::string request;
    char buf[4096];
    while (fd >= 0 && request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    const std::string head =
        "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n";
    if (fd >= 0) (void)!send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
  }

  void Send(int fd) {
    struct Out {
      int camera;
      const std::string* bytes;
      size_t offset;
    };
    std::deque<Out> queue;
    std::array<int, kHdCameras + 1> waiting{};  // queued and not begun, per camera
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::now();
    auto due = [&](int64_t k) { return t0 + std::chrono::nanoseconds(k * 1000000000LL / fps_); };
    int64_t k = 0;
    while (!stop_) {
      const Clock::time_point now = Clock::now();
      for (; k < ticks_ && now >= due(k); ++k)
        for (int c = 1; c <= kHdCameras; ++c) {
          if (waiting[static_cast<size_t>(c)] > 0) {
            ++skipped;
            continue;
          }
          const size_t i = static_cast<size_t>((c - 1) * kHdVariants + k % kHdVariants);
          queue.push_back({c, &parts_[i], 0});
          ++waiting[static_cast<size_t>(c)];
        }
      if (queue.empty()) {
        if (k >= ticks_) return;
        std::this_thread::sleep_until(due(k));
        continue;
      }
      const auto untilTick =
          k < ticks_ ? std::chrono::duration_cast<std::chrono::milliseconds>(due(k) - now).count() : 50;
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, static_cast<int>(std::clamp<int64_t>(untilTick, 0, 50))) <= 0) continue;
      if (p.revents & (POLLERR | POLLHUP)) return;
      Out& out = queue.front();
      const ssize_t n = send(fd, out.bytes->data() + out.offset, out.bytes->size() - out.offset,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) continue;
      if (out.offset == 0) --waiting[static_cast<size_t>(out.camera)];
      out.offset += static_cast<size_t>(n);
      if (out.offset == out.bytes->size()) {
        queue.pop_front();
        ++sent;
      }
    }
  }

  const int fps_;
  const int64_t ticks_;
  std::vector<std::string> parts_;
  int listen_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// CPU per frame of a bare decode of the frames on `threads` threads at once.
double BareDecodeOnThreads(const std::vector<std::vector<uint8_t>>& frames, int threads, int framesEach) {
  std::vector<BareRun> runs(static_cast<size_t>(threads));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      std::vector<std::vector<uint8_t>> mine;
      for (size_t i = 0; i < frames.size(); ++i)
        mine.push_back(frames[(i + static_cast<size_t>(t)) % frames.size()]);
      runs[static_cast<size_t>(t)] =
          BareDecode(mine, std::max(1, framesEach / static_cast<int>(mine.size())), nullptr);
    });
  for (std::thread& t : pool) t.join();
  double cpu = 0;
  size_t n = 0;
  for (const BareRun& r : runs) {
    cpu += r.cpuSeconds;
    n += r.frames;
  }
  return n ? cpu * 1e6 / static_cast<double>(n) : 0;
}

struct HdResult {
  int fps = 0;
  std::string threads;
  int workers = 1;
  int64_t due = 0, sent = 0, skipped = 0, shown = 0;
  int panelsLive = 0;
  double viewerUs = 0, windowUs = 0, bareUs = 0, stallMs = 0, cpuShare = 0, faults = 0;
  bool oneConnection = false;
};

HdResult RunHdCase(const std::vector<std::vector<uint8_t>>& frames, int fps, const std::string& threads,
                   double seconds) {
  HdResult r;
  r.fps = fps;
  r.threads = threads;
  r.workers = threads == "0" ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))
                             : std::max(1, std::atoi(threads.c_str()));
  r.due = static_cast<int64_t>(std::llround(fps * seconds)) * kHdCameras;
  PacedSender sender(frames, fps, seconds);
  const int port = sender.Start();
  if (port <= 0) return r;

  QWidget window;
  auto* control = new npk::TNPKaltoPlugin(&window);
  control->Initialize();
  // 4 x 4 cells of 480 x 270 above the status bar.
  control->setGeometry(0, 0, 1920, 1100);
  window.resize(1920, 1100);
  auto bag = std::make_shared<npk::TPropertyBag>();
  bag->Write("URL", "http://127.0.0.1:" + std::to_string(port) + "/display_pic.cgi?res=HI&seq=FFFF");
  bag->Write("width", "1920");
  bag->Write("height", "1100");
  bag->Write("decodescale", "full");
  bag->Write("buffersize", "16777216");
  bag->Write("decodethreads", threads);
  bag->Write("stalltimeout", "0");
  control->Load(bag, std::make_shared<npk::TErrorLog>());
  window.show();

  // The window's responsiveness: how late a 20 ms timer comes.
  double lastTick = WallSeconds(), longestGap = 0;
  bool measuring = false;
  QTimer stallTimer;
  QObject::connect(&stallTimer, &QTimer::timeout, [&] {
    const double now = WallSeconds();
    if (measuring) longestGap = std::max(longestGap, now - lastTick);
    lastTick = now;
  });
  stallTimer.start(20);
  std::array<int64_t, npk::kSourcePanels + 1> ticks0{};
  const Usage u0 = UsageOf(RUSAGE_SELF), w0 = UsageOf(RUSAGE_THREAD);
  const double wall0 = WallSeconds();
  const int64_t shown0 = control->FramePath.TotalFrames;
  for (int n = 1; n <= npk::kSourcePanels; ++n)
    ticks0[static_cast<size_t>(n)] = control->Layout.Watch[static_cast<size_t>(n)].MarkTick();
  const int64_t start0 = control->Statistics.StartTick;
  measuring = true;
  lastTick = WallSeconds();
  // Sleeps in the event loop between events, as the host's exec() does (the
  // stall timer wakes it at least every 20 ms to look at the sender).
  while (!sender.finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // What was sent and is still on its way is shown, then the count settles.
  QDeadlineTimer settle(15000);
  while (!settle.hasExpired() && control->FramePath.TotalFrames - shown0 < sender.sent)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  measuring = false;
  const Usage u1 = UsageOf(RUSAGE_SELF), w1 = UsageOf(RUSAGE_THREAD);
  const double wall = WallSeconds() - wall0;
  r.sent = sender.sent;
  r.skipped = sender.skipped;
  r.shown = control->FramePath.TotalFrames - shown0;
  for (int n = 1; n <= npk::kSourcePanels; ++n)
    if (control->Layout.Watch[static_cast<size_t>(n)].MarkTick() != ticks0[static_cast<size_t>(n)]) ++r.panelsLive;
  r.oneConnection = control->Statistics.StartTick == start0;
  sender.Stop();
  const double cpu = u1.cpu - u0.cpu - sender.cpuSeconds;
  r.viewerUs = r.shown ? cpu * 1e6 / static_cast<double>(r.shown) : 0;
  r.windowUs = r.shown ? (w1.cpu - w0.cpu) * 1e6 / static_cast<double>(r.shown) : 0;
  r.faults = r.shown ? static_cast<double>(u1.faults - u0.faults) / static_cast<double>(r.shown) : 0;
  r.cpuShare = 100.0 * cpu / wall;
  r.stallMs = std::max(0.0, longestGap * 1000 - 20);
  delete control;
  r.bareUs = BareDecodeOnThreads(frames, r.workers, 96);
  return r;
}

int RunHd(double seconds, int onlyFps, const std::string& onlyThreads) {
  std::vector<std::vector<uint8_t>> frames;
  size_t bytes = 0;
  for (int c = 1; c <= kHdCameras; ++c)
    for (int v = 0; v < kHdVariants; ++v) {
      frames.push_back(HdFrame(c, v));
      bytes += frames.back().size();
    }
  std::printf(
      "16 cameras of 1920x1080 on one connection, 4x4 grid of 480x270, decodescale full,\n"
      "buffersize 16777216, %.0f s per case, frames of %zu bytes on average, %u cores\n"
      "us/frame: the viewer's CPU per frame shown (window: its window thread's part); bare us: a bare\n"
      "libjpeg-turbo decode of the same frames on as many threads; stall: the 20 ms timer's longest gap less "
      "20 ms\n\n",
      seconds, bytes / frames.size(), std::thread::hardware_concurrency());
  std::printf("%-4s %-13s %7s %7s %7s %7s %6s %8s %7s %8s %6s %6s %7s %8s %s\n", "fps", "decodethreads",
              "due", "sent", "skipped", "shown", "panels", "us/frame", "window", "bare us", "ratio", "CPU %",
              "faults", "stall ms", "connection");
  bool ok = true;
  // Both rates and both ways, or what the command line names.
  const std::vector<std::string> ways =
      onlyThreads.empty() ? std::vector<std::string>{"0", "1"} : std::vector<std::string>{onlyThreads};
  for (int fps : {25, 50})
    for (const std::string& threads : ways) {
      if (onlyFps && fps != onlyFps) continue;
      const HdResult r = RunHdCase(frames, fps, threads, seconds);
      ok = ok && r.sent > 0;
      std::printf("%-4d %-13s %7lld %7lld %7lld %7lld %6d %8.0f %7.0f %8.0f %6.2f %6.0f %7.1f %8.1f %s\n",
                  r.fps, (r.threads + " (" + std::to_string(r.workers) + ")").c_str(),
                  static_cast<long long>(r.due), static_cast<long long>(r.sent),
                  static_cast<long long>(r.skipped), static_cast<long long>(r.shown), r.panelsLive,
                  r.viewerUs, r.windowUs, r.bareUs, r.bareUs > 0 ? r.viewerUs / r.bareUs : 0.0, r.cpuShare,
                  r.faults, r.stallMs, r.oneConnection ? "one" : "restarted");
      std::fflush(stdout);
    }
  return ok ? 0 : 1;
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
  if (args.hd) return RunHd(args.hdSeconds, args.hdFps, args.decodeThreadsGiven ? args.decodeThreads : "");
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
  bag->Write("decodethreads", args.decodeThreads);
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
  std::printf(
      "mode                           %s, %d camera%s, page %dx%d, panels %dx%d, decodescale %s, "
      "decodethreads %s\n",
      args.xvfb ? "real window on Xvfb" : "offscreen", args.cameras, args.cameras == 1 ? "" : "s", args.width,
      args.height, control->Image[1]->width(), control->Image[1]->height(), args.decodeScale.c_str(),
      args.decodeThreads.c_str());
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
