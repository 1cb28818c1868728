/*
 * Opens the loopback listening socket, plain or over TLS, and gives each accepted connection a
 * stream session. Listen() has to come first: it checks the address, chooses the kind of server,
 * connects the signal and only then binds. The sessions share the options, the frame source and
 * the digest nonces by reference, and as children of this object they are destroyed with it.
 */
#include "Server.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <cstdio>

#include "StreamSession.h"

namespace camserver {

// Keeps a reference to the options, so the caller's object must outlive this one and its sessions.
Server::Server(const Options& options, QObject* parent)
    : QObject(parent), options_(options), frames_(options) {}

bool Server::MakeTlsServer(std::string* error) {
  const auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!QSslSocket::supportsSsl()) return fail("this Qt has no TLS backend");
  const QList<QSslCertificate> chain =
      QSslCertificate::fromPath(QString::fromStdString(options_.tlsCert), QSsl::Pem);
  if (chain.isEmpty()) return fail("cannot read a PEM certificate from " + options_.tlsCert);
  QFile keyFile(QString::fromStdString(options_.tlsKey));
  if (!keyFile.open(QIODevice::ReadOnly)) return fail("cannot open the key " + options_.tlsKey);
  const QByteArray pem = keyFile.readAll();
  QSslKey key;
  // QSslKey has to be told the algorithm and is null when the PEM does not match it, so an EC key
  // fails the first try and is taken on the second.
  for (QSsl::KeyAlgorithm alg : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
    key = QSslKey(pem, alg, QSsl::Pem);
    if (!key.isNull()) break;
  }
  if (key.isNull()) return fail("cannot read a PEM private key from " + options_.tlsKey);

  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setLocalCertificateChain(chain);
  config.setPrivateKey(key);
  config.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients need no certificate of their own
  auto tls = std::make_unique<QSslServer>();
  tls->setSslConfiguration(config);
  // A failed handshake is the client's business; say so and go on serving.
  connect(tls.get(), &QSslServer::errorOccurred, this, [](QSslSocket* socket, QAbstractSocket::SocketError) {
    std::fprintf(stderr, "npkalto-camserver: TLS client %s: %s\n",
                 socket->peerAddress().toString().toStdString().c_str(),
                 socket->errorString().toStdString().c_str());
  });
  // Handed over only now, so a failure above leaves server_ as it was.
  server_ = std::move(tls);
  return true;
}

bool Server::Listen(std::string* error) {
  const QHostAddress address(QString::fromStdString(options_.bindAddress));
  // Checked again here: whatever the caller parsed, never listen beyond loopback.
  if (address.isNull() || !address.isLoopback()) {
    if (error) *error = "not a loopback address: " + options_.bindAddress;
    return false;
  }
  if (options_.tls()) {
    if (!MakeTlsServer(error)) return false;
  } else {
    server_ = std::make_unique<QTcpServer>();
  }
  // A TLS client becomes pending only once its handshake is done.
  connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &Server::OnPendingConnection);
  if (!server_->listen(address, static_cast<quint16>(options_.port))) {
    if (error) *error = server_->errorString().toStdString();
    return false;
  }
  return true;
}

std::string Server::Url() const {
  if (!server_) return {};
  // Address and port come from the bound socket, so the URL is right even for port 0, where the
  // system picks one.
  const QHostAddress a = server_->serverAddress();
  // An IPv6 address needs brackets, or its colons would run into the port's: [::1]:8080.
  const QString host =
      a.protocol() == QAbstractSocket::IPv6Protocol ? "[" + a.toString() + "]" : a.toString();
  return std::string(options_.tls() ? "https://" : "http://") + host.toStdString() + ":" +
         std::to_string(server_->serverPort()) + "/";
}

void Server::OnPendingConnection() {
  // One signal may stand for several waiting clients, so take them until none is left. The session
  // deletes itself after its disconnect.
  while (QTcpSocket* socket = server_->nextPendingConnection())
    new StreamSession(socket, options_, frames_, nonces_, this);
}

}  // namespace camserver
