// Per-frame cost of the JPEG decoder component against a bare libjpeg decode
// of the same frames with the same settings into a preallocated buffer. The
// goal: the component costs at most 5% over the bare decode.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ReferenceDecoder.h"
#include "pipeline/FrameCompositor.h"
#include "pipeline/mwajpeg.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Something like a camera picture: lit gradients, a few walls and windows,
// fine texture and sensor noise, so the entropy coder has real work.
QImage MakeScene(int width, int height) {
  QImage image(width, height, QImage::Format_BGR888);
  std::mt19937 rng(1234);
  std::normal_distribution<float> noise(0.0f, 3.0f);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.scanLine(y);
    for (int x = 0; x < width; ++x) {
      const float fx = static_cast<float>(x) / width, fy = static_cast<float>(y) / height;
      float r = 60 + 140 * fx, g = 70 + 110 * fy, b = 120 + 60 * std::sin(6.0f * fx) * std::cos(4.0f * fy);
      if (((x / 48) + (y / 36)) % 4 == 0) r += 40, g += 35, b += 30;          // walls
      if ((x / 12) % 3 == 0 && (y / 10) % 4 == 1) r -= 50, g -= 45, b -= 40;  // windows
      const float texture = 6 * std::sin(0.7f * x + 0.3f * y) + noise(rng);
      const auto clip = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); };
      row[x * 3 + 0] = clip(b + texture);
      row[x * 3 + 1] = clip(g + texture);
      row[x * 3 + 2] = clip(r + texture);
    }
  }
  return image;
}

Bytes MakeFrame(int width, int height) {
  npk::TJPEGFileCompressor encoder;
  encoder.Quality = 80;
  encoder.Comment =
      "SITE-ID:Depot North\nNAME:Loading bay 3\nNUMBER:3\nDATE:31/12/2026\nTIME:06:21:48\nMSec:417\n"
      "UTCOFFSET:+60\nLOCALE:en-GB\nALARM-TEXT:Door contact\nVMDZONE:00FF00FF00FF\nANGLE:0\n"
      "TEXT1:Gate opened by operator 12\n";
  npk::TMemoryStream out;
  encoder.CompressToStream(MakeScene(width, height), out);
  return Bytes(out.Bytes().begin(), out.Bytes().end());
}

const Bytes& Frame(int width, int height) {
  static std::map<std::pair<int, int>, Bytes> frames;
  auto [it, added] = frames.try_emplace({width, height});
  if (added) it->second = MakeFrame(width, height);
  return it->second;
}

struct Summary {
  double componentUs, bareUs, plainUs, panelUs;
};

// The frame path's sink: rows composed into one panel's picture.
class PanelRows final : public npk::TJPEGRowSink {
 public:
  PanelRows(QImage& panel, QImage& strip) : compositor_(strip), panel_(panel) {}
  npk::TJPEGRowRequest Header(const npk::TJPEGImageInfo&) override {
    compositor_.Reset();
    compositor_.AddTarget(panel_);
    return {};
  }
  void BeginRows(const npk::TJPEGRowFormat& f) override { compositor_.Begin(f); }
  uint8_t* RowTarget(int y, int slot) override { return compositor_.RowTarget(y, slot); }
  void TakeRows(int first, int count, uint8_t* const* rows) override {
    compositor_.TakeRows(first, count, rows);
  }

 private:
  npk::TFrameCompositor compositor_;
  QImage& panel_;
};
std::map<std::string, Summary> summaries;  // by frame size; the last run of each counts

// Each iteration is one round: a batch of frames through the component
// (live settings, the comment copied out, DecodeToPicture from the bytes in
// place), a batch through bare libjpeg, a batch through the component from a
// stream, and a batch down the viewer's frame path (rows composed into a
// panel of the picture's width and 16 rows less, as one camera on a page).
// A batch reaches its steady state after its first frame; alternating them
// lets a burst of load on a shared machine hit all alike, and the fastest
// batch of each is the figure kept.
void Decode(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const Bytes& jpeg = Frame(width, height);
  npk::TJPEGFileDecompressor decoder;
  npk::ConfigureForLiveVideo(decoder);
  std::string commentText;
  decoder.OnJPEGComment = [&](npk::TJPEGBase&, const char* comment) { commentText = comment; };
  decoder.OnWarning = [](const std::string&) {};
  npk::TMemoryStream stream(jpeg);
  npktest::ReferenceDecoder bare;
  QImage picture, strip, panel(width, height - 16, QImage::Format_RGB32);
  PanelRows rows(panel, strip);
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 8;
  const auto batchUs = [&](auto&& decodeOne) {
    const auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) decodeOne();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kBatch;
  };
  constexpr int kKinds = 4;
  double best[kKinds] = {1e30, 1e30, 1e30, 1e30};  // component, bare, stream, panel
  const std::function<void()> decoders[kKinds] = {[&] {
                                                    decoder.DecodeToPicture(&picture, jpeg);
                                                    benchmark::DoNotOptimize(picture.constBits());
                                                  },
                                                  [&] {
                                                    bare.Decode(jpeg.data(), jpeg.size());
                                                    benchmark::DoNotOptimize(bare.Row(0));
                                                  },
                                                  [&] {
                                                    stream.Seek(0, npk::SeekOrigin::Begin);
                                                    decoder.DecodeToPicture(&picture, stream);
                                                    benchmark::DoNotOptimize(picture.constBits());
                                                  },
                                                  [&] {
                                                    decoder.DecodeToRows(jpeg, rows);
                                                    benchmark::DoNotOptimize(panel.constBits());
                                                  }};
  int round = 0;
  for (auto _ : state) {
    // Each takes its turn first: whatever the one before leaves in the caches
    // favours or burdens all three alike.
    double componentUs = 0;
    for (int k = 0; k < kKinds; ++k) {
      const int which = (round + k) % kKinds;
      const double us = batchUs(decoders[which]);
      best[which] = std::min(best[which], us);
      if (which == 0) componentUs = us;
    }
    ++round;
    state.SetIterationTime(componentUs * 1e-6 * kBatch);
  }
  const double bestComponent = best[0], bestBare = best[1], bestPlain = best[2], bestPanel = best[3];
  if (picture.width() != width || commentText.empty()) state.SkipWithError("bad decode");
  state.counters["component_us"] = bestComponent;
  state.counters["bare_us"] = bestBare;
  state.counters["ratio"] = bestComponent / bestBare;
  state.counters["stream_ratio"] = bestPlain / bestBare;
  state.counters["panel_ratio"] = bestPanel / bestBare;
  state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size());
  summaries[std::to_string(width) + "x" + std::to_string(height)] = {bestComponent, bestBare, bestPlain,
                                                                     bestPanel};
}

BENCHMARK(Decode)
    ->Args({704, 576})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The console reporter's last line may end without a line break.
  std::printf("\n");
  for (const auto& [size, s] : summaries)
    std::printf(
        "decode %s: component %.1f us/frame, bare libjpeg %.1f us/frame, ratio %.3f "
        "(stream, 4096-byte reads: %.1f us/frame, ratio %.3f; frame path into a panel: %.1f us/frame, "
        "ratio %.3f)\n",
        size.c_str(), s.componentUs, s.bareUs, s.componentUs / s.bareUs, s.plainUs, s.plainUs / s.bareUs,
        s.panelUs, s.panelUs / s.bareUs);
  benchmark::Shutdown();
  return 0;
}
