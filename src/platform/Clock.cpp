/*
 * Reads the system's monotonic clock and converts it to whole milliseconds.
 */
#include "platform/Clock.h"

#include <time.h>

namespace npk {

int64_t TickCountMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 2 s and 345678901 ns give 2000 + 345 = 2345.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace npk
