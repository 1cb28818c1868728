// The listening side: accepts clients on a loopback address and gives each
// its own stream session.
#pragma once

#include <QTcpServer>
#include <string>

#include "Options.h"
#include "Picture.h"

namespace camserver {

class Server : public QObject {
  Q_OBJECT
 public:
  Server(const Options& options, QObject* parent = nullptr);
  // Listens; on failure returns false with the reason in *error.
  bool Listen(std::string* error);
  // "http://ADDR:PORT/" once listening.
  std::string Url() const;

 private:
  void OnNewConnection();

  const Options& options_;
  FrameSource frames_;
  QTcpServer server_;
};

}  // namespace camserver
