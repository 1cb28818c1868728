#include "platform/TWSocket.h"

#include <QCryptographicHash>
#include <QMetaObject>
#include <QSslCertificate>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "platform/HostLookup.h"

namespace npk {

namespace {
// Unread bytes Qt may hold for us; beyond it the kernel's window pushes back
// on the server, as an unread socket does.
constexpr qint64 kReadBufferBytes = 256 * 1024;
// Data-available events per pass of the event loop at most, so that one
// socket cannot hold the loop.
constexpr int kEventsPerDelivery = 32;
}  // namespace

const char* SocketStateName(TSocketState s) {
  switch (s) {
    case wsInvalidState:
      return "wsInvalidState";
    case wsOpened:
      return "wsOpened";
    case wsBound:
      return "wsBound";
    case wsConnecting:
      return "wsConnecting";
    case wsConnected:
      return "wsConnected";
    case wsAccepting:
      return "wsAccepting";
    case wsListening:
      return "wsListening";
    case wsClosed:
      return "wsClosed";
  }
  return "wsInvalidState";
}

TWSocket::TWSocket(QObject* parent) : QObject(parent) {
  UseSocket(false);
}

void TWSocket::UseSocket(bool tls) {
  if (socket_ && (ssl_ != nullptr) == tls) return;
  if (socket_) {
    // Its last signals must not reach us; it may be inside one of them.
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
  }
  // A plain socket never loads the TLS library.
  ssl_ = tls ? new QSslSocket(this) : nullptr;
  socket_ = tls ? ssl_ : new QTcpSocket(this);
  socket_->setReadBufferSize(kReadBufferBytes);
  connect(socket_, &QTcpSocket::connected, this, [this] {
    if (ssl_)
      handshaking_ = true;  // TLS: connected once the handshake is done
    else
      HandleConnected();
  });
  connect(socket_, &QTcpSocket::readyRead, this, &TWSocket::HandleReadyRead);
  connect(socket_, &QTcpSocket::disconnected, this, &TWSocket::HandleDisconnected);
  connect(socket_, &QAbstractSocket::errorOccurred, this, &TWSocket::HandleError);
  if (ssl_) {
    connect(ssl_, &QSslSocket::sslErrors, this, &TWSocket::HandleSslErrors);
    connect(ssl_, &QSslSocket::encrypted, this, &TWSocket::HandleEncrypted);
  }
}

std::string TWSocket::ErrorText() const {
  return lastError_;
}

TWSocket::~TWSocket() {
  // No events during destruction: the owner is going away.
  OnSessionConnected = nullptr;
  OnDataAvailable = nullptr;
  OnChangeState = nullptr;
  CancelLookup();
  socket_->abort();
}

void TWSocket::SetState(TSocketState s) {
  if (s == state_) return;
  const TSocketState old = state_;
  state_ = s;
  if (OnChangeState) OnChangeState(*this, old, s);
}

void TWSocket::Connect() {
  UseSocket(Tls);
  CancelLookup();
  addresses_.clear();
  socket_->abort();
  peerClosed_ = false;
  closing_ = false;
  connecting_ = true;
  peerJudged_ = false;
  handshaking_ = false;
  lastError_.clear();
  bool ok = false;
  const uint port = QString::fromStdString(Port).trimmed().toUInt(&ok);
  SetState(wsConnecting);
  if (!ok || port == 0 || port > 65535 || Addr.empty()) {
    // Reported like any failed attempt: through the connected event, then closed.
    QMetaObject::invokeMethod(
        this,
        [this] {
          lastError_ = "no host or port";
          FailConnect(QAbstractSocket::HostNotFoundError);
        },
        Qt::QueuedConnection);
    return;
  }
  port_ = static_cast<quint16>(port);
  // Looked up here rather than by the socket, so that an abort lets a lookup
  // that hangs go at once (see HostLookup.h).
  lookup_ = LookUpHost(Addr, [this](const THostLookupResult& result) {
    lookup_ = 0;
    if (result.addresses.empty()) {
      lastError_ = result.error;
      FailConnect(result.notFound ? QAbstractSocket::HostNotFoundError : QAbstractSocket::UnknownSocketError);
      return;
    }
    addresses_ = result.addresses;
    nextAddress_ = 0;
    ConnectToNextAddress();
  });
}

void TWSocket::ConnectToNextAddress() {
  const QHostAddress address = addresses_[nextAddress_++];
  if (ssl_) {
    // The certificate is judged for the name asked for, not the address.
    const QString host = QString::fromStdString(Addr);
    ssl_->setPeerVerifyName(host);
    ssl_->connectToHostEncrypted(address.toString(), port_, host);
  } else {
    socket_->connectToHost(address, port_);
  }
}

void TWSocket::CancelLookup() {
  if (lookup_ == 0) return;
  CancelHostLookup(lookup_);
  lookup_ = 0;
}

namespace {
// A few words a user can act on for a complaint of the store, and its rank:
// what the camera's owner can mend (a date, a name) comes first, so that an
// expired certificate says so, whatever else is wrong with it.
std::pair<int, std::string> CertificateComplaint(const QSslError& error) {
  switch (error.error()) {
    case QSslError::CertificateExpired:
      return {0, "expired"};
    case QSslError::CertificateNotYetValid:
      return {0, "not yet valid"};
    case QSslError::CertificateRevoked:
      return {1, "revoked"};
    case QSslError::HostNameMismatch:
      return {2, "issued for another name"};
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
      return {3, "self-signed"};
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
      return {4, "issuer unknown"};
    case QSslError::CertificateUntrusted:
    case QSslError::CertificateRejected:
      return {5, "not trusted"};
    default:
      return {6, error.errorString().toStdString()};
  }
}
}  // namespace

void TWSocket::HandleSslErrors(const QList<QSslError>& errors) {
  if (peerJudged_) return;
  std::vector<std::pair<int, std::string>> complaints;
  for (const QSslError& e : errors) complaints.push_back(CertificateComplaint(e));
  std::stable_sort(complaints.begin(), complaints.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> said;
  std::string reason;
  for (const auto& complaint : complaints) {
    const std::string& words = complaint.second;
    if (words.empty() || std::find(said.begin(), said.end(), words) != said.end()) continue;
    said.push_back(words);
    reason += (reason.empty() ? "" : ", ") + words;
  }
  // Ignored only for this handshake and only when the owner accepts the peer.
  if (PeerAccepted(false, reason)) ssl_->ignoreSslErrors();
}

void TWSocket::HandleEncrypted() {
  handshaking_ = false;
  // No complaint from the store came; the owner may still refuse (a pin).
  if (!peerJudged_ && !PeerAccepted(true, {})) {
    lastError_ = "certificate refused";
    FailConnect(QAbstractSocket::SslHandshakeFailedError);
    return;
  }
  HandleConnected();
}

bool TWSocket::PeerAccepted(bool verifiedByStore, const std::string& storeReason) {
  peerJudged_ = true;
  TPeerCertificate peer;
  peer.verifiedByStore = verifiedByStore;
  peer.storeReason = storeReason;
  const QSslCertificate cert = ssl_->peerCertificate();
  if (!cert.isNull()) {
    const QByteArray d = cert.digest(QCryptographicHash::Sha256);
    peer.sha256.assign(d.begin(), d.end());
  }
  if (!OnVerifyPeer) return verifiedByStore;
  return OnVerifyPeer(*this, peer);
}

void TWSocket::FailConnect(QAbstractSocket::SocketError error) {
  CancelLookup();
  connecting_ = false;
  handshaking_ = false;
  if (OnSessionConnected) OnSessionConnected(*this, ErrorCode(error));
  socket_->abort();
  SetState(wsClosed);
}

void TWSocket::HandleConnected() {
  connecting_ = false;
  SetState(wsConnected);
  if (OnSessionConnected) OnSessionConnected(*this, 0);
  ScheduleDelivery();
}

void TWSocket::HandleError(QAbstractSocket::SocketError error) {
  if (connecting_) {
    // The name's next address, as a socket given the name would try it.
    if (!handshaking_ && nextAddress_ < addresses_.size() &&
        (error == QAbstractSocket::ConnectionRefusedError || error == QAbstractSocket::NetworkError ||
         error == QAbstractSocket::SocketTimeoutError)) {
      socket_->abort();
      ConnectToNextAddress();
      return;
    }
    if (lastError_.empty()) lastError_ = socket_->errorString().toStdString();
    FailConnect(error);
    return;
  }
  if (error == QAbstractSocket::RemoteHostClosedError) return;  // handled as a disconnect
  if (socket_->state() == QAbstractSocket::UnconnectedState) HandleDisconnected();
}

void TWSocket::HandleDisconnected() {
  if (state_ == wsClosed) return;
  if (closing_) {
    // Our own orderly close has finished: unread data is not wanted.
    closing_ = false;
    socket_->abort();
    SetState(wsClosed);
    return;
  }
  peerClosed_ = true;
  ScheduleDelivery();
}

void TWSocket::HandleReadyRead() {
  // Arriving data is an event of the loop already: delivered at once, with
  // no further event queued (and no wakeup of the loop for it).
  if (paused_ || delivering_) return;
  Deliver();
}

void TWSocket::ScheduleDelivery() {
  if (paused_ || deliveryQueued_) return;
  deliveryQueued_ = true;
  QMetaObject::invokeMethod(this, &TWSocket::Deliver, Qt::QueuedConnection);
}

void TWSocket::Deliver() {
  deliveryQueued_ = false;
  if (paused_ || state_ == wsClosed) return;
  // Like the platform's read notification, the event comes again while
  // unread bytes remain and the last event read some: here several times in
  // one pass, so that a burst is taken in before the reader's own work runs.
  // A handler that reads nothing is not asked again until more data arrives
  // or it resumes.
  bool readSome = false;
  delivering_ = true;  // a handler that runs the event loop gets no nested delivery
  for (int i = 0; i < kEventsPerDelivery && !paused_ && state_ != wsClosed; ++i) {
    const qint64 before = socket_->bytesAvailable();
    if (before <= 0) break;
    if (OnDataAvailable) OnDataAvailable(*this, 0);
    readSome = socket_->bytesAvailable() < before;
    if (!readSome) break;
  }
  delivering_ = false;
  if (paused_ || state_ == wsClosed) return;
  if (socket_->bytesAvailable() > 0) {
    if (readSome) ScheduleDelivery();
    return;
  }
  // The close is seen only after every byte before it has been read.
  if (peerClosed_) {
    socket_->abort();
    SetState(wsClosed);
  }
}

void TWSocket::SendStr(const std::string& text) {
  if (socket_->state() != QAbstractSocket::ConnectedState) return;
  socket_->write(text.data(), static_cast<qint64>(text.size()));
}

int TWSocket::Receive(void* buffer, int size) {
  if (size <= 0) return 0;
  const qint64 n = socket_->read(static_cast<char*>(buffer), size);
  return n > 0 ? static_cast<int>(n) : 0;
}

void TWSocket::Pause() {
  paused_ = true;
}

void TWSocket::Resume() {
  paused_ = false;
  if (socket_->bytesAvailable() > 0 || peerClosed_) ScheduleDelivery();
}

void TWSocket::Close() {
  CancelLookup();
  if (state_ == wsClosed) return;
  connecting_ = false;
  handshaking_ = false;
  if (socket_->state() == QAbstractSocket::ConnectedState) {
    closing_ = true;
    socket_->disconnectFromHost();
    if (socket_->state() != QAbstractSocket::UnconnectedState) return;  // closes when written
    closing_ = false;
  } else {
    socket_->abort();
  }
  SetState(wsClosed);
}

void TWSocket::Abort() {
  CancelLookup();
  connecting_ = false;
  handshaking_ = false;
  closing_ = false;
  socket_->abort();
  SetState(wsClosed);
}

uint16_t TWSocket::ErrorCode(QAbstractSocket::SocketError error) {
  // The numbers a Windows socket would report, so logs read the same.
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      return WSAECONNREFUSED;
    case QAbstractSocket::HostNotFoundError:
      return WSAHOST_NOT_FOUND;
    case QAbstractSocket::SocketTimeoutError:
      return WSAETIMEDOUT;
    case QAbstractSocket::NetworkError:
      return 10065;
    case QAbstractSocket::SocketAccessError:
      return 10013;
    default:
      return 10050;
  }
}

}  // namespace npk
