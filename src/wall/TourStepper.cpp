/*
 * Turns the passing of time into Show and Prestart events for a tour that wraps round its steps.
 * Start must come first: until then Advance, Hold and StepBy do nothing. Show sets the shown step
 * and the next deadline, and PrestartIfDue announces the following step once per showing.
 */
#include "wall/TourStepper.h"

#include <algorithm>

namespace npk {

// At least one step keeps Next and StepBy from taking a remainder by zero.
TTourStepper::TTourStepper(int steps, int64_t periodMs, int64_t leadMs)
    : steps_(std::max(1, steps)),
      periodMs_(std::max<int64_t>(1, periodMs)),
      leadMs_(std::max<int64_t>(0, leadMs)) {}

std::vector<TTourEvent> TTourStepper::Start(int64_t now) {
  std::vector<TTourEvent> events;
  Show(0, now, events);
  return events;
}

std::vector<TTourEvent> TTourStepper::Advance(int64_t now) {
  std::vector<TTourEvent> events;
  if (!started_ || steps_ < 2) return events;
  PrestartIfDue(now, events);
  // The new deadline counts from now, not from the missed one: with a 10000 ms period, a call at
  // 35000 shows one step and the next is due at 45000.
  if (now >= showNextAt_) Show(Next(), now, events);
  return events;
}

int64_t TTourStepper::NextDueMs() const {
  if (!started_ || steps_ < 2) return kNeverMs;
  return prestarted_ ? showNextAt_ : PrestartAt();
}

void TTourStepper::Hold(int64_t now) {
  if (!started_ || steps_ < 2) return;
  // Sources started ahead keep running: the step they are for still comes next.
  showNextAt_ = now + periodMs_;
}

std::vector<TTourEvent> TTourStepper::StepBy(int delta, int64_t now) {
  std::vector<TTourEvent> events;
  if (!started_) return events;
  // The second remainder lifts a negative one: of 4 steps, from 0 by -1 gives -1, then 3.
  const int step = ((shown_ + delta) % steps_ + steps_) % steps_;
  Show(step, now, events);
  return events;
}

std::optional<int> TTourStepper::Prestarted() const {
  if (!prestarted_) return std::nullopt;
  return Next();
}

void TTourStepper::Show(int step, int64_t now, std::vector<TTourEvent>& events) {
  started_ = true;
  shown_ = step;
  prestarted_ = false;
  events.push_back({TTourEvent::TKind::Show, step});
  if (steps_ < 2) return;
  showNextAt_ = now + periodMs_;
  // A step shorter than the lead starts the next one's sources at once.
  PrestartIfDue(now, events);
}

void TTourStepper::PrestartIfDue(int64_t now, std::vector<TTourEvent>& events) {
  if (prestarted_ || steps_ < 2 || now < PrestartAt()) return;
  prestarted_ = true;
  events.push_back({TTourEvent::TKind::Prestart, Next()});
}

int64_t TTourStepper::PrestartAt() const {
  // With a 500 ms period and a 1000 ms lead this is showNextAt_ - 500, the very moment the step
  // was shown.
  return showNextAt_ - std::min(leadMs_, periodMs_);
}

}  // namespace npk
