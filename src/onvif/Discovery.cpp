/*
 * Finds devices by multicasting one probe from a UDP socket per usable interface and turning the
 * answers into deviceFound signals. Start opens the sockets, sends at once and arms two
 * single-shot timers: one repeats the probe, the other stops the search and emits finished.
 * Answers arrive through readyRead into Read, which parses them, drops endpoints already seen and
 * picks the address to use. All state belongs to one search and is reset by the next Start.
 */
#include "onvif/Discovery.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUuid>

#include "onvif/OnvifAnswers.h"
#include "onvif/SoapEnvelope.h"

namespace npk::onvif {

namespace {

// However many devices answer, no more are reported than this.
constexpr size_t kMaxDevices = 1024;

QHostAddress FirstIpv4(const QNetworkInterface& i) {
  for (const QNetworkAddressEntry& e : i.addressEntries())
    if (e.ip().protocol() == QAbstractSocket::IPv4Protocol) return e.ip();
  return {};
}

}  // namespace

TOnvifDiscovery::TOnvifDiscovery(QObject* parent) : QObject(parent) {
  repeat_.setSingleShot(true);
  end_.setSingleShot(true);
  connect(&repeat_, &QTimer::timeout, this, &TOnvifDiscovery::SendProbe);
  // Stop runs first, so a slot of finished sees Running() as false. Calling Stop directly ends a
  // search without emitting finished.
  connect(&end_, &QTimer::timeout, this, [this] {
    Stop();
    emit finished();
  });
}

TOnvifDiscovery::~TOnvifDiscovery() = default;

bool TOnvifDiscovery::Start(const TDiscoveryOptions& options, QString* error) {
  Stop();
  options_ = options;
  seen_.clear();
  ignored_ = 0;
  networks_ = LocalNetworks();
  // One message id is made per search, and the repeat sends the very same bytes.
  probe_ = BuildProbe(QUuid::createUuid().toString(QUuid::WithoutBraces).prepend(u"urn:uuid:"));
  QStringList problems;
  bool named = false;
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
    if (!options.interfaceName.isEmpty() && i.name() != options.interfaceName) continue;
    named = true;
    // Loopback counts: a device on this machine answers there (and it is
    // the only interface of a test's own network).
    const QHostAddress address = FirstIpv4(i);
    if (!(i.flags() & QNetworkInterface::IsUp) || address.isNull()) {
      if (!options.interfaceName.isEmpty())
        problems << QStringLiteral("interface %1 is down or has no IPv4 address").arg(i.name());
      continue;
    }
    auto socket = std::make_unique<QUdpSocket>();
    // Port 0 lets the system pick a free port; devices send their unicast answers back to it.
    if (!socket->bind(address, 0)) {
      problems << QStringLiteral("%1: %2").arg(i.name(), socket->errorString());
      continue;
    }
    socket->setMulticastInterface(i);
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
    QUdpSocket* raw = socket.get();
    sockets_.push_back({std::move(socket), i.name()});
    // The slot captures an index, not a reference, because sockets_ can reallocate while this loop
    // is still adding to it.
    const size_t index = sockets_.size() - 1;
    connect(raw, &QUdpSocket::readyRead, this, [this, index] { Read(sockets_[index]); });
  }
  if (!options.interfaceName.isEmpty() && !named)
    problems << QStringLiteral("no interface named %1").arg(options.interfaceName);
  // Problems with single interfaces are reported only when no socket is left; one working
  // interface is enough for the search to go on.
  if (sockets_.empty()) {
    if (error)
      *error = problems.isEmpty() ? QStringLiteral("no interface is up with an IPv4 address")
                                  : problems.join(u"; ");
    return false;
  }
  running_ = true;
  SendProbe();
  repeat_.start(kRepeatMs);
  // Zero or negative seconds count as 1, so the search lasts at least 1000 ms and the repeat at
  // 250 ms falls within it.
  end_.start(std::max(options.seconds, 1) * 1000);
  return true;
}

void TOnvifDiscovery::Stop() {
  repeat_.stop();
  end_.stop();
  running_ = false;
  // Stop may come from a slot of deviceFound, inside a socket's readyRead.
  for (TProbeSocket& s : sockets_) {
    // Disconnected before the list is cleared, since the readyRead slot would otherwise index an
    // entry that no longer exists.
    s.socket->disconnect(this);
    s.socket.release()->deleteLater();
  }
  sockets_.clear();
}

void TOnvifDiscovery::SendProbe() {
  for (TProbeSocket& s : sockets_) s.socket->writeDatagram(probe_, options_.group, options_.port);
}

void TOnvifDiscovery::Read(TProbeSocket& s) {
  while (s.socket->hasPendingDatagrams()) {
    const QNetworkDatagram datagram = s.socket->receiveDatagram(kMaxAnswerBytes);
    if (!running_) continue;
    const TResult<std::vector<TProbeMatch>> matches = ReadProbeMatches(datagram.data());
    if (!matches.ok()) {
      ++ignored_;
      continue;
    }
    // A device may answer both probes, or on several interfaces. The first accepted answer decides
    // its address and interface, and later ones with the same endpoint are dropped.
    for (const TProbeMatch& m : matches.value()) {
      if (seen_.size() >= kMaxDevices || seen_.count(m.endpoint)) continue;
      const std::optional<QUrl> device = ChooseDeviceAddress(m.xaddrs, datagram.senderAddress(), networks_);
      if (!device) continue;
      seen_.insert(m.endpoint);
      emit deviceFound({m, *device, datagram.senderAddress(), s.interfaceName});
      if (!running_) return;  // stopped by a slot: s has gone
    }
  }
}

}  // namespace npk::onvif
