// Tests that need a resolver which never answers run again in a private
// network and mount namespace of their own: loopback only, /etc/resolv.conf
// pointing at a name server that takes every question and answers none
// (dns_blackhole.py), with a long timeout. Outside, the test re-runs itself
// there and reports the inner run's result; inside, it runs its body.
//
//   TEST(X, Y) {
//     if (npktest::RunInHangingResolver()) return;  // the inner run decided
//     ... the body, where every lookup of a name hangs ...
//   }
//
// Without the rights to make a namespace (not root) the test is skipped and
// says why; it never passes silently.
#pragma once

namespace npktest {

// True outside (the test is over: passed, failed or skipped as the inner run
// did); false inside the namespace, where the caller runs its body.
bool RunInHangingResolver();

// A host name that only the resolver can answer (never a file's entry).
inline constexpr const char* kHangingHostName = "camera.example.test";

}  // namespace npktest
