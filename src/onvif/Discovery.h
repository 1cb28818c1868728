// WS-Discovery on the window's thread: a Probe for ONVIF video transmitters
// sent by UDP multicast to 239.255.255.250:3702 (TTL 1) from every interface
// that is up, or from the one named, and the unicast ProbeMatches collected
// for the probe's time. Each device is reported once, by its endpoint
// reference, with the device-service address to use (made reachable from
// the address it answered from).
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>
#include <memory>
#include <set>
#include <vector>

#include "onvif/DeviceAddress.h"
#include "onvif/OnvifTypes.h"

namespace npk::onvif {

struct TDiscoveryOptions {
  int seconds = 3;
  QString interfaceName;  // empty: every interface that is up and has an IPv4 address
  QHostAddress group{QStringLiteral("239.255.255.250")};
  quint16 port = 3702;
};

struct TDiscoveredDevice {
  TProbeMatch match;
  QUrl device;  // the device service's address to use
  QHostAddress answeredFrom;
  QString interfaceName;
};

class TOnvifDiscovery final : public QObject {
  Q_OBJECT
 public:
  // The probe goes out again after this long, for a datagram that was lost.
  static constexpr int kRepeatMs = 250;

  explicit TOnvifDiscovery(QObject* parent = nullptr);
  ~TOnvifDiscovery() override;

  // Sends the probe; false (and why in *error) when no interface could send it.
  bool Start(const TDiscoveryOptions& options, QString* error);
  void Stop();
  bool Running() const { return running_; }
  // Datagrams that did not read as our probe's matches (for the log).
  int Ignored() const { return ignored_; }

 signals:
  void deviceFound(const npk::onvif::TDiscoveredDevice& device);
  void finished();

 private:
  struct TProbeSocket {
    std::unique_ptr<QUdpSocket> socket;
    QString interfaceName;
  };
  void SendProbe();
  void Read(TProbeSocket& s);

  TDiscoveryOptions options_;
  std::vector<TProbeSocket> sockets_;
  std::set<QString> seen_;  // endpoint references
  std::vector<TLocalNetwork> networks_;
  QByteArray probe_;
  QTimer repeat_, end_;
  bool running_ = false;
  int ignored_ = 0;
};

}  // namespace npk::onvif
