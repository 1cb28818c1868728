// The playback clock's arithmetic (speed, pause, jumps, its members' end)
// on given instants, and the texts of recorded times: what files store and
// what users type.
#include <gtest/gtest.h>

#include "review/PlaybackClock.h"
#include "review/WallTime.h"

namespace npk {
namespace {

constexpr TWallUs kS = kUsPerSecond;

TEST(PlaybackClock, RunsAtItsSpeedAndStandsWhenPausedOrScrubbing) {
  TPlaybackClock clock(1000 * kS, true);
  clock.SetSpeed(8);
  TClockState st = clock.State();
  // Every instant is computed from the state's own anchor, so no test has to sleep: 500 ms at 8x
  // is 4 s of recording.
  EXPECT_EQ(st.PositionAt(st.anchorTime + std::chrono::milliseconds(500)), st.anchorUs + 4 * kS);
  // The inverse: 8 s of recording ahead is 1 s of waiting, and a position already passed gives
  // zero, not a negative wait.
  EXPECT_EQ(st.Until(st.anchorUs + 8 * kS, st.anchorTime), std::chrono::seconds(1));
  EXPECT_EQ(st.Until(st.anchorUs - kS, st.anchorTime), std::chrono::nanoseconds::zero());
  // Clamped to 1/4x ... 16x; Faster and Slower double and halve it.
  for (const auto& [asked, got] : {std::pair{100.0, 16.0}, {0.01, 0.25}, {3.0, 3.0}, {-1.0, 3.0}}) {
    // A negative speed is ignored and leaves the one before it, so the last case depends on the
    // 3.0 case preceding it.
    clock.SetSpeed(asked);
    EXPECT_EQ(clock.Speed(), got) << asked;
  }
  clock.SetSpeed(8);
  clock.Faster();
  // The second call would reach 32 and stays at the limit of 16, so a single Slower leads back to
  // 8.
  clock.Faster();
  EXPECT_EQ(clock.Speed(), 16);
  clock.Slower();
  EXPECT_EQ(clock.Speed(), 8);

  clock.Pause();
  st = clock.State();
  EXPECT_EQ(st.PositionAt(st.anchorTime + std::chrono::hours(1)), st.anchorUs);
  clock.Jump(-10 * kS);
  // st was taken before the jump, so its anchor is the paused position that the jump counts from.
  // Jumping does not start the clock.
  EXPECT_EQ(clock.Position(), st.anchorUs - 10 * kS);
  EXPECT_FALSE(clock.Playing());
  const uint64_t seeks = clock.State().seekGeneration;
  clock.Scrub(2000 * kS);
  st = clock.State();
  EXPECT_EQ(st.seekGeneration, seeks + 1);
  EXPECT_EQ(st.mode, TSeekMode::KeyFrame);
  EXPECT_TRUE(st.scrubbing);
  clock.Play();  // while the mouse holds it, the clock does not run
  st = clock.State();
  EXPECT_EQ(st.PositionAt(st.anchorTime + std::chrono::seconds(1)), 2000 * kS);
  clock.SeekTo(2001 * kS);  // released
  st = clock.State();
  EXPECT_FALSE(st.scrubbing);
  EXPECT_EQ(st.mode, TSeekMode::Exact);
  // The Play made while scrubbing takes effect on release, and the speed of 8 has outlasted the
  // pause, the jump and the scrub: one second adds 8.
  EXPECT_EQ(st.PositionAt(st.anchorTime + std::chrono::seconds(1)), 2001 * kS + 8 * kS);
}

TEST(PlaybackClock, StopsWhenEveryMemberHasEndedAndTellsThemOfEachChange) {
  TPlaybackClock clock(0, true);
  int told = 0;
  const int a = clock.Join([&] { ++told; });
  const int b = clock.Join([&] { ++told; });
  clock.SetAtEnd(a, true, 5 * kS);
  EXPECT_TRUE(clock.Playing());  // b still has pictures
  // One member's end changes nothing for the others, so no callback runs. When the last one ends,
  // the clock stops and both are told, making 2.
  EXPECT_EQ(told, 0);
  clock.SetAtEnd(b, true, 7 * kS);
  EXPECT_FALSE(clock.Playing());
  EXPECT_EQ(told, 2);
  // Real time passes during the test, so the position has only an upper bound, the later of the
  // two ends.
  EXPECT_LE(clock.Position(), 7 * kS);
  clock.Leave(b);
  clock.SeekTo(kS);
  // Only a is still joined, so the seek adds one call and not two.
  EXPECT_EQ(told, 3);
}

TEST(WallTime, ReadsAndWritesTheTimesOfFilesAndUsers) {
  struct TIso {
    const char* text;
    std::optional<TWallUs> us;
  };
  const TWallUs t = 1773457927123456;  // 2026-03-14 03:12:07.123456 UTC
  // Digits beyond microseconds are cut off, a missing zone means UTC, and an offset is subtracted:
  // 04:12:07+01:00 is 03:12:07Z. Impossible dates, times before 1970, a dot without digits and
  // trailing text are refused.
  const TIso iso[] = {
      {"2026-03-14T03:12:07.123456Z", t},         {"2026-03-14T03:12:07.123456", t},
      {"2026-03-14 03:12:07.123456789Z", t},      {"2026-03-14T04:12:07.123456+01:00", t},
      {"2026-03-14T03:12:07Z", t - 123456},       {"2026-03-14T03:12Z", std::nullopt},  // files say seconds
      {"2026-02-30T03:12:07Z", std::nullopt},     {"1969-12-31T23:59:59Z", std::nullopt},
      {"2026-03-14T25:12:07Z", std::nullopt},     {"2026-03-14T03:12:07.Z", std::nullopt},
      {"2026-03-14T03:12:07Zjunk", std::nullopt}, {"", std::nullopt},
  };
  for (const TIso& c : iso) EXPECT_EQ(ParseIsoUtc(c.text), c.us) << c.text;
  EXPECT_EQ(IsoUtcText(t), "2026-03-14T03:12:07.123456Z");
  EXPECT_EQ(ParseIsoUtc(IsoUtcText(t)), t);

  const auto day = ParseTypedTime("03:12:07.5");
  ASSERT_TRUE(day);
  EXPECT_TRUE(day->dayOnly);
  // With a time alone, the value counts from midnight: 11527.5 s here.
  EXPECT_EQ(day->value, (3 * 3600 + 12 * 60 + 7) * kS + 500000);
  EXPECT_EQ(ParseTypedTime("2026-03-14 03:12:07.123456Z")->value, t);
  EXPECT_FALSE(ParseTypedTime("3:12"));
  EXPECT_FALSE(ParseTypedTime("yesterday"));
  // Local time: back and forth through the same zone.
  const auto local = ParseTypedTime("2026-03-14 03:12:07");
  ASSERT_TRUE(local);
  // Compared as text because the instant depends on the zone of the machine running the test.
  EXPECT_EQ(DateTimeText(local->value), "2026-03-14 03:12:07");
  EXPECT_EQ(ClockText(local->value), "03:12:07");
  EXPECT_EQ(LocalTimeOfDay(LocalMidnight(local->value), (3 * 3600 + 12 * 60 + 7) * kS), local->value);

  // A bare number of seconds may exceed 59, but after a colon it may not: "75" is the same as
  // "1:15", while "1:75" is refused.
  for (const auto& [text, us] : {std::pair{"75", std::optional<TWallUs>(75 * kS)},
                                 {"75.5", 75500000},
                                 {"1:15", 75 * kS},
                                 {"0:01:15.25", 75250000},
                                 {"1:75", std::nullopt},
                                 {"-3", std::nullopt},
                                 {"1:2:3:4", std::nullopt},
                                 {"", std::nullopt}})
    EXPECT_EQ(ParseOffset(text), us) << text;
  // Seconds are padded to two digits only when minutes stand before them.
  EXPECT_EQ(DurationText(1400000), "1.400 s");
  EXPECT_EQ(DurationText(125 * kS), "2 min 05.000 s");
  EXPECT_EQ(DurationText(3725 * kS + 500000), "1 h 02 min 05.500 s");
}

}  // namespace
}  // namespace npk
