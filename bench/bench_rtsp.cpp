// RTSP sources against the RTSP test server (tests/support/rtsp_server.py) on
// loopback, in one run: 16 sub-streams converted for the cells of a 4x4 grid,
// then one main stream converted for the whole panel area. For each phase it
// reports the CPU per decoded picture of the sources (their threads and the
// taking thread, which stands in for the window's), a bare libavcodec decode
// of the same clip's packets with the same decoder settings (alone, and with
// the same conversion) and the ratios, frames lost (frames the server sent in
// the window against pictures decoded; pictures the slot replaced before they
// were taken are counted apart), the delay from a picture's last packet
// arriving to its publish (median, 95th percentile) and from publish to take,
// and the RSS.
//
//   bench_rtsp [--streams 16] [--seconds 20] [--warmup 3] [--sub-size 640x360]
//              [--main-size 1920x1080] [--cell 176x144] [--panel 704x576]
//              [--transport tcp|udp]
//
// Other work on the machine moves the absolute figures: compare the ratios of
// one run. The clips are encoded once into the build tree (rtsp-clips).
#include <sys/resource.h>

#include <QSize>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "RtspBench.h"
#include "RtspTestServer.h"
#include "sources/RtspSource.h"

namespace {

using Clock = std::chrono::steady_clock;
using npkbench::BareDecodeSeconds;
using npkbench::CpuSeconds;
using npkbench::Percentile;
using npkbench::StatusKb;
using npk::TPictureSlot;
using npk::TRtspConfig;
using npk::TRtspSource;
using npk::TSourceEventQueue;

struct Options {
  int streams = 16;
  int seconds = 20;
  int warmup = 3;
  QSize subSize{640, 360};
  QSize mainSize{1920, 1080};
  QSize cell{176, 144};
  QSize panel{704, 576};
  npk::TRtspTransport transport = npk::TRtspTransport::Tcp;
};

void Sleep(double seconds) {  // a benchmark's pacing, not a test's synchronisation
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// What the window's thread would do: wait for a wake-up, take every slot.
struct Taker {
  std::mutex mutex;
  std::condition_variable wake;
  bool woken = false;
  bool measuring = false;
  std::vector<double> arriveToPublishMs, publishToTakeMs;
  uint64_t taken = 0;

  void Wake() {
    {
      const std::lock_guard lock(mutex);
      woken = true;
    }
    wake.notify_one();
  }
  void Run(std::vector<std::unique_ptr<TPictureSlot>>& panelSlots, const std::atomic<bool>& done) {
    while (!done.load()) {
      {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return woken; });
        woken = false;
      }
      const auto now = Clock::now();
      for (auto& slot : panelSlots)
        if (auto p = slot->Take()) {
          ++taken;
          if (!measuring) continue;
          using Ms = std::chrono::duration<double, std::milli>;
          arriveToPublishMs.push_back(Ms(p->info.published - p->info.received).count());
          publishToTakeMs.push_back(Ms(now - p->info.published).count());
        }
    }
  }
};

struct PhaseResult {
  double cpuPerPicture = 0;  // seconds
  uint64_t decoded = 0, sentPerStream = 0, lostTotal = 0, lostMax = 0, overwritten = 0, decodeErrors = 0;
  double arriveMedian = 0, arriveP95 = 0, takeMedian = 0, takeP95 = 0;
  long rssKb = 0;
  int streamsLive = 0;
};

// `count` sources on `path`, measured over the window.
PhaseResult RunSources(npktest::RtspTestServer& server, const Options& o, const std::string& path, int count,
                       QSize wanted) {
  std::vector<std::unique_ptr<TPictureSlot>> panelSlots;
  std::vector<std::unique_ptr<TSourceEventQueue>> events;
  std::vector<std::unique_ptr<TRtspSource>> sources;
  Taker taker;
  std::atomic<bool> done{false};
  for (int i = 0; i < count; ++i) {
    panelSlots.push_back(std::make_unique<TPictureSlot>([&taker] { taker.Wake(); }));
    events.push_back(std::make_unique<TSourceEventQueue>());
  }
  std::thread takerThread([&] { taker.Run(panelSlots, done); });
  for (int i = 0; i < count; ++i) {
    TRtspConfig c;
    c.url = server.url(path);
    c.transport = o.transport;
    c.tag = i + 1;
    sources.push_back(std::make_unique<TRtspSource>(c, *panelSlots[i], *events[i]));
    sources.back()->SetWantedSize(wanted);
    sources.back()->Start();
  }
  Sleep(o.warmup);

  auto snapshot = [&](std::vector<uint64_t>& decoded, std::vector<uint64_t>& overwritten,
                      std::vector<uint64_t>& errors) {
    decoded.clear();
    overwritten.clear();
    errors.clear();
    for (int i = 0; i < count; ++i) {
      const auto s = sources[i]->Stats();
      decoded.push_back(s.framesDecoded);
      errors.push_back(s.decodeErrors);
      overwritten.push_back(panelSlots[i]->Overwritten());
    }
  };
  std::vector<uint64_t> d0, w0, e0, d1, w1, e1;
  {
    const std::lock_guard lock(taker.mutex);
    taker.measuring = true;
  }
  const long sent0 = server.FramesSent(path);
  const double cpu0 = CpuSeconds();
  snapshot(d0, w0, e0);
  Sleep(o.seconds);
  // Silence, so that every frame sent has arrived when the counts are read.
  server.Command("stall");
  const double cpu1 = CpuSeconds();
  Sleep(0.5);
  snapshot(d1, w1, e1);
  const long sent1 = server.FramesSent(path);
  PhaseResult r;
  r.rssKb = StatusKb("VmRSS:");
  done = true;
  takerThread.join();
  for (auto& s : sources) s->Stop();
  server.Command("resume");

  r.sentPerStream = static_cast<uint64_t>(std::max(0L, sent1 - sent0));
  for (int i = 0; i < count; ++i) {
    const uint64_t got = d1[i] - d0[i];
    r.decoded += got;
    const uint64_t lost = r.sentPerStream > got ? r.sentPerStream - got : 0;
    r.lostTotal += lost;
    r.lostMax = std::max(r.lostMax, lost);
    r.overwritten += w1[i] - w0[i];
    r.decodeErrors += e1[i] - e0[i];
    r.streamsLive += got > 0;
  }
  r.cpuPerPicture = r.decoded ? (cpu1 - cpu0) / static_cast<double>(r.decoded) : 0;
  r.arriveMedian = Percentile(taker.arriveToPublishMs, 0.5);
  r.arriveP95 = Percentile(taker.arriveToPublishMs, 0.95);
  r.takeMedian = Percentile(taker.publishToTakeMs, 0.5);
  r.takeP95 = Percentile(taker.publishToTakeMs, 0.95);
  return r;
}

struct Baselines {
  double bare = 0, bareConvert = 0, paced = 0, pacedConvert = 0;
};

Baselines MeasureBaselines(const std::string& clip, uint64_t frames, int threads, QSize wanted, int decoders,
                           int seconds) {
  Baselines b;
  b.bare = BareDecodeSeconds(clip, frames, threads, {});
  b.bareConvert = BareDecodeSeconds(clip, frames, threads, wanted);
  b.paced = BareDecodeSeconds(clip, 0, threads, {}, decoders, 25, seconds);
  b.pacedConvert = BareDecodeSeconds(clip, 0, threads, wanted, decoders, 25, seconds);
  return b;
}

QSize ParseSize(const char* text) {
  int w = 0, h = 0;
  if (std::sscanf(text, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
    std::fprintf(stderr, "bench_rtsp: bad size %s\n", text);
    std::exit(2);
  }
  return {w, h};
}

std::string SizeText(QSize s) {
  return std::to_string(s.width()) + "x" + std::to_string(s.height());
}

void Report(const char* name, const PhaseResult& r, int streams, const Baselines& b) {
  auto n = [](uint64_t v) { return static_cast<unsigned long long>(v); };
  std::printf("\n%s\n", name);
  std::printf("  streams live                     %d of %d\n", r.streamsLive, streams);
  std::printf("  pictures decoded                 %llu (%llu sent per stream in the window)\n", n(r.decoded),
              n(r.sentPerStream));
  std::printf("  frames lost                      %llu in all, at most %llu on one stream\n", n(r.lostTotal),
              n(r.lostMax));
  std::printf("  replaced before taken            %llu; decode errors %llu\n", n(r.overwritten),
              n(r.decodeErrors));
  std::printf("  CPU per picture                  %.3f ms (sources and taker); the same clip's packets:\n",
              r.cpuPerPicture * 1e3);
  auto line = [&](const char* what, double base) {
    std::printf("  %-32s %.3f ms   ratio %.2f\n", what, base * 1e3, base > 0 ? r.cpuPerPicture / base : 0);
  };
  line("bare decode, flat out", b.bare);
  line("bare decode + convert, flat out", b.bareConvert);
  line("bare decode, paced", b.paced);
  line("bare decode + convert, paced", b.pacedConvert);
  std::printf("  arrival to publish               median %.2f ms, 95th %.2f ms\n", r.arriveMedian,
              r.arriveP95);
  std::printf("  publish to take                  median %.2f ms, 95th %.2f ms\n", r.takeMedian, r.takeP95);
  std::printf("  RSS                              %.1f MB\n", static_cast<double>(r.rssKb) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!v) {
      std::fprintf(stderr, "bench_rtsp: %s needs a value\n", a.c_str());
      return 2;
    }
    ++i;
    if (a == "--streams")
      o.streams = std::clamp(std::atoi(v), 1, 64);
    else if (a == "--seconds")
      o.seconds = std::clamp(std::atoi(v), 1, 600);
    else if (a == "--warmup")
      o.warmup = std::clamp(std::atoi(v), 1, 60);
    else if (a == "--sub-size")
      o.subSize = ParseSize(v);
    else if (a == "--main-size")
      o.mainSize = ParseSize(v);
    else if (a == "--cell")
      o.cell = ParseSize(v);
    else if (a == "--panel")
      o.panel = ParseSize(v);
    else if (a == "--transport")
      o.transport = std::string(v) == "udp" ? npk::TRtspTransport::Udp : npk::TRtspTransport::Tcp;
    else {
      std::fprintf(stderr, "bench_rtsp: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  npktest::RtspTestServer server({"--paths", "sub,main", "--seconds", "8", "--sub-size", SizeText(o.subSize),
                                  "--main-size", SizeText(o.mainSize)});
  if (!server.ok()) {
    std::fprintf(stderr, "bench_rtsp: the RTSP test server did not start:\n%s\n", server.Log().c_str());
    return 1;
  }
  // "ok clips {"/sub":"PATH","/main":"PATH"}"
  const std::string clips = server.Command("clips");
  auto clipOf = [&](const std::string& path) {
    const std::string key = "\"" + path + "\":\"";
    const size_t at = clips.find(key);
    if (at == std::string::npos) return std::string();
    const size_t from = at + key.size();
    return clips.substr(from, clips.find('"', from) - from);
  };
  const std::string subClip = clipOf("/sub"), mainClip = clipOf("/main");
  std::printf("bench_rtsp: %d x H.264 %s at 25 fps into %s cells, then H.264 %s into %s; %s, %d s each\n",
              o.streams, SizeText(o.subSize).c_str(), SizeText(o.cell).c_str(), SizeText(o.mainSize).c_str(),
              SizeText(o.panel).c_str(), o.transport == npk::TRtspTransport::Udp ? "UDP" : "TCP", o.seconds);
  std::printf("  RSS before the sources  %.1f MB\n", static_cast<double>(StatusKb("VmRSS:")) / 1024.0);

  const PhaseResult sub = RunSources(server, o, "/sub", o.streams, o.cell);
  Report("sub-streams", sub, o.streams,
         MeasureBaselines(subClip, sub.decoded, 1, o.cell, o.streams, o.seconds / 2));

  const PhaseResult main = RunSources(server, o, "/main", 1, o.panel);
  const int mainThreads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  Report("main stream", main, 1,
         MeasureBaselines(mainClip, main.decoded, mainThreads, o.panel, 1, o.seconds / 2));
  std::printf("\n  peak RSS                %.1f MB\n", static_cast<double>(StatusKb("VmHWM:")) / 1024.0);
  return 0;
}
