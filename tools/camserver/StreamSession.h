// One client of the camera server: reads its request, answers it, and pushes
// frames at the configured rate without ever buffering without bound.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>

#include "Auth.h"
#include "Faults.h"
#include "HttpRequest.h"
#include "Options.h"
#include "Picture.h"

class QTcpSocket;

namespace camserver {

inline constexpr const char* kBoundary = "npkalto-camserver-frame";
inline constexpr int kRequestTimeoutMs = 10000;
inline constexpr int kCloseTimeoutMs = 10000;  // a peer that never reads cannot hold a closing socket
// A timed stream skips frames while more than this waits for the client; a
// flood stream adds a frame whenever less than kFloodLowWater waits.
inline constexpr int64_t kHighWaterBytes = 1 << 20;
inline constexpr int64_t kFloodLowWater = 256 * 1024;

class StreamSession : public QObject {
  Q_OBJECT
 public:
  // Takes over the socket (it becomes a child of the session).
  StreamSession(QTcpSocket* socket, const Options& options, FrameSource& frames, DigestNonces& nonces,
                QObject* parent);
  ~StreamSession() override;

 private:
  enum class State { Invalid, ReadingRequest, Streaming, Stalled, Closing, Closed };

  void OnReadyRead();
  void HandleRequest(std::string_view head);
  void Refuse(int status, std::string_view reason, std::string_view body, std::string_view extraHeaders = {});
  void StartStream(const StreamQuery& query);
  void OnFrameTick();
  void Pump();
  void SendFrame();
  void Queue(std::string_view bytes);
  // Bytes of the answer's body: chunk-framed with --chunked.
  void QueueBody(std::string_view bytes);
  int64_t Backlog() const;
  void OnDripTick();
  void OnBytesWritten();
  void CloseWhenSent();
  void OnDisconnected();
  void LogDisconnect(const std::string& how) const;

  QTcpSocket* socket_;
  const Options& options_;
  FrameSource& frames_;
  DigestNonces& nonces_;
  FaultPlan plan_;
  State state_ = State::ReadingRequest;
  std::string request_;
  std::string peer_;
  std::string summary_ = "no request";

  StreamQuery query_;
  size_t nextCamera_ = 0;
  std::map<int, int64_t> cameraFrames_;
  int64_t framesSent_ = 0;
  int64_t framesSkipped_ = 0;
  uint64_t bytesQueued_ = 0;

  std::string dripPending_;
  size_t dripOffset_ = 0;
  std::mt19937 rng_;

  QTimer requestTimer_;
  QTimer frameTimer_;
  QTimer pumpTimer_;
  QTimer dripTimer_;
  QTimer closeTimer_;
};

}  // namespace camserver
