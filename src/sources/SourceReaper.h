// Where stopped sources end: one thread of the process that runs what must
// not run on the window's thread, in order, such as joining a source's thread
// that was asked to stop, or closing a recording's last part on a slow disk.
// The window's thread hands the work over and goes on at once; the reaper is
// drained at exit, so every thread handed to it is joined before the process
// ends.
#pragma once

#include <functional>

namespace npk {

// Any thread. The job runs on the reaper's thread, after every job handed
// over before it; an exception it throws is dropped there (after the job has
// done its own reporting).
void Reap(std::function<void()> job);
// Waits until every job handed over so far has run (tests, and the host
// before it returns from main; the reaper also drains at exit).
void DrainReaper();

}  // namespace npk
