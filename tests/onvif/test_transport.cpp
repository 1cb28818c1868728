// The SOAP calls against servers that misbehave on purpose: redirects (the
// login stays with its origin), silence, pages that are not SOAP, 401.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <optional>

#include "OnvifSamples.h"
#include "ScriptedServer.h"
#include "TestSupport.h"
#include "onvif/OnvifDevice.h"

using namespace npk::onvif;
using npktest::ScriptedServer;
using npktest::Step;
using npktest::WaitFor;

namespace {

std::string Answer(const std::string& status, const std::string& body, const std::string& extra = {}) {
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: application/soap+xml\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

struct Call {
  std::optional<TResult<std::vector<TPtzPreset>>> result;
};

// GetPresets of a device whose PTZ service is `ptz`.
std::optional<TResult<std::vector<TPtzPreset>>> Presets(const std::string& ptz, int timeoutMs = 10000) {
  QNetworkAccessManager network;
  TOnvifDevice device(&network, QUrl(QString::fromStdString(ptz)), {"admin", "secret"});
  device.Times().requestMs = timeoutMs;
  std::optional<TResult<std::vector<TPtzPreset>>> result;
  device.Presets(QUrl(QString::fromStdString(ptz)), "main",
                 [&](TResult<std::vector<TPtzPreset>> r) { result = r; });
  WaitFor([&] { return result.has_value(); }, timeoutMs + 5000);
  return result;
}

QString NonceOf(const std::string& request) {
  const QRegularExpression nonce(QStringLiteral("Nonce[^>]*>([^<]+)<"));
  return nonce.match(QString::fromStdString(request)).captured(1);
}

TEST(OnvifTransport, ARedirectToAnotherOriginIsNotFollowed) {
  ScriptedServer elsewhere({Step::AwaitRequest(), Step::Send(Answer("200 OK", ""))});
  ScriptedServer device(
      {Step::AwaitRequest(),
       Step::Send(Answer("307 Temporary Redirect", "", "Location: " + elsewhere.url("/steal") + "\r\n")),
       Step::Close()});
  const auto r = Presets(device.url("/onvif/ptz"));
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->ok());
  EXPECT_EQ(r->error().kind, TFailure::Redirected);
  EXPECT_EQ(r->error().reason.toStdString(),
            "127.0.0.1:" + std::to_string(device.port()) + " redirected to http://127.0.0.1:" +
                std::to_string(elsewhere.port()) + "; not followed with the login");
  EXPECT_EQ(elsewhere.connections(), 0);
}

TEST(OnvifTransport, ARedirectWithinTheOriginIsFollowedWithAFreshNonce) {
  const std::string presets = npktest::OnvifSampleXml("presets");
  ScriptedServer device([&](int connection) {
    if (connection == 0)
      return npktest::Script{Step::AwaitRequest(), Step::Wait(100),
                             Step::Send(Answer("308 Permanent Redirect", "", "Location: /onvif/PTZ2\r\n"))};
    return npktest::Script{Step::AwaitRequest(), Step::Wait(100), Step::Send(Answer("200 OK", presets))};
  });
  const auto r = Presets(device.url("/onvif/ptz"));
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->ok()) << r->error().reason.toStdString();
  EXPECT_EQ(r->value().size(), 2u);
  ASSERT_EQ(device.connections(), 2);
  EXPECT_NE(device.requests()[1].find("POST /onvif/PTZ2 "), std::string::npos);
  const QString first = NonceOf(device.requests()[0]), second = NonceOf(device.requests()[1]);
  EXPECT_FALSE(first.isEmpty());
  EXPECT_NE(first, second);  // a nonce is never sent twice
}

TEST(OnvifTransport, AnswersThatAreNoSoap) {
  struct Row {
    const char* what;
    npktest::Script script;
    TFailure kind;
    std::string reason;  // with PORT for the server's port
  };
  const Row rows[] = {
      {"silence",
       {Step::AwaitRequest(), Step::Stall()},
       TFailure::Timeout,
       "no answer from 127.0.0.1:PORT within 1 s"},
      {"a web page",
       {Step::AwaitRequest(), Step::Send(Answer("404 Not Found", "<html><body>no</body></html>"))},
       TFailure::Network,
       "HTTP 404 Not Found from 127.0.0.1:PORT"},
      {"HTTP 401",
       {Step::AwaitRequest(), Step::Send(Answer("401 Unauthorized", ""))},
       TFailure::LoginRefused,
       "127.0.0.1:PORT refused the login (HTTP 401)"},
      {"a close before the answer",
       {Step::AwaitRequest(), Step::Close()},
       TFailure::Network,
       "127.0.0.1:PORT closed the connection before answering"},
      {"a fault with HTTP 500",
       {Step::AwaitRequest(),
        Step::Send(Answer("500 Internal Server Error", npktest::OnvifSampleXml("fault")))},
       TFailure::Fault,
       "the device answered with a fault (ActionNotSupported: Optional Action Not Implemented)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScriptedServer server(row.script);
    const auto r = Presets(server.url("/onvif/ptz"), 1000);
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->ok());
    EXPECT_EQ(r->error().kind, row.kind);
    std::string want = row.reason;
    if (const size_t at = want.find("PORT"); at != std::string::npos)
      want.replace(at, 4, std::to_string(server.port()));
    EXPECT_EQ(r->error().reason.toStdString(), want);
  }
}

}  // namespace
