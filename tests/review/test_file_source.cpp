// The file source engine on its own thread: a seek shows exactly the
// picture ffmpeg's own decode has at that time (pixels compared), scrubbing
// shows key frames at the panel's size, steps go a picture either way across
// key frames, a cut recording plays to its end and says where it was cut,
// a file that is no recording fails aloud; two sources on one clock show the
// same recorded time, a camera without a recording there says so and joins
// when its recording begins; an instant replay plays through the same engine.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "../recording/RecordingTestSupport.h"
#include "ReviewTestSupport.h"
#include "review/FileSource.h"
#include "review/ReplayRing.h"

namespace npk {
namespace {

using reviewtest::kT0;
using reviewtest::TWatch;
using reviewtest::WallOf;

constexpr TWallUs kFrameUs = 40000;  // 25 pictures a second

reviewtest::TClipSpec Qvga() {
  return {320, 240, 25, 8, 25};
}

std::unique_ptr<TFileSource> Paused(TWatch& watch, const std::vector<std::string>& paths,
                                    std::shared_ptr<TPlaybackClock> clock = nullptr) {
  TFileSourceConfig config;
  for (const std::string& path : paths) {
    std::string error;
    auto facts = ScanPart(path, {}, error);
    EXPECT_TRUE(facts) << error;
    if (facts) config.parts.push_back(*facts);
  }
  config.play = false;
  auto source = std::make_unique<TFileSource>(config, watch.slot, watch.events, std::move(clock));
  source->Start();
  return source;
}

struct TSeekCase {
  const char* container;
  std::vector<int> frames;  // pictures to seek to, in this order
};

class FileSourceSeeks : public ::testing::TestWithParam<TSeekCase> {};

TEST_P(FileSourceSeeks, ShowExactlyThePictureFfmpegDecodesAtThatTime) {
  const TSeekCase& c = GetParam();
  QTemporaryDir dir;
  const bool jpeg = std::string(c.container) == "avi";
  std::string path;
  TWallUs stepUs = kFrameUs;
  if (jpeg) {
    reviewtest::TJpegSpec spec;
    spec.path = dir.filePath("yard.avi").toStdString();
    spec.count = 40;
    spec.width = 320;
    spec.height = 240;
    spec.startUtcMs = kT0 / 1000;
    spec.stepMs = 40;
    reviewtest::MakeJpegRecording(spec);
    path = spec.path;
  } else {
    path = reviewtest::RecordOne(reviewtest::Clip(Qvga()), dir.path().toStdString(),
                                 std::string("gate.") + c.container, kT0);
  }
  TWatch watch;
  const auto source = Paused(watch, {path});
  for (int k : c.frames) {
    const TWallUs at = kT0 + k * stepUs;
    source->SeekTo(at + 1000);  // a millisecond into the picture's time
    ASSERT_TRUE(watch.WaitPicture(at))
        << c.container << " frame " << k << ", shown " << watch.LastTime() - kT0;
    const QImage& ours = watch.last->picture;
    ASSERT_EQ(ours.size(), QSize(320, 240));
    const QImage theirs = jpeg ? reviewtest::FfmpegFrame(path, k, 320, 240)
                               : reviewtest::FfmpegPicture(path, k * 0.04 - 0.001, 320, 240);
    // The same picture: (nearly) every pixel as ffmpeg has it, and not its neighbour.
    EXPECT_LT(reviewtest::DifferentShare(ours, theirs), 0.002) << c.container << " frame " << k;
    EXPECT_LT(reviewtest::MeanDifference(ours, theirs), jpeg ? 4.0 : 1.5) << c.container << " frame " << k;
    const int neighbour = k > 0 ? k - 1 : k + 1;
    const QImage other = jpeg ? reviewtest::FfmpegFrame(path, neighbour, 320, 240)
                              : reviewtest::FfmpegPicture(path, neighbour * 0.04 - 0.001, 320, 240);
    EXPECT_GT(reviewtest::DifferentShare(ours, other), 0.005) << c.container << " frame " << k;
    EXPECT_EQ(source->Status().positionUs, at);
    EXPECT_EQ(source->Status().state, TPlayState::Paused);
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, FileSourceSeeks,
                         ::testing::Values(
                             // mid-interval, before and at a key frame, back, the first and the last
                             TSeekCase{"mkv", {13, 24, 25, 37, 3, 0, 199, 150}},
                             TSeekCase{"mp4", {13, 24, 25, 37, 3, 0, 199, 150}},
                             TSeekCase{"avi", {7, 0, 39, 20}}),
                         [](const auto& info) { return std::string(info.param.container); });

TEST(FileSource, ScrubsKeyFramesAtThePanelsSizeAndStepsEitherWay) {
  QTemporaryDir dir;
  const std::string path =
      reviewtest::RecordOne(reviewtest::Clip(Qvga()), dir.path().toStdString(), "gate.mkv", kT0);
  TWatch watch;
  const auto source = Paused(watch, {path});
  source->SetWantedSize(QSize(160, 120));
  ASSERT_TRUE(watch.WaitPicture(kT0));  // the clock's start: the first picture
  EXPECT_EQ(watch.last->picture.size(), QSize(160, 120));
  EXPECT_EQ(watch.last->info.sourceSize, QSize(320, 240));

  // Dragging: the key frame at or before each time, at once.
  for (int k : {37, 60, 149, 12}) {
    source->Scrub(kT0 + k * kFrameUs + 1000);
    ASSERT_TRUE(watch.WaitPicture(kT0 + (k / 25) * 25 * kFrameUs)) << k;
    EXPECT_EQ(watch.last->picture.size(), QSize(160, 120));
  }
  // Released: the exact picture.
  source->SeekTo(kT0 + 37 * kFrameUs);
  ASSERT_TRUE(watch.WaitPicture(kT0 + 37 * kFrameUs));
  EXPECT_EQ(watch.last->picture.size(), QSize(160, 120));

  // A picture at a time, back across a key frame and on again.
  const int steps[][2] = {{+1, 38}, {-1, 37}, {-1, 36}};
  for (const auto& [direction, frame] : steps) {
    source->Step(direction);
    ASSERT_TRUE(watch.WaitPicture(kT0 + frame * kFrameUs)) << frame;
  }
  source->SeekTo(kT0 + 26 * kFrameUs);
  ASSERT_TRUE(watch.WaitPicture(kT0 + 26 * kFrameUs));
  for (const auto& [direction, frame] : {std::pair{-1, 25}, {-1, 24}, {-1, 23}, {+1, 24}, {+1, 25}}) {
    source->Step(direction);
    ASSERT_TRUE(watch.WaitPicture(kT0 + frame * kFrameUs)) << frame;
    EXPECT_TRUE(watch.WaitFor([&] { return source->Status().positionUs == kT0 + frame * kFrameUs; }));
  }
  EXPECT_FALSE(source->Clock().Playing());
  // The first picture of all has nothing before it.
  source->SeekTo(kT0);
  ASSERT_TRUE(watch.WaitPicture(kT0));
  source->Step(-1);
  source->Step(+1);
  ASSERT_TRUE(watch.WaitPicture(kT0 + kFrameUs));

  // A new panel size shows the picture again at it.
  source->SetWantedSize(QSize(80, 60));
  EXPECT_TRUE(watch.WaitFor([&] { return watch.last->picture.size() == QSize(80, 60); }));
  EXPECT_EQ(WallOf(*watch.last), kT0 + kFrameUs);
}

TEST(FileSource, ACutRecordingPlaysToItsEndAndSaysWhereItWasCut) {
  QTemporaryDir dir;
  const std::string path =
      reviewtest::RecordOne(reviewtest::Clip(Qvga()), dir.path().toStdString(), "gate.mp4", kT0);
  std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
  std::string error;
  const auto facts = ScanPart(path, {}, error);
  ASSERT_TRUE(facts && facts->cut) << error;
  const TWallUs last = facts->endUs - kFrameUs;
  TWatch watch;
  const auto source = Paused(watch, {path});
  source->SetSpeed(16);
  source->Play();
  ASSERT_TRUE(watch.WaitFor([&] { return source->Status().state == TPlayState::AtEnd; }, 30000))
      << PlayStateName(source->Status().state);
  EXPECT_TRUE(watch.WaitPicture(last));
  const std::vector<std::string> notices = watch.Texts(TSourceEventKind::Notice);
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back(), "recording cut at " + ClockText(last));
  EXPECT_EQ(source->Status().notice, "recording cut at " + ClockText(last));
  // The clock stops with the only recording on it.
  EXPECT_TRUE(watch.WaitFor([&] { return !source->Clock().Playing(); }));
  // Ten seconds back from the end: before the start, where nothing was recorded.
  EXPECT_EQ(source->Clock().Position(), last);
  source->Jump(-10 * kUsPerSecond);
  EXPECT_TRUE(watch.WaitFor([&] { return source->Status().state == TPlayState::NoRecording; }));
  EXPECT_TRUE(source->Status().notice.starts_with("No recording at ")) << source->Status().notice;
  source->Jump(+10 * kUsPerSecond - 2 * kUsPerSecond);
  EXPECT_TRUE(watch.WaitPicture(last - 2 * kUsPerSecond));
  EXPECT_EQ(source->Status().notice, "");
}

TEST(FileSource, AFileThatIsNoRecordingFailsAloud) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("notes.mkv").toStdString();
  rectest::WriteBytes(path, {'n', 'o', 't', 'e', 's', '\n'});
  TWatch watch;
  TFileSourceConfig config;
  TPartFacts part;
  part.path = path;
  config.parts = {part};
  TFileSource source(config, watch.slot, watch.events);
  source.Start();
  ASSERT_TRUE(watch.WaitFor([&] { return !watch.Texts(TSourceEventKind::Ended).empty(); }));
  const std::vector<std::string> errors = watch.Texts(TSourceEventKind::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            path + " is not a recording (neither Matroska, MP4, AVI, .mjp records nor JPEG frames)");
  EXPECT_EQ(source.Status().state, TPlayState::Failed);
  EXPECT_EQ(watch.pictures, 0);
}

// Two cameras, A recorded from T0 to T0 + 8 s, B from T0 + 3 s to T0 + 11 s.
struct TTwoCameras {
  TTwoCameras() {
    const std::string clip = reviewtest::Clip(Qvga());
    a = reviewtest::RecordOne(clip, dir.path().toStdString(), "a.mkv", kT0);
    b = reviewtest::RecordOne(clip, dir.path().toStdString(), "b.mp4", kT0 + 3 * kUsPerSecond);
  }
  QTemporaryDir dir;
  std::string a, b;
};

TEST(InStep, TwoSourcesOnOneClockShowTheSameRecordedTime) {
  TTwoCameras rec;
  auto clock = std::make_shared<TPlaybackClock>(kT0 + kUsPerSecond);
  TWatch wa, wb;
  const auto a = Paused(wa, {rec.a}, clock);
  const auto b = Paused(wb, {rec.b}, clock);
  ASSERT_TRUE(wa.WaitPicture(kT0 + kUsPerSecond));
  ASSERT_TRUE(wb.WaitFor([&] { return b->Status().state == TPlayState::NoRecording; }));
  EXPECT_EQ(wb.Texts(TSourceEventKind::Notice),
            std::vector<std::string>{"No recording at " + ClockText(kT0 + kUsPerSecond)});
  EXPECT_EQ(wb.pictures, 0);

  // A seek moves both: each shows its picture at that time.
  for (TWallUs at : {kT0 + 4500000, kT0 + 7 * kUsPerSecond + 20000, kT0 + 3 * kUsPerSecond}) {
    a->SeekTo(at);
    const TWallUs frame = kT0 + (at - kT0) / kFrameUs * kFrameUs;
    ASSERT_TRUE(wa.WaitPicture(frame)) << at - kT0;
    ASSERT_TRUE(wb.WaitPicture(frame)) << at - kT0;
  }
  EXPECT_TRUE(wb.WaitFor([&] { return b->Status().notice.empty(); }));

  // Played at 4x: neither ever shows a picture ahead of the clock, nor lags
  // far behind it; A ends first and says so, B plays on, and the clock stops
  // when both have ended.
  clock->SetSpeed(4);
  const auto playing = std::chrono::steady_clock::now();
  clock->Play();
  TWallUs worstLag = 0;
  uint64_t pictures = 0;
  const auto check = [&](TWatch& w) {
    w.Drain();
    if (!w.last || w.last->info.published < playing) return;
    const TClockState st = clock->State();
    const TWallUs position = st.PositionAt(w.last->info.published);
    if (st.playing) {
      EXPECT_LE(WallOf(*w.last), position + 1000);
      worstLag = std::max(worstLag, position - WallOf(*w.last));
      ++pictures;
    }
  };
  ASSERT_TRUE(wa.WaitFor(
      [&] {
        check(wa);
        check(wb);
        return a->Status().state == TPlayState::AtEnd && b->Status().state == TPlayState::AtEnd;
      },
      60000));
  EXPECT_GT(pictures, 10u);
  EXPECT_LT(worstLag, kUsPerSecond);  // a busy machine may lag; the benchmark measures it
  EXPECT_FALSE(clock->Playing());
  const std::vector<std::string> aNotes = wa.Texts(TSourceEventKind::Notice);
  ASSERT_FALSE(aNotes.empty());
  EXPECT_TRUE(aNotes.back().starts_with("No recording at ")) << aNotes.back();
  EXPECT_TRUE(wb.WaitPicture(kT0 + 11 * kUsPerSecond - kFrameUs));
}

TEST(InStep, ACameraWithoutARecordingJoinsWhenItsRecordingBegins) {
  TTwoCameras rec;
  auto clock = std::make_shared<TPlaybackClock>(kT0 + 2 * kUsPerSecond);
  TWatch wa, wb;
  const auto a = Paused(wa, {rec.a}, clock);
  const auto b = Paused(wb, {rec.b}, clock);
  ASSERT_TRUE(wb.WaitFor([&] { return b->Status().state == TPlayState::NoRecording; }));
  clock->SetSpeed(2);
  clock->Play();
  // Its first picture is the first of its recording.
  ASSERT_TRUE(wb.WaitFor([&] { return wb.pictures > 0; }));
  EXPECT_EQ(WallOf(*wb.last), kT0 + 3 * kUsPerSecond);
  EXPECT_TRUE(wb.WaitFor([&] { return b->Status().notice.empty(); }));
  const std::vector<std::string> notices = wb.Texts(TSourceEventKind::Notice);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0], "No recording at " + ClockText(kT0 + 2 * kUsPerSecond));
  EXPECT_EQ(notices[1], "");
  EXPECT_EQ(b->Status().state, TPlayState::Playing);
}

TEST(FileSource, AnInstantReplayPlaysThroughTheSameEngine) {
  TReplayRing ring({3, int64_t{64} << 20});
  reviewtest::FillRing(ring, reviewtest::Clip(Qvga()), kT0);
  const auto clipNow = ring.Snapshot();
  ASSERT_FALSE(clipNow->Empty());
  EXPECT_TRUE(clipNow->units.front()->key);
  const TWallUs first = clipNow->StartUs(), last = clipNow->units.back()->wallUs;
  EXPECT_GE(last - first, 3 * kUsPerSecond);

  TWatch watch;
  TFileSourceConfig config;
  config.parts = {TReplayClip::Part(clipNow)};
  TFileSource source(config, watch.slot, watch.events);
  source.SetSpeed(4);
  source.Start();
  ASSERT_TRUE(watch.WaitFor([&] { return watch.pictures > 0; }));
  EXPECT_EQ(WallOf(*watch.last), first);
  ASSERT_TRUE(watch.WaitFor([&] { return source.Status().state == TPlayState::AtEnd; }));
  EXPECT_TRUE(watch.WaitPicture(last));
  EXPECT_EQ(watch.Texts(TSourceEventKind::Opened).size(), 1u);
}

}  // namespace
}  // namespace npk
