// The live connection's socket component over QTcpSocket, with the semantics
// the control relies on: events on the GUI thread, Pause/Resume stopping and
// restarting their delivery, Abort closing at once, a failed connect reported
// by the connected event with an error code, and a change-state event when
// the socket reaches closed. With Tls set the same socket speaks TLS
// (QSslSocket): connected means the handshake is done and the peer accepted.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QSslSocket;
class QSslError;

namespace npk {

enum TSocketState {
  wsInvalidState,
  wsOpened,
  wsBound,
  wsConnecting,
  wsConnected,
  wsAccepting,
  wsListening,
  wsClosed,
};

const char* SocketStateName(TSocketState s);

// The error codes of the connected event that the owner tells apart (the
// numbers a Windows socket reports).
inline constexpr uint16_t WSAETIMEDOUT = 10060;
inline constexpr uint16_t WSAECONNREFUSED = 10061;
inline constexpr uint16_t WSAHOST_NOT_FOUND = 11001;

// What a TLS peer presented, for the owner to accept or refuse.
struct TPeerCertificate {
  bool verifiedByStore = false;  // the system's store vouches for it (name included)
  std::string storeReason;       // why the store does not ("expired, self-signed"); empty when it does
  std::vector<uint8_t> sha256;   // of the certificate (DER); empty when none came
};

class TWSocket final : public QObject {
  Q_OBJECT
 public:
  explicit TWSocket(QObject* parent = nullptr);
  ~TWSocket() override;

  std::string Addr;
  std::string Port;

  // Events, named as the component's.
  std::function<void(TWSocket&, uint16_t error)> OnSessionConnected;
  std::function<void(TWSocket&, uint16_t error)> OnDataAvailable;
  std::function<void(TWSocket&, TSocketState oldState, TSocketState newState)> OnChangeState;
  // TLS only: asked once per connection, before it counts as connected;
  // false refuses the peer and the connect fails. Without a handler only
  // what the store verifies is accepted.
  std::function<bool(TWSocket&, const TPeerCertificate&)> OnVerifyPeer;

  // Set before Connect: the next connection speaks TLS.
  bool Tls = false;
  // The last failure as the socket layer words it (for messages and the log).
  std::string ErrorText() const;

  void Connect();
  // Queues the whole text for sending; ignored while not connected.
  void SendStr(const std::string& text);
  // Copies at most size bytes that have arrived; 0 when nothing could be read.
  int Receive(void* buffer, int size);
  void Pause();
  void Resume();
  void Close();
  void Abort();
  TSocketState State() const { return state_; }
  // TLS only: the TCP connection is made and the handshake is under way.
  bool Handshaking() const { return handshaking_; }
  // The peer has closed; the change to closed comes once its data is read.
  bool PeerClosed() const { return peerClosed_; }

 private:
  void SetState(TSocketState s);
  void HandleReadyRead();
  void ScheduleDelivery();
  void Deliver();
  void HandleConnected();
  void HandleError(QAbstractSocket::SocketError error);
  void HandleDisconnected();
  void HandleSslErrors(const QList<QSslError>& errors);
  void HandleEncrypted();
  bool PeerAccepted(bool verifiedByStore, const std::string& storeReason);
  void FailConnect(QAbstractSocket::SocketError error);
  void ConnectToNextAddress();
  void CancelLookup();
  // A plain or a TLS socket, as Tls asks; the old one goes.
  void UseSocket(bool tls);
  static uint16_t ErrorCode(QAbstractSocket::SocketError error);

  QTcpSocket* socket_ = nullptr;
  QSslSocket* ssl_ = nullptr;  // socket_ as a TLS socket, or null for plain TCP
  bool peerJudged_ = false;    // this connection's certificate has been judged
  bool handshaking_ = false;   // TCP connected, TLS handshake not done
  TSocketState state_ = wsClosed;
  bool paused_ = false;
  bool deliveryQueued_ = false;
  bool delivering_ = false;
  bool peerClosed_ = false;  // the peer closed; reported once the data is read
  bool connecting_ = false;
  bool closing_ = false;  // an orderly close of ours is under way
  std::string lastError_;
  uint64_t lookup_ = 0;  // the host lookup under way (0: none)
  std::vector<QHostAddress> addresses_;
  size_t nextAddress_ = 0;  // the address to try after the one being connected
  quint16 port_ = 0;
};

}  // namespace npk
