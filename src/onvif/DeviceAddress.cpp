/*
 * Decides which URL to use for a device by weighing the host it named against the address its
 * answer came from. Addresses are compared with any IPv6 scope removed and matched against a list
 * of local networks that the caller passes in; LocalNetworks builds that list from the system.
 * ChooseDeviceAddress looks for a candidate usable as it stands and hands the first one to
 * ReachableUrl when there is none.
 */
#include "onvif/DeviceAddress.h"

#include <QNetworkInterface>

namespace npk::onvif {

namespace {

bool OnOurNetworks(const QHostAddress& a, const std::vector<TLocalNetwork>& ours) {
  for (const TLocalNetwork& n : ours)
    if (n.address.protocol() == a.protocol() && a.isInSubnet(n.address, n.prefixLength)) return true;
  return false;
}

bool Unspecified(const QHostAddress& a) {
  return a == QHostAddress(QHostAddress::AnyIPv4) || a == QHostAddress(QHostAddress::AnyIPv6);
}

// An address without an IPv6 scope, so that two spellings compare equal.
QHostAddress Plain(QHostAddress a) {
  a.setScopeId(QString());
  return a;
}

}  // namespace

std::vector<TLocalNetwork> LocalNetworks() {
  std::vector<TLocalNetwork> out;
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
    if (!(i.flags() & QNetworkInterface::IsUp)) continue;
    for (const QNetworkAddressEntry& e : i.addressEntries()) {
      // An unknown prefix is the address alone, never every address.
      const int whole = e.ip().protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
      out.push_back({Plain(e.ip()), e.prefixLength() > 0 ? e.prefixLength() : whole});
    }
  }
  return out;
}

QUrl ReachableUrl(const QUrl& named, const QString& answeredHost, const std::vector<TLocalNetwork>& ours) {
  if (answeredHost.isEmpty()) return named;
  // A host name such as cam.local does not parse as an address and gives a null one, so none of
  // the address rules below apply and the URL is kept as named.
  const QHostAddress host = Plain(QHostAddress(named.host()));
  const QHostAddress answered = Plain(QHostAddress(answeredHost));
  const bool hostIsAddress = !host.isNull(), answeredIsAddress = !answered.isNull();
  bool replace = named.host().isEmpty() || (hostIsAddress && Unspecified(host));
  if (!replace && hostIsAddress && host.isLoopback()) replace = !(answeredIsAddress && answered.isLoopback());
  if (!replace && hostIsAddress && answeredIsAddress && host != answered)
    replace = OnOurNetworks(answered, ours) && !OnOurNetworks(host, ours);
  if (!replace) return named;
  QUrl url = named;
  url.setHost(answeredIsAddress ? answered.toString() : answeredHost);
  return url;
}

std::optional<QUrl> ChooseDeviceAddress(const std::vector<QUrl>& xaddrs, const QHostAddress& answeredFrom,
                                        const std::vector<TLocalNetwork>& ours) {
  const QHostAddress from = Plain(answeredFrom);
  for (const QUrl& u : xaddrs)
    if (Plain(QHostAddress(u.host())) == from) return u;
  if (xaddrs.empty()) return std::nullopt;
  // Not the address it answered from: one on our networks, else the first,
  // made reachable.
  for (const QUrl& u : xaddrs)
    if (const QHostAddress a(u.host());
        !a.isNull() && !a.isLoopback() && !Unspecified(a) && OnOurNetworks(a, ours))
      return u;
  return ReachableUrl(xaddrs.front(), from.toString(), ours);
}

}  // namespace npk::onvif
