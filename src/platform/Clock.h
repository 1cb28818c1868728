// The tick count: milliseconds on a monotonic clock that starts with the
// system (CLOCK_MONOTONIC), 64 bits wide so it never wraps in practice.
#pragma once

#include <cstdint>

namespace npk {

int64_t TickCountMs();

}  // namespace npk
