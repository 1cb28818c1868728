// The camera server's side of HTTP authentication: Basic, or Digest (RFC
// 7616, MD5 or SHA-256, qop=auth) with fresh nonces and a check of every
// answer, so the viewer's Digest can be tried against a server that refuses
// what is wrong.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "Options.h"

namespace camserver {

inline constexpr const char* kRealm = "npkalto-camserver";

// Nonces handed out lately, each with the highest nonce count it was used
// with; the oldest is forgotten beyond kKept, and a forgotten nonce is stale.
class DigestNonces {
 public:
  static constexpr size_t kKept = 64;
  std::string Issue();
  enum class Use { Invalid, Fresh, Unknown, Replayed };
  // Records nc for a nonce: Fresh when the nonce is known and nc is higher
  // than any before.
  Use Record(const std::string& nonce, uint32_t nc);
  const std::string& Opaque() const { return opaque_; }

 private:
  struct Entry {
    std::string nonce;
    uint32_t highestNc = 0;
  };
  std::deque<Entry> recent_;
  std::string opaque_ = Issue16();
  static std::string Issue16();
};

enum class AuthResult { Invalid, Admitted, Refused, Stale };

// Whether the Authorization value answers the server's credentials in its
// mode. For Digest: the user, realm, uri (= the request target), algorithm,
// qop=auth, opaque and a fresh nonce count must match and the response must
// be right; a right response to a forgotten nonce is Stale.
AuthResult CheckAuthorization(const Options& options, const std::optional<std::string>& authorization,
                              std::string_view method, std::string_view target, DigestNonces& nonces);

// The WWW-Authenticate header line (with CR LF) of a 401 in the server's mode.
std::string ChallengeHeader(const Options& options, DigestNonces& nonces, bool stale);

}  // namespace camserver
