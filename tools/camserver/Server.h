// The listening side: accepts clients on a loopback address, over plain TCP
// or TLS, and gives each its own stream session.
#pragma once

#include <QTcpServer>
#include <memory>
#include <string>

#include "Auth.h"
#include "Options.h"
#include "Picture.h"

namespace camserver {

class Server : public QObject {
  Q_OBJECT
 public:
  Server(const Options& options, QObject* parent = nullptr);
  // Listens; on failure (also an unreadable certificate or key) returns false
  // with the reason in *error.
  bool Listen(std::string* error);
  // "http://ADDR:PORT/" (or "https://") once listening.
  std::string Url() const;

 private:
  bool MakeTlsServer(std::string* error);
  void OnPendingConnection();

  const Options& options_;
  FrameSource frames_;
  DigestNonces nonces_;
  std::unique_ptr<QTcpServer> server_;
};

}  // namespace camserver
