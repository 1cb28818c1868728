// Host names looked up without holding anybody: each name on a thread of its
// own that nobody waits for, its answer polled from the caller's event loop
// while a lookup is under way. A lookup that is cancelled is let go at once:
// its answer is dropped when the resolver gives it, however long that takes,
// so neither a restart nor the exit waits for a resolver that never answers.
// (Qt's own lookups wait for their thread pool at exit, the libraries'
// getaddrinfo cannot be interrupted, and glibc's getaddrinfo_a makes threads
// that the thread sanitizer cannot see.)
#pragma once

#include <QHostAddress>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace npk {

struct THostLookupResult {
  std::vector<QHostAddress> addresses;  // in the resolver's order; empty on failure
  bool notFound = false;                // the name does not exist (or has no address)
  std::string error;                    // the resolver's words for a failure
};

using THostLookupDone = std::function<void(const THostLookupResult&)>;

// Starts looking host up and returns its ticket (never 0). done runs later on
// the calling thread's event loop, once, unless the ticket is cancelled first;
// a numeric address is answered on the next pass without a lookup. Only from
// the thread that owns the event loop (the window's thread).
uint64_t LookUpHost(const std::string& host, THostLookupDone done);
// done will not run; the resolver's work is abandoned. Unknown tickets are ignored.
void CancelHostLookup(uint64_t ticket);
// Lookups under way (names the resolver has not answered yet, cancelled ones
// included, or lookups still wanted): for tests.
size_t HostLookupsInFlight();

}  // namespace npk
