// Which address to use for a device. Devices name themselves in their
// answers (device service, media URIs, pull points), and some name an
// address that cannot be reached from here: 0.0.0.0, their own loopback,
// or, behind a router or with a second interface, an address of another
// network. Such a URL takes the host the device answered from instead;
// its port and path stay as the device gave them. Pure but for
// LocalNetworks().
#pragma once

#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace npk::onvif {

struct TLocalNetwork {
  QHostAddress address;
  int prefixLength = 0;
};

// The networks of this machine's interfaces that are up.
std::vector<TLocalNetwork> LocalNetworks();

// `named` as given, or with answeredHost (an address or a host name: where
// the answer came from) in place of a host that cannot be reached:
// - none, or the unspecified address (0.0.0.0, ::);
// - a loopback address, unless the answer came over loopback too;
// - an address on none of our networks, while the device answered from one
//   of them (it is on our network and named another's address).
QUrl ReachableUrl(const QUrl& named, const QString& answeredHost, const std::vector<TLocalNetwork>& ours);

// Of a probe match's device addresses, the one to use: the first whose host
// is the address the answer came from, else one on our networks, else the
// first, made reachable.
std::optional<QUrl> ChooseDeviceAddress(const std::vector<QUrl>& xaddrs, const QHostAddress& answeredFrom,
                                        const std::vector<TLocalNetwork>& ours);

}  // namespace npk::onvif
