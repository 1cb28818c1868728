// A network of the test's own: the calling thread moves into a new network
// namespace with its loopback up and multicast routed over it, so that a
// multicast probe reaches only the test's own devices. Sockets and child
// processes made meanwhile belong to it; the thread moves back at the end.
// Needs root (or CAP_SYS_ADMIN): without it ok() is false and why() says so,
// for the test to skip with.
#pragma once

#include <string>

namespace npktest {

class OwnNetwork {
 public:
  OwnNetwork();
  ~OwnNetwork();
  OwnNetwork(const OwnNetwork&) = delete;
  OwnNetwork& operator=(const OwnNetwork&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

 private:
  int previous_ = -1;  // the namespace to go back to
  bool ok_ = false;
  std::string why_;
};

}  // namespace npktest
