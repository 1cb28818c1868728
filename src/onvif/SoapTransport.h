// SOAP over HTTP on the window's thread: one POST per call through a shared
// QNetworkAccessManager, each with a deadline, an answer of at most
// kMaxAnswerBytes (a longer one is cut off and refused), and redirects
// followed only within the origin the request was made for: the request
// carries the login, so another origin never sees it.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

#include "onvif/OnvifTypes.h"
#include "onvif/SoapEnvelope.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace npk::onvif {

// A whole answer: its HTTP status and body (a SOAP fault comes with 400 or 500).
struct THttpAnswer {
  int status = 0;
  QString statusText;
  QByteArray body;
};

class TSoapTransport;

// One call in flight; it deletes itself when it has answered.
class TSoapCall final : public QObject {
  Q_OBJECT
 public:
  ~TSoapCall() override;

 private:
  friend class TSoapTransport;
  TSoapCall(QNetworkAccessManager* network, const QUrl& url, TOperation op, std::function<QByteArray()> body,
            int timeoutMs, std::function<void(TResult<THttpAnswer>)> done, QObject* parent);
  void Send();
  void OnMetaData();
  void OnReadyRead();
  void OnFinished();
  void Finish(TResult<THttpAnswer> result);
  void DropReply();

  QNetworkAccessManager* network_;
  QUrl origin_, url_;
  TOperation op_;
  std::function<QByteArray()> body_;
  int timeoutMs_;
  std::function<void(TResult<THttpAnswer>)> done_;
  QNetworkReply* reply_ = nullptr;
  QTimer* deadline_ = nullptr;
  QByteArray answer_;
  int redirects_ = 0;
};

class TSoapTransport final : public QObject {
  Q_OBJECT
 public:
  using TDone = std::function<void(TResult<THttpAnswer>)>;
  explicit TSoapTransport(QNetworkAccessManager* network, QObject* parent = nullptr);
  ~TSoapTransport() override;

  // Posts what body() makes (again for each redirect, so that every attempt
  // has a fresh nonce) to url; done runs once, later, on this thread, unless
  // the call is cancelled or the transport goes first.
  QPointer<TSoapCall> Post(const QUrl& url, TOperation op, std::function<QByteArray()> body, int timeoutMs,
                           TDone done);
  // Ends a call without its answer; nothing for a call that has ended.
  static void Cancel(const QPointer<TSoapCall>& call);

  // Same scheme, host and port.
  static bool SameOrigin(const QUrl& a, const QUrl& b);
  // "HOST:PORT" of a URL, for reasons.
  static QString Where(const QUrl& url);

 private:
  QNetworkAccessManager* network_;
};

}  // namespace npk::onvif
