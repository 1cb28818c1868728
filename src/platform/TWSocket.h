// The live connection's socket component over QTcpSocket, with the semantics
// the control relies on: events on the GUI thread, Pause/Resume stopping and
// restarting their delivery, Abort closing at once, a failed connect reported
// by the connected event with an error code, and a change-state event when
// the socket reaches closed.
#pragma once

#include <QObject>
#include <QTcpSocket>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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

 private:
  void SetState(TSocketState s);
  void HandleReadyRead();
  void ScheduleDelivery();
  void Deliver();
  void HandleConnected();
  void HandleError(QAbstractSocket::SocketError error);
  void HandleDisconnected();
  static uint16_t ErrorCode(QAbstractSocket::SocketError error);

  QTcpSocket* socket_;
  TSocketState state_ = wsClosed;
  bool paused_ = false;
  bool deliveryQueued_ = false;
  bool delivering_ = false;
  bool peerClosed_ = false;  // the peer closed; reported once the data is read
  bool connecting_ = false;
  bool closing_ = false;  // an orderly close of ours is under way
};

}  // namespace npk
