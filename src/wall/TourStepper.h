// A tour's clock: which step is shown, when the next one is, and when the
// next step's sources must start so that its cells have pictures the moment
// it is shown. Pure: every call is given the time, and the owner arms its one
// timer for NextDueMs().
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace npk {

// The next step's sources start this long before it is shown.
inline constexpr int64_t kTourLeadMs = 1000;
inline constexpr int64_t kNeverMs = std::numeric_limits<int64_t>::max();

struct TTourEvent {
  enum class TKind { Invalid, Prestart, Show };
  TKind Kind = TKind::Invalid;
  int Step = 0;  // from 0
  bool operator==(const TTourEvent&) const = default;
};

class TTourStepper {
 public:
  // steps >= 1; periodMs, the time each step is shown, >= 1.
  TTourStepper(int steps, int64_t periodMs, int64_t leadMs = kTourLeadMs);

  // Shows the first step at now.
  std::vector<TTourEvent> Start(int64_t now);
  // What is due at now, in order: the next step's sources to start, the next
  // step to show (one step a call: a late timer does not rush through steps).
  std::vector<TTourEvent> Advance(int64_t now);
  // When Advance next has something to do; kNeverMs for a tour of one step.
  int64_t NextDueMs() const;

  // A key or a click on a cell: the shown step stays a whole period from now.
  void Hold(int64_t now);
  // By hand (PageDown +1, PageUp -1, wrapping): that step is shown at once,
  // and the next follows a whole period later.
  std::vector<TTourEvent> StepBy(int delta, int64_t now);

  int Steps() const { return steps_; }
  int Shown() const { return shown_; }
  int Next() const { return (shown_ + 1) % steps_; }
  // The step whose sources were started ahead, until it is shown.
  std::optional<int> Prestarted() const;

 private:
  void Show(int step, int64_t now, std::vector<TTourEvent>& events);
  void PrestartIfDue(int64_t now, std::vector<TTourEvent>& events);
  int64_t PrestartAt() const;

  int steps_;
  int64_t periodMs_;
  int64_t leadMs_;
  bool started_ = false;
  int shown_ = 0;
  int64_t showNextAt_ = kNeverMs;
  bool prestarted_ = false;
};

}  // namespace npk
