/*
 * Takes the calling thread into a fresh network namespace in three steps that depend on their
 * order: keep a descriptor of the present namespace, unshare, then set up the new loopback with
 * ioctl calls. previous_ also records that the thread has moved, so the destructor knows whether
 * to go back. Namespaces belong to threads, so the object must be destroyed on the thread that
 * made it.
 */
#include "OwnNetwork.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace npktest {

namespace {

std::string Errno(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// `ip link set lo up` and `ip route add 224.0.0.0/4 dev lo`, without the tool.
std::string LoopbackWithMulticast() {
  // This socket only carries the ioctls. It belongs to the namespace its thread is in when it is
  // made, hence the call after unshare.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Errno("socket");
  std::string why;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
    why = Errno("reading lo's flags");
  } else {
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    if (::ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) why = Errno("bringing lo up");
  }
  if (why.empty()) {
    rtentry route{};
    auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
    auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
    dst->sin_family = mask->sin_family = AF_INET;
    dst->sin_addr.s_addr = htonl(0xE0000000);   // 224.0.0.0
    mask->sin_addr.s_addr = htonl(0xF0000000);  // /4
    reinterpret_cast<sockaddr_in*>(&route.rt_gateway)->sin_family = AF_INET;
    char device[] = "lo";
    route.rt_dev = device;
    route.rt_flags = RTF_UP;
    if (::ioctl(fd, SIOCADDRT, &route) != 0 && errno != EEXIST) why = Errno("routing multicast over lo");
  }
  ::close(fd);
  return why;
}

}  // namespace

OwnNetwork::OwnNetwork() {
  previous_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (previous_ < 0) {
    why_ = Errno("cannot open this thread's network namespace");
    return;
  }
  if (::unshare(CLONE_NEWNET) != 0) {
    why_ = Errno("cannot make a network namespace (unshare; the tests need root)");
    ::close(previous_);
    previous_ = -1;
    return;
  }
  // A failure here leaves previous_ set, so the destructor still moves the thread back although
  // ok() is false.
  why_ = LoopbackWithMulticast();
  ok_ = why_.empty();
}

OwnNetwork::~OwnNetwork() {
  if (previous_ < 0) return;
  ::setns(previous_, CLONE_NEWNET);
  ::close(previous_);
}

}  // namespace npktest
