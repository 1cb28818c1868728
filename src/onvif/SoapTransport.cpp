/*
 * Carries one SOAP request to its HTTP answer, asynchronously, through Qt's signals. Post creates
 * a call as a child of the transport and sends it; the reply's signals then collect the body under
 * a size limit until the call finishes, fails or is redirected. A redirect within the origin sends
 * again from the same call, under the same deadline. Outcomes meet in Finish, which hands over the
 * result and schedules the call's deletion, while Cancel and destruction end a call silently.
 */
#include "onvif/SoapTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace npk::onvif {

namespace {

constexpr int kMaxRedirects = 3;
// What the reply may hold unread; the rest waits in the socket.
constexpr qint64 kReadBufferBytes = 64 * 1024;

// An explicit port wins; otherwise https gives 443 and any other scheme 80.
int DefaultPort(const QUrl& u) {
  return u.port(u.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

QString NetworkReason(QNetworkReply::NetworkError error, const QUrl& url, const QString& detail) {
  const QString where = TSoapTransport::Where(url);
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
      return QStringLiteral("connection refused by %1").arg(where);
    case QNetworkReply::HostNotFoundError:
      return QStringLiteral("host name %1 not found").arg(url.host());
    case QNetworkReply::RemoteHostClosedError:
      return QStringLiteral("%1 closed the connection before answering").arg(where);
    case QNetworkReply::SslHandshakeFailedError:
      return QStringLiteral("TLS with %1 failed (%2)").arg(where, detail);
    default:
      return QStringLiteral("cannot reach %1 (%2)").arg(where, detail);
  }
}

}  // namespace

TSoapCall::TSoapCall(QNetworkAccessManager* network, const QUrl& url, TOperation op,
                     std::function<QByteArray()> body, int timeoutMs,
                     std::function<void(TResult<THttpAnswer>)> done, QObject* parent)
    : QObject(parent),
      network_(network),
      origin_(url),
      url_(url),
      op_(op),
      body_(std::move(body)),
      timeoutMs_(timeoutMs),
      done_(std::move(done)) {
  deadline_ = new QTimer(this);
  deadline_->setSingleShot(true);
  connect(deadline_, &QTimer::timeout, this, [this] {
    // Rounded up to whole seconds: 1500 ms reads as 2 s, and 5000 ms stays 5 s.
    Finish(TError{TFailure::Timeout, QStringLiteral("no answer from %1 within %2 s")
                                         .arg(TSoapTransport::Where(url_))
                                         .arg((timeoutMs_ + 999) / 1000)});
  });
}

TSoapCall::~TSoapCall() {
  // The reply is not a child of the call, so it has to be stopped and released here. The callback
  // does not run.
  DropReply();
}

// The order matters: abort emits finished at once, so the signals are cut and reply_ is cleared
// first, or OnFinished would run again from inside. Deletion is deferred because this may be
// running within one of the reply's own signals.
void TSoapCall::DropReply() {
  if (!reply_) return;
  QNetworkReply* r = reply_;
  reply_ = nullptr;
  r->disconnect(this);
  r->abort();
  r->deleteLater();
}

void TSoapCall::Send() {
  QNetworkRequest request(url_);
  request.setHeader(QNetworkRequest::ContentTypeHeader, ContentTypeFor(op_));
  // Redirects are ours to judge: a login may go only to its own origin.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  // Drops the body of a redirect, which would otherwise be put in front of the real answer.
  answer_.clear();
  reply_ = network_->post(request, body_());
  reply_->setReadBufferSize(kReadBufferBytes);
  connect(reply_, &QNetworkReply::metaDataChanged, this, &TSoapCall::OnMetaData);
  connect(reply_, &QNetworkReply::readyRead, this, &TSoapCall::OnReadyRead);
  connect(reply_, &QNetworkReply::finished, this, &TSoapCall::OnFinished);
  // Started by the first attempt and left running by later ones, so the time limit covers all
  // redirects together.
  if (!deadline_->isActive()) deadline_->start(timeoutMs_);
}

void TSoapCall::OnMetaData() {
  const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
  // A missing length passes here, as with chunked answers; OnReadyRead counts the bytes that
  // really arrive.
  if (length.isValid() && length.toLongLong() > kMaxAnswerBytes)
    Finish(
        TError{TFailure::TooLarge, QStringLiteral("%1 announced an answer of %2 bytes (at most %3 are read)")
                                       .arg(TSoapTransport::Where(url_))
                                       .arg(length.toLongLong())
                                       .arg(kMaxAnswerBytes)});
}

void TSoapCall::OnReadyRead() {
  // One byte beyond the limit is enough to prove an answer too large. With a limit of 1000 and 900
  // bytes held, at most 101 more are read.
  answer_ += reply_->read(kMaxAnswerBytes + 1 - answer_.size());
  if (answer_.size() > kMaxAnswerBytes)
    Finish(TError{TFailure::TooLarge, QStringLiteral("the answer of %1 is larger than %2 bytes")
                                          .arg(TSoapTransport::Where(url_))
                                          .arg(kMaxAnswerBytes)});
}

void TSoapCall::OnFinished() {
  QNetworkReply* r = reply_;
  if (!r) return;
  if (r->bytesAvailable() > 0) {
    OnReadyRead();
    // Reading the rest may have exceeded the limit and finished the call, leaving no reply to look
    // at.
    if (!reply_) return;
  }
  // Zero when no HTTP answer arrived, since the attribute is then missing.
  const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QString statusText =
      QString::fromLatin1(r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray()).left(80);
  if (status >= 300 && status < 400) {
    const QUrl target = r->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    // A relative target is completed from the current address, so "/onvif/media" keeps scheme,
    // host and port.
    const QUrl next = url_.resolved(target);
    if (target.isEmpty() || !next.isValid())
      return Finish(TError{TFailure::Redirected, QStringLiteral("%1 answered HTTP %2 without a place to go")
                                                     .arg(TSoapTransport::Where(url_))
                                                     .arg(status)});
    // A change from http to https counts as another origin too, and ends the call.
    if (!TSoapTransport::SameOrigin(next, origin_))
      return Finish(
          TError{TFailure::Redirected,
                 QStringLiteral("%1 redirected to %2://%3; not followed with the login")
                     .arg(TSoapTransport::Where(url_), next.scheme(), TSoapTransport::Where(next))});
    // Counted before comparing: three redirects are followed and the fourth fails.
    if (++redirects_ > kMaxRedirects)
      return Finish(TError{TFailure::Redirected, QStringLiteral("%1 redirected more than %2 times")
                                                     .arg(TSoapTransport::Where(url_))
                                                     .arg(kMaxRedirects)});
    // The old reply must go before Send overwrites reply_, or its signals would still reach this
    // call.
    DropReply();
    url_ = next;
    Send();
    return;
  }
  // Errors below 200 are the connection's (refused, closed, TLS, proxy); an
  // HTTP status of 400 or 500 is the answer's, and its body holds the fault.
  const int error = static_cast<int>(r->error());
  if ((error > 0 && error < 200) || (status == 0 && error != 0))
    return Finish(TError{TFailure::Network, NetworkReason(r->error(), url_, r->errorString())});
  if (status == 401)
    return Finish(TError{TFailure::LoginRefused,
                         QStringLiteral("%1 refused the login (HTTP 401)").arg(TSoapTransport::Where(url_))});
  Finish(THttpAnswer{status, statusText, answer_});
}

// The callback is moved out first, so it can run just once, and it is called last, from a local
// variable. By then the call is closed, so the callback may cancel it or delete the transport
// without this method touching a member afterwards.
void TSoapCall::Finish(TResult<THttpAnswer> result) {
  DropReply();
  deadline_->stop();
  auto done = std::move(done_);
  done_ = nullptr;
  deleteLater();
  if (done) done(std::move(result));
}

TSoapTransport::TSoapTransport(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent), network_(network) {}

// The calls are children: they go with the transport, without answering.
TSoapTransport::~TSoapTransport() = default;

QPointer<TSoapCall> TSoapTransport::Post(const QUrl& url, TOperation op, std::function<QByteArray()> body,
                                         int timeoutMs, TDone done) {
  auto* call = new TSoapCall(network_, url, op, std::move(body), timeoutMs, std::move(done), this);
  call->Send();
  // The pointer turns null when the call is deleted, which is how Cancel recognises an ended one.
  return call;
}

// Clearing the callback keeps the cancelled call silent. Between Finish and the deferred deletion
// the pointer is still set; the steps then repeat without effect.
void TSoapTransport::Cancel(const QPointer<TSoapCall>& call) {
  if (!call) return;
  call->done_ = nullptr;
  call->DropReply();
  call->deadline_->stop();
  call->deleteLater();
}

bool TSoapTransport::SameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && DefaultPort(a) == DefaultPort(b);
}

QString TSoapTransport::Where(const QUrl& url) {
  // QUrl returns an IPv6 host without brackets; they are put back so the port stays
  // distinguishable, as in [fe80::1]:80.
  const QString host = url.host().contains(u':') ? u'[' + url.host() + u']' : url.host();
  return host + u':' + QString::number(DefaultPort(url));
}

}  // namespace npk::onvif
