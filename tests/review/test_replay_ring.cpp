// The instant replay ring's bounds: at least replayseconds kept (at most an
// interval more), never more than replaymemory, always from a key frame; off
// when either is 0; an interval larger than the memory empties it until the
// next key frame; a new stream empties it. Fed and read from two threads at
// once (the thread sanitizer build runs that one).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "review/ReplayRing.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace npk {
namespace {

struct TParameters {
  TParameters(int width, int height) {
    p = avcodec_parameters_alloc();
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = AV_CODEC_ID_H264;
    p->width = width;
    p->height = height;
  }
  ~TParameters() { avcodec_parameters_free(&p); }
  AVCodecParameters* p = nullptr;
};

// A camera's stream: `fps` units a second, a key frame every `gop`, of
// `bytes` each (key frames `keyBytes`), time stamps in milliseconds.
struct TFeed {
  int fps = 25, gop = 50, bytes = 10000, keyBytes = 60000;
  int64_t next = 0;
  bool startWithKey = true;

  void Push(TReplayRing& ring, int count) {
    AVPacket* p = av_packet_alloc();
    for (int k = 0; k < count; ++k, ++next) {
      const bool key = (next + (startWithKey ? 0 : 1)) % gop == 0;
      av_new_packet(p, key ? keyBytes : bytes);
      p->flags = key ? AV_PKT_FLAG_KEY : 0;
      p->pts = p->dts = next * 1000 / fps;
      ring.Push(*p, 1, 1000, p->pts * 1000);
      av_packet_unref(p);
    }
    av_packet_free(&p);
  }
};

void ExpectWellFormed(const TReplayClip& clip, int64_t memory) {
  if (clip.Empty()) return;
  EXPECT_TRUE(clip.units.front()->key);
  EXPECT_LE(clip.Bytes(), memory);
  for (size_t k = 1; k < clip.units.size(); ++k) ASSERT_GT(clip.units[k]->wallUs, clip.units[k - 1]->wallUs);
}

struct TBoundCase {
  const char* name;
  TReplayLimits limits;
  TFeed feed;
  int seconds;  // fed
  // What it holds: its span between these, and at most this many bytes.
  double minSpan, maxSpan;
};

class ReplayRingBounds : public ::testing::TestWithParam<TBoundCase> {};

TEST_P(ReplayRingBounds, HoldsWhatTheyAllowFromAKeyFrame) {
  const TBoundCase& c = GetParam();
  TParameters parameters(1920, 1080);
  TReplayRing ring(c.limits);
  ring.SetStream(parameters.p, "Gate");
  TFeed feed = c.feed;
  feed.Push(ring, c.seconds * feed.fps);
  const TReplayStats s = ring.Stats();
  const auto clip = ring.Snapshot();
  ExpectWellFormed(*clip, c.limits.memoryBytes);
  EXPECT_LE(s.bytes, c.limits.memoryBytes);
  EXPECT_EQ(s.units, clip->units.size());
  EXPECT_GE(s.spanUs, c.minSpan * kUsPerSecond) << c.name;
  EXPECT_LE(s.spanUs, c.maxSpan * kUsPerSecond) << c.name;
  // Every unit is counted at least with its bytes.
  int64_t payload = 0;
  for (const auto& u : clip->units) payload += u->packet->size;
  EXPECT_GE(s.bytes, payload);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplayRingBounds,
                         ::testing::Values(
                             // The defaults over a minute of 1080p: 30 s to 30 s and an interval (2 s).
                             TBoundCase{"defaults", {}, {}, 60, 30, 32},
                             // A busy main stream: the memory bounds it before the seconds.
                             TBoundCase{"memory", {30, 4 << 20}, {25, 25, 40000, 120000}, 60, 2.9, 4},
                             // Shorter than the seconds asked for: all of it.
                             TBoundCase{"short", {30, 64 << 20}, {}, 10, 9.9, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplayRing, IsOffAtZeroAndWaitsForAKeyFrame) {
  TParameters parameters(640, 360);
  for (TReplayLimits off : {TReplayLimits{0, 64 << 20}, TReplayLimits{30, 0}}) {
    TReplayRing ring(off);
    ring.SetStream(parameters.p, "Gate");
    TFeed{}.Push(ring, 100);
    EXPECT_FALSE(ring.Enabled());
    EXPECT_TRUE(ring.Snapshot()->Empty());
  }
  // Without a stream nothing is kept; what comes before the first key frame cannot be decoded.
  TReplayRing ring;
  TFeed{}.Push(ring, 10);
  EXPECT_EQ(ring.Stats().units, 0u);
  ring.SetStream(parameters.p, "Gate");
  TFeed late;
  late.startWithKey = false;
  late.Push(ring, 60);
  EXPECT_EQ(ring.Stats().dropped, 49u);
  EXPECT_EQ(ring.Stats().units, 11u);
  EXPECT_TRUE(ring.Snapshot()->units.front()->key);
}

TEST(ReplayRing, AnIntervalLargerThanTheMemoryEmptiesItUntilTheNextKeyFrame) {
  TParameters parameters(1920, 1080);
  TReplayRing ring({30, 1 << 20});
  ring.SetStream(parameters.p, "Gate");
  TFeed feed{25, 250, 20000, 20000};  // 10 s between key frames, 5 MB each
  feed.Push(ring, 100);
  EXPECT_EQ(ring.Stats().units, 0u);
  EXPECT_GT(ring.Stats().dropped, 40u);
  feed.Push(ring, 151);  // the next key frame
  EXPECT_EQ(ring.Stats().units, 1u);
  ExpectWellFormed(*ring.Snapshot(), 1 << 20);
}

TEST(ReplayRing, AnotherStreamEmptiesItAndASnapshotOutlivesIt) {
  TParameters sub(640, 360), main(1920, 1080);
  TReplayRing ring;
  ring.SetStream(sub.p, "Gate");
  TFeed feed;
  feed.Push(ring, 100);
  const auto before = ring.Snapshot();
  ring.SetStream(sub.p, "Gate");  // the same stream again (a reconnection): kept
  EXPECT_EQ(ring.Stats().units, 100u);
  ring.SetStream(main.p, "Gate");  // the main stream: what it had cannot follow
  EXPECT_EQ(ring.Stats().units, 0u);
  ring.Clear();
  ASSERT_EQ(before->units.size(), 100u);
  EXPECT_EQ(before->stream->parameters->width, 640);
  EXPECT_EQ(before->units[99]->packet->size, 10000);
  const TPartFacts part = TReplayClip::Part(before);
  EXPECT_EQ(part.kind, TPartKind::Replay);
  EXPECT_EQ(part.camera, "Gate");
  EXPECT_EQ(part.startUs, 0);
  EXPECT_EQ(part.endUs, 4 * kUsPerSecond);
}

TEST(ReplayRingThreads, IsFedAndReadAtOnce) {
  TParameters parameters(1920, 1080);
  const TReplayLimits limits{2, 2 << 20};
  TReplayRing ring(limits);
  ring.SetStream(parameters.p, "Gate");
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    TFeed feed{25, 25, 20000, 80000};
    feed.Push(ring, 25 * 30);
    done = true;
  });
  // At least one snapshot, however fast the feeder is on this machine.
  int snapshots = 0;
  do {
    const auto clip = ring.Snapshot();
    ExpectWellFormed(*clip, limits.memoryBytes);
    ring.Stats();
    ++snapshots;
  } while (!done);
  feeder.join();
  EXPECT_GT(snapshots, 0);
  EXPECT_GE(ring.Stats().spanUs, 2 * kUsPerSecond - 40000);
}

}  // namespace
}  // namespace npk
