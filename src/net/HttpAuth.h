// Credentials for a camera server: Basic (Base64 of "user:password") and
// Digest (RFC 7616: MD5 and SHA-256, also -sess; qop=auth with a nonce count,
// or the older form without qop). Which one a request carries follows the
// server's last 401. The credentials stay in memory only.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/HttpResponse.h"

namespace npk {

// Standard Base64 (RFC 2045 alphabet, "=" padding, no line breaks) of
// user ":" password.
std::string BasicCredentials(std::string_view user, std::string_view password);

// Fills the span with random bytes. The default draws from the system's
// secure source; tests pass a fixed one.
using RandomBytes = std::function<void(std::span<uint8_t>)>;
RandomBytes SystemRandomBytes();

// Lower-case hexadecimal hash of text with the algorithm's function (MD5 or
// SHA-256; -sess uses the same function).
std::string DigestHash(DigestAlgorithm algorithm, std::string_view text);

struct DigestRequest {
  std::string_view user, password;
  std::string_view method;  // "GET"
  std::string_view uri;     // the request target exactly as sent
  std::string_view cnonce;  // ignored without qop
  uint32_t nonceCount = 1;  // ignored without qop
};

// The "response" value for the challenge: KD(H(A1), nonce:nc:cnonce:auth:H(A2))
// with qop, KD(H(A1), nonce:H(A2)) without it.
std::string DigestResponse(const AuthChallenge& challenge, const DigestRequest& request);

// The whole Authorization value "Digest username=..., response=..." in the
// order of RFC 7616's example. Quoted values are escaped; empty when the user
// name or the uri holds a control character (it would break the request).
std::string DigestAuthorization(const AuthChallenge& challenge, const DigestRequest& request);

// "%08x" of the nonce count, as the nc parameter is written.
std::string NonceCountText(uint32_t nonceCount);

enum class AuthNext {
  Invalid,
  RetryNow,     // connect again at once: the answer to this challenge has not been tried yet
  AskUser,      // open the login panel: no credentials yet
  Refused,      // open the login panel: the last request's credentials were refused
  Unsupported,  // open the login panel, but nothing is sent: no challenge this client can answer
};

// Why a 401 gets no credentials, from ResponseHead::unsupported: "the camera
// asks for Digest SHA-512-256, which is not supported", or "the camera's
// challenge cannot be read" when none of them could be named.
std::string UnsupportedChallengeText(const std::vector<std::string>& unsupported);

// The reason a 401 gives, where naming the camera ("HOST:PORT"), told apart
// by what happens next: none given yet ("user ID and password asked for by
// 127.0.0.1:8090 (HTTP 401 Unauthorized)"), given and refused ("... refused
// by ..."), not sent at all ("user ID and password not sent to
// 127.0.0.1:8090: " and UnsupportedChallengeText), or about to be answered
// ("HTTP 401 Unauthorized from 127.0.0.1:8090").
std::string LoginReason(AuthNext next, const ResponseHead& head, std::string_view where);

// One viewer's login. The wiring calls OnUnauthorized for every 401,
// OnAdmitted for every other answer, and AuthorizationFor for every request.
class HttpCredentials {
 public:
  explicit HttpCredentials(RandomBytes random = SystemRandomBytes());

  // New credentials (the login panel's "OK", a URL's userinfo). The known
  // challenge is kept, so the next request answers it at once. The same
  // credentials again change nothing, so CheckURL may pass a URL's userinfo
  // at every restart without lifting the bound on automatic retries.
  void Set(std::string user, std::string password);
  // Forgets the credentials and the challenge (a load of the settings).
  void Clear();
  bool HasCredentials() const { return !user_.empty() || !password_.empty(); }
  const std::string& User() const { return user_; }
  // The scheme the next request uses: Invalid while no 401 has named one.
  AuthScheme Scheme() const { return challenge_.scheme; }

  // The value of the next request's "Authorization" line, or empty for no
  // line. Credentials are sent only once a 401 has named the scheme (a 401
  // without a challenge names Basic), so a Digest server never receives the
  // password in Base64. Each Digest request counts the nonce up and draws a
  // fresh cnonce.
  std::string AuthorizationFor(std::string_view method, std::string_view uri);

  // A 401 with these usable challenges (ParseChallenges). Chooses Digest over
  // Basic (the first Digest in the server's order). A 401 that offered no
  // challenge at all asks for Basic, as such servers always did; one whose
  // challenges are all unusable (offered) is answered with nothing at all,
  // never with a scheme the server did not offer: Unsupported.
  // RetryNow when credentials are set and the last request did not already
  // answer this scheme (or the server said the nonce is stale); at most
  // kMaxAutoRetries times in a row, so a refusing server cannot make a loop.
  AuthNext OnUnauthorized(const std::vector<AuthChallenge>& challenges, bool offered = false);
  // The server admitted a request (any answer other than 401).
  void OnAdmitted() { autoRetries_ = 0; }

  static constexpr int kMaxAutoRetries = 2;

 private:
  RandomBytes random_;
  std::string user_, password_;
  AuthChallenge challenge_;  // scheme Invalid: no 401 seen
  uint32_t nonceCount_ = 0;
  AuthScheme lastSent_ = AuthScheme::Invalid;  // what the last request carried; Invalid: nothing
  int autoRetries_ = 0;
};

}  // namespace npk
