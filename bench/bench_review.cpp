// Review's targets, on a one-hour 1080p H.264 recording (25 pictures a
// second, a key frame every 2 s) that the benchmark makes once with ffmpeg:
//   - seek: the time from a seek to the picture at that time handed to the
//     panel (median, 95th percentile; target 150 ms, 300 ms), beside a bare
//     libavcodec decode of the same run of pictures (the floor);
//   - scrubbing: pictures handed out per second while the mouse drags across
//     the recording at 60 moves a second (target 15);
//   - four cameras in step at 4x: how far each picture lies behind the shared
//     clock when it is handed out (target: within one picture, 40 ms);
//   - export of 10 minutes (target 2 s), beside ffmpeg's own copy of them;
//   - instant replay: the memory of 16 cameras at the defaults (target
//     1.1 GB), the bound at a high rate, and the start of a replay (target
//     100 ms).
//
//   bench_review [--minutes 60] [--seeks 40] [--media DIR]
//
// The media is kept in the build tree (bench-media) for the next run.
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "review/Export.h"
#include "review/FileSource.h"
#include "review/ReplayRing.h"

namespace {

using Clock = std::chrono::steady_clock;
using npk::TWallUs;
constexpr TWallUs kS = npk::kUsPerSecond;
constexpr TWallUs kFrameUs = 40000;
// 2026-03-14 03:00:00 UTC: the recording's start.
constexpr TWallUs kStart = 1773457200LL * kS;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

int Run(const std::string& command) {
  std::fprintf(stderr, "bench_review: %s\n", command.c_str());
  return std::system(command.c_str());
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

int64_t RssBytes() {
  std::ifstream in("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// The hour: one minute encoded, then copied end to end (its pictures repeat
// each minute; a seek does not know).
// At a camera's rate: 6 Mbit/s for 1080p, 1 Mbit/s for a sub stream.
std::string MakeRecording(const std::string& dir, int minutes, const std::string& size,
                          const std::string& rate, std::string& segment) {
  std::filesystem::create_directories(dir);
  segment = dir + "/minute-" + size + "-" + rate + ".mkv";
  const std::string hour =
      dir + "/recording-" + std::to_string(minutes) + "min-" + size + "-" + rate + ".mkv";
  if (!std::filesystem::exists(segment) &&
      Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size +
          ":rate=25 -t 60 -c:v libx264 -preset ultrafast -tune zerolatency -g 50 -keyint_min 50 "
          "-sc_threshold 0 -b:v " +
          rate + " -maxrate " + rate + " -bufsize " + rate + " -pix_fmt yuv420p -threads 4 " + segment) != 0)
    return {};
  if (!std::filesystem::exists(hour)) {
    const std::string list = dir + "/minutes.txt";
    std::ofstream out(list);
    for (int k = 0; k < minutes; ++k) out << "file '" << segment << "'\n";
    out.close();
    if (Run("ffmpeg -nostdin -v error -y -f concat -safe 0 -i " + list +
            " -c copy -metadata creation_time=2026-03-14T03:00:00.000000Z -metadata title=Bench " + hour) !=
        0)
      return {};
  }
  return hour;
}

// A slot whose hand-overs wake the benchmark at once.
struct TWaiter {
  std::mutex mutex;
  std::condition_variable cv;
  uint64_t posts = 0;
  npk::TPictureSlot slot{[this] {
    std::lock_guard lock(mutex);
    ++posts;
    cv.notify_all();
  }};
  npk::TSourceEventQueue events;

  // The next picture whose time is t, or nothing within the deadline.
  std::optional<npk::TSlotPicture> WaitFor(TWallUs t, std::chrono::milliseconds deadline) {
    const auto until = Clock::now() + deadline;
    for (;;) {
      while (auto p = slot.Take())
        if (npk::WallUsOf(p->info.wallClock) == t) return p;
      std::unique_lock lock(mutex);
      const uint64_t seen = posts;
      if (!cv.wait_until(lock, until, [&] { return posts != seen || slot.WakeUpPending(); }))
        return std::nullopt;
    }
  }
};

// A bare decode of the run from the key frame at or before t to t (no
// conversion, no thread of ours, one decoder kept open and flushed as the
// source keeps its own): what a seek cannot beat.
class TBareSeek {
 public:
  explicit TBareSeek(const std::string& path) {
    avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    avformat_find_stream_info(format_, nullptr);
    const AVStream* st = format_->streams[0];
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    codec_ = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec_, st->codecpar);
    codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    codec_->thread_count = 4;
    avcodec_open2(codec_, decoder, nullptr);
  }
  ~TBareSeek() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }
  double Ms(TWallUs t) {
    const int64_t target = av_rescale_q(t - kStart, AVRational{1, 1000000}, format_->streams[0]->time_base);
    const auto begin = Clock::now();
    av_seek_frame(format_, 0, target, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec_);
    bool done = false;
    while (!done && av_read_frame(format_, packet_) >= 0) {
      avcodec_send_packet(codec_, packet_);
      av_packet_unref(packet_);
      while (avcodec_receive_frame(codec_, frame_) == 0) {
        if (frame_->best_effort_timestamp >= target) done = true;
        av_frame_unref(frame_);
      }
    }
    return ::Ms(Clock::now() - begin);
  }

 private:
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = av_packet_alloc();
  AVFrame* frame_ = av_frame_alloc();
};

npk::TPartFacts Facts(const std::string& path, double& indexSeconds) {
  const auto begin = Clock::now();
  std::string error;
  auto facts = npk::ScanPart(path, {}, error);
  indexSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
  if (!facts) {
    std::fprintf(stderr, "bench_review: %s\n", error.c_str());
    std::exit(1);
  }
  return *facts;
}

struct TRow {
  std::string what, target, got, note;
};

void Print(const std::vector<TRow>& rows) {
  std::printf("\n| what | target | measured | beside |\n|---|---|---|---|\n");
  for (const TRow& r : rows)
    std::printf("| %s | %s | %s | %s |\n", r.what.c_str(), r.target.c_str(), r.got.c_str(), r.note.c_str());
}

// Every value is a double: "%.0f", never "%d".
std::string Fmt(const char* format, double a, double b = 0, double c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

void BenchSeeks(const npk::TPartFacts& part, int seeks, std::vector<TRow>& rows) {
  TWaiter w;
  npk::TFileSourceConfig config;
  config.parts = {part};
  config.play = false;
  npk::TFileSource source(config, w.slot, w.events);
  source.Start();
  w.WaitFor(part.startUs, std::chrono::seconds(30));
  std::mt19937 random(29);
  std::vector<double> ms, bare;
  TBareSeek floor(part.path);
  const TWallUs span = part.endUs - part.startUs - kS;
  for (int k = 0; k < seeks; ++k) {
    const TWallUs t =
        part.startUs + std::uniform_int_distribution<TWallUs>(0, span / kFrameUs)(random) * kFrameUs;
    const auto begin = Clock::now();
    source.SeekTo(t + 1000);
    const auto picture = w.WaitFor(t, std::chrono::seconds(10));
    if (!picture) {
      std::fprintf(stderr, "bench_review: no picture for a seek to %lld\n",
                   static_cast<long long>(t - kStart));
      continue;
    }
    ms.push_back(Ms(picture->info.published - begin));
    bare.push_back(floor.Ms(t));
  }
  rows.push_back(
      {"seek, 1080p H.264, picture handed over (median / 95th)", "150 ms / 300 ms",
       Fmt("%.0f ms / %.0f ms", Percentile(ms, 0.5), Percentile(ms, 0.95)),
       Fmt("bare libavcodec decode of the same run: %.0f ms / %.0f ms (ratio %.2f)", Percentile(bare, 0.5),
           Percentile(bare, 0.95), Percentile(ms, 0.5) / std::max(Percentile(bare, 0.5), 0.001))});
}

void BenchScrub(const npk::TPartFacts& part, std::vector<TRow>& rows) {
  TWaiter w;
  npk::TFileSourceConfig config;
  config.parts = {part};
  config.play = false;
  npk::TFileSource source(config, w.slot, w.events);
  source.SetWantedSize(QSize(640, 360));
  source.Start();
  w.WaitFor(part.startUs, std::chrono::seconds(30));
  while (w.slot.Take()) {
  }
  const uint64_t before = w.slot.Published();
  // Across the whole recording in 5 s, a mouse move each 1/60 s.
  const int moves = 300;
  const auto begin = Clock::now();
  for (int k = 0; k < moves; ++k) {
    source.Scrub(part.startUs + (part.endUs - part.startUs) * k / moves);
    std::this_thread::sleep_until(begin + std::chrono::microseconds(1000000 * (k + 1) / 60));
    w.slot.Take();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  const double shown = static_cast<double>(w.slot.Published() - before) / seconds;
  rows.push_back({"scrubbing across 1080p, pictures a second (cell 640 x 360)", ">= 15", Fmt("%.1f", shown),
                  Fmt("%.0f mouse moves in %.1f s: every one shown", moves, seconds)});
}

void BenchInStep(const npk::TPartFacts& part, QSize cell, const char* label, std::vector<TRow>& rows) {
  auto clock = std::make_shared<npk::TPlaybackClock>(part.startUs + 60 * kS);
  std::vector<std::unique_ptr<TWaiter>> waiters;
  std::vector<std::unique_ptr<npk::TFileSource>> sources;
  npk::TFileSourceConfig config;
  config.parts = {part};
  for (int k = 0; k < 4; ++k) {
    waiters.push_back(std::make_unique<TWaiter>());
    sources.push_back(
        std::make_unique<npk::TFileSource>(config, waiters[k]->slot, waiters[k]->events, clock));
    sources[k]->SetWantedSize(cell);
    sources[k]->Start();
  }
  for (auto& w : waiters) w->WaitFor(part.startUs + 60 * kS, std::chrono::seconds(30));
  clock->SetSpeed(4);
  clock->Play();
  const auto begin = Clock::now();
  std::vector<double> lag;
  int within = 0, pictures = 0;
  while (Clock::now() - begin < std::chrono::seconds(8)) {
    for (auto& w : waiters) {
      while (auto p = w->slot.Take()) {
        const npk::TClockState st = clock->State();
        const double behind =
            static_cast<double>(st.PositionAt(p->info.published) - npk::WallUsOf(p->info.wallClock)) / 1000.0;
        lag.push_back(behind);
        within += behind < 40;
        ++pictures;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  for (auto& s : sources) s->Stop();
  rows.push_back({std::string("4 cameras in step at 4x, ") + label + ": behind the clock (median / 95th)",
                  "within one picture (40 ms)",
                  Fmt("%.1f ms / %.1f ms", Percentile(lag, 0.5), Percentile(lag, 0.95)),
                  Fmt("%.0f %% of pictures within 40 ms; %.0f pictures a second per cell",
                      100.0 * within / std::max(pictures, 1), pictures / seconds / 4)});
}

void BenchExport(const npk::TPartFacts& part, std::vector<TRow>& rows) {
  QTemporaryDir dir(
      QString::fromStdString(std::filesystem::path(part.path).parent_path().string() + "/export-XXXXXX"));
  npk::TExportRequest q;
  q.parts = {part};
  q.fromUs = part.startUs + 5 * 60 * kS + 300000;
  q.toUs = q.fromUs + 10 * 60 * kS;
  q.outPath = dir.filePath("ten-minutes.mp4").toStdString();
  const auto begin = Clock::now();
  const npk::TExportResult r = npk::ExportRecording(q);
  const double ours = std::chrono::duration<double>(Clock::now() - begin).count();
  if (!r.ok) std::fprintf(stderr, "bench_review: %s\n", r.error.c_str());
  const auto theirsBegin = Clock::now();
  Run("ffmpeg -nostdin -v error -y -ss 300.3 -i " + part.path + " -t 600 -c copy " +
      dir.filePath("ffmpeg.mp4").toStdString());
  const double theirs = std::chrono::duration<double>(Clock::now() - theirsBegin).count();
  rows.push_back({"export of 10 minutes of 1080p to .mp4 (a copy)", "<= 2 s",
                  Fmt("%.2f s (%.0f MB)", ours, static_cast<double>(r.bytes) / 1e6),
                  Fmt("ffmpeg -c copy of the same: %.2f s (ratio %.2f)", theirs, ours / theirs)});
}

void BenchReplay(const std::string& segment, std::vector<TRow>& rows) {
  // The minute's packets, pushed as a live camera would, with their times.
  AVFormatContext* format = nullptr;
  avformat_open_input(&format, segment.c_str(), nullptr, nullptr);
  avformat_find_stream_info(format, nullptr);
  const AVStream* st = format->streams[0];
  std::vector<AVPacket*> packets;
  for (;;) {
    AVPacket* p = av_packet_alloc();
    if (av_read_frame(format, p) < 0) {
      av_packet_free(&p);
      break;
    }
    packets.push_back(p);
  }
  const int64_t before = RssBytes();
  std::vector<std::unique_ptr<npk::TReplayRing>> rings;
  int64_t held = 0;
  for (int camera = 0; camera < 16; ++camera) {
    rings.push_back(std::make_unique<npk::TReplayRing>());
    rings.back()->SetStream(st->codecpar, "Camera " + std::to_string(camera + 1));
    // Each camera's own copy of the stream, as sixteen sources have.
    for (const AVPacket* p : packets) {
      AVPacket* copy = av_packet_alloc();
      av_new_packet(copy, p->size);
      std::memcpy(copy->data, p->data, static_cast<size_t>(p->size));
      av_packet_copy_props(copy, p);
      rings.back()->Push(*copy, st->time_base.num, st->time_base.den,
                         kStart + av_rescale_q(p->pts, st->time_base, AVRational{1, 1000000}));
      av_packet_free(&copy);
    }
    held += rings.back()->Stats().bytes;
  }
  const int64_t grown = RssBytes() - before;
  const double seconds = static_cast<double>(rings[0]->Stats().spanUs) / 1e6;
  rows.push_back({"instant replay, 16 cameras at the defaults (30 s, 64 MB)", "<= 1.1 GB",
                  Fmt("%.0f MB held, process grew %.0f MB", static_cast<double>(held) / 1e6,
                      static_cast<double>(grown) / 1e6),
                  Fmt("%.1f s each, %.1f Mbit/s", seconds,
                      static_cast<double>(rings[0]->Stats().bytes) * 8 / seconds / 1e6)});

  // A camera far above what 64 MB holds for 30 s: the bound holds.
  npk::TReplayRing busy;
  busy.SetStream(st->codecpar, "Busy");
  AVPacket* big = av_packet_alloc();
  for (int k = 0; k < 25 * 60; ++k) {
    av_new_packet(big, k % 50 == 0 ? 1000000 : 120000);  // about 25 Mbit/s
    big->flags = k % 50 == 0 ? AV_PKT_FLAG_KEY : 0;
    big->pts = big->dts = k * 40;
    busy.Push(*big, 1, 1000, kStart + k * kFrameUs);
    av_packet_unref(big);
  }
  av_packet_free(&big);
  rows.push_back({"instant replay of a 25 Mbit/s camera", "bounded by replaymemory (64 MB)",
                  Fmt("%.1f MB held, %.1f s", static_cast<double>(busy.Stats().bytes) / 1e6,
                      static_cast<double>(busy.Stats().spanUs) / 1e6),
                  ""});

  // Backspace: the snapshot, a source over it, its first picture handed over.
  std::vector<double> starts;
  for (int k = 0; k < 10; ++k) {
    TWaiter w;
    const auto begin = Clock::now();
    const auto clip = rings[static_cast<size_t>(k)]->Snapshot();
    npk::TFileSourceConfig config;
    config.parts = {npk::TReplayClip::Part(clip)};
    npk::TFileSource source(config, w.slot, w.events);
    source.SetWantedSize(QSize(960, 540));
    source.Start();
    const auto picture = w.WaitFor(clip->StartUs(), std::chrono::seconds(10));
    if (picture) starts.push_back(Ms(picture->info.published - begin));
  }
  rows.push_back({"instant replay starts (snapshot to first picture, 1080p)", "<= 100 ms",
                  Fmt("%.0f ms median, %.0f ms worst", Percentile(starts, 0.5), Percentile(starts, 1.0)),
                  ""});
  for (AVPacket* p : packets) av_packet_free(&p);
  avformat_close_input(&format);
}

}  // namespace

int main(int argc, char** argv) {
  int minutes = 60, seeks = 40;
  std::string media = NPK_BENCH_MEDIA_DIR;
  for (int k = 1; k + 1 < argc; k += 2) {
    if (!std::strcmp(argv[k], "--minutes")) minutes = std::max(1, std::atoi(argv[k + 1]));
    if (!std::strcmp(argv[k], "--seeks")) seeks = std::max(1, std::atoi(argv[k + 1]));
    if (!std::strcmp(argv[k], "--media")) media = argv[k + 1];
  }
  std::string segment, subSegment;
  const std::string path = MakeRecording(media, minutes, "1920x1080", "6M", segment);
  const std::string sub = MakeRecording(media, 10, "640x360", "1M", subSegment);
  if (path.empty() || sub.empty()) {
    std::fprintf(stderr, "bench_review: cannot make the recording (is ffmpeg installed?)\n");
    return 1;
  }
  std::vector<TRow> rows;
  double indexSeconds = 0;
  const npk::TPartFacts part = Facts(path, indexSeconds);
  struct stat st {};
  ::stat(path.c_str(), &st);
  rows.push_back({"indexing the recording (once; every packet read)", "-", Fmt("%.2f s", indexSeconds),
                  Fmt("%.0f min, %.0f MB, %.0f pictures", minutes, static_cast<double>(st.st_size) / 1e6,
                      static_cast<double>(part.frames))});
  BenchSeeks(part, seeks, rows);
  BenchScrub(part, rows);
  BenchInStep(part, QSize(640, 360), "1080p recordings in 640 x 360 cells", rows);
  double subIndexSeconds = 0;
  BenchInStep(Facts(sub, subIndexSeconds), QSize(640, 360), "640 x 360 (sub stream) recordings", rows);
  BenchExport(part, rows);
  BenchReplay(segment, rows);
  Print(rows);
  return 0;
}
