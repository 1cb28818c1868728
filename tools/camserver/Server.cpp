#include "Server.h"

#include <QHostAddress>
#include <QTcpSocket>

#include "StreamSession.h"

namespace camserver {

Server::Server(const Options& options, QObject* parent)
    : QObject(parent), options_(options), frames_(options) {
  connect(&server_, &QTcpServer::newConnection, this, &Server::OnNewConnection);
}

bool Server::Listen(std::string* error) {
  const QHostAddress address(QString::fromStdString(options_.bindAddress));
  // Checked again here: whatever the caller parsed, never listen beyond loopback.
  if (address.isNull() || !address.isLoopback()) {
    if (error) *error = "not a loopback address: " + options_.bindAddress;
    return false;
  }
  if (!server_.listen(address, static_cast<quint16>(options_.port))) {
    if (error) *error = server_.errorString().toStdString();
    return false;
  }
  return true;
}

std::string Server::Url() const {
  const QHostAddress a = server_.serverAddress();
  const QString host =
      a.protocol() == QAbstractSocket::IPv6Protocol ? "[" + a.toString() + "]" : a.toString();
  return "http://" + host.toStdString() + ":" + std::to_string(server_.serverPort()) + "/";
}

void Server::OnNewConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection())
    new StreamSession(socket, options_, frames_, this);
}

}  // namespace camserver
