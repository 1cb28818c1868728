// A tour on a clock of the test's own: the steps' times, the sources started
// a second ahead, a key's hold and stepping by hand.
#include <gtest/gtest.h>

#include "wall/TourStepper.h"

using namespace npk;

namespace {

using TKind = TTourEvent::TKind;

TTourEvent Show(int step) {
  return {TKind::Show, step};
}
TTourEvent Prestart(int step) {
  return {TKind::Prestart, step};
}

// Runs the owner's timer as it would run: to each due time, one call there.
std::vector<std::pair<int64_t, TTourEvent>> RunUntil(TTourStepper& tour, int64_t end) {
  std::vector<std::pair<int64_t, TTourEvent>> out;
  for (int64_t due = tour.NextDueMs(); due <= end; due = tour.NextDueMs())
    for (const TTourEvent& e : tour.Advance(due)) out.emplace_back(due, e);
  return out;
}

TEST(TourStepper, StepsEverySecondsAndStartsTheNextStepsSourcesASecondAhead) {
  TTourStepper tour(3, 10000);
  EXPECT_EQ(tour.Start(0), std::vector<TTourEvent>{Show(0)});
  EXPECT_EQ(tour.NextDueMs(), 9000);
  EXPECT_TRUE(tour.Advance(8999).empty());
  const std::vector<std::pair<int64_t, TTourEvent>> want = {
      {9000, Prestart(1)}, {10000, Show(1)},     {19000, Prestart(2)},
      {20000, Show(2)},    {29000, Prestart(0)}, {30000, Show(0)},  // and round again
  };
  EXPECT_EQ(RunUntil(tour, 30000), want);
  EXPECT_EQ(tour.Shown(), 0);
  EXPECT_FALSE(tour.Prestarted());
}

TEST(TourStepper, ALateTimerShowsOneStepAndKeepsTheRhythmFromThere) {
  TTourStepper tour(3, 10000);
  tour.Start(0);
  // A busy machine wakes the timer 25 s late: one step, both events at once.
  EXPECT_EQ(tour.Advance(25000), (std::vector<TTourEvent>{Prestart(1), Show(1)}));
  EXPECT_EQ(tour.NextDueMs(), 34000);
}

TEST(TourStepper, AKeyHoldsTheShownStepForOneMorePeriod) {
  TTourStepper tour(2, 10000);
  tour.Start(0);
  tour.Hold(5000);  // before the next step's sources started
  EXPECT_EQ(tour.NextDueMs(), 14000);
  EXPECT_TRUE(tour.Advance(9500).empty());
  EXPECT_EQ(tour.Advance(14000), std::vector<TTourEvent>{Prestart(1)});
  tour.Hold(14500);  // after: the sources keep running for the step that still comes next
  EXPECT_EQ(tour.Prestarted(), 1);
  EXPECT_EQ(tour.NextDueMs(), 24500);
  EXPECT_EQ(tour.Advance(24500), std::vector<TTourEvent>{Show(1)});
}

TEST(TourStepper, PageUpAndPageDownStepByHandAndWrap) {
  TTourStepper tour(3, 10000);
  tour.Start(0);
  EXPECT_EQ(tour.Advance(9000), std::vector<TTourEvent>{Prestart(1)});
  EXPECT_EQ(tour.StepBy(-1, 9500), std::vector<TTourEvent>{Show(2)});  // back past the first
  EXPECT_FALSE(tour.Prestarted());  // step 1's early sources are no longer wanted
  EXPECT_EQ(tour.Next(), 0);
  EXPECT_EQ(tour.NextDueMs(), 18500);
  EXPECT_EQ(tour.StepBy(+1, 10000), std::vector<TTourEvent>{Show(0)});
  EXPECT_EQ(tour.StepBy(+4, 10000), std::vector<TTourEvent>{Show(1)});
}

TEST(TourStepper, ShortStepsAndATourOfOneStep) {
  // Steps shorter than the lead: the next step's sources start as one is shown.
  TTourStepper quick(2, 500);
  EXPECT_EQ(quick.Start(0), (std::vector<TTourEvent>{Show(0), Prestart(1)}));
  EXPECT_EQ(quick.Advance(500), (std::vector<TTourEvent>{Show(1), Prestart(0)}));
  TTourStepper one(1, 10000);
  EXPECT_EQ(one.Start(0), std::vector<TTourEvent>{Show(0)});
  EXPECT_EQ(one.NextDueMs(), kNeverMs);
  EXPECT_TRUE(one.Advance(1000000).empty());
  EXPECT_EQ(one.StepBy(1, 5), std::vector<TTourEvent>{Show(0)});
  // Nothing is due before the tour starts.
  TTourStepper idle(3, 10000);
  EXPECT_EQ(idle.NextDueMs(), kNeverMs);
  EXPECT_TRUE(idle.StepBy(1, 0).empty());
}

}  // namespace
