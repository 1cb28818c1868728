/*
 * Builds the challenge for a 401 and judges the Authorization value that comes back. In Digest
 * mode both share one DigestNonces: ChallengeHeader puts a new nonce and the object's opaque value
 * in the header, and CheckAuthorization compares that opaque, recomputes the response and has
 * Record check the nonce count. An answer is therefore admitted only with the object that issued
 * its challenge. Basic mode leaves the nonces untouched.
 */
#include "Auth.h"

#include <QRandomGenerator>
#include <charconv>

#include "HttpRequest.h"
#include "net/HttpAuth.h"
#include "net/HttpResponse.h"

namespace camserver {
namespace {

npk::DigestAlgorithm AlgorithmOf(AuthMode mode) {
  return mode == AuthMode::DigestSha256 ? npk::DigestAlgorithm::Sha256 : npk::DigestAlgorithm::Md5;
}

// Hex digits match in either case, so "AB" equals "ab"; differing lengths fail at once.
bool SameHex(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned diff = 0;  // no early exit: the time taken says nothing about the digest
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return static_cast<unsigned>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    diff |= lower(a[i]) ^ lower(b[i]);
  }
  return diff == 0;
}

// Takes exactly eight hex digits, which always fit 32 bits: "0000000a" gives 10. "a" fails on
// length, and "0x000001" because parsing stops at the x. A missing nc arrives as an empty string
// and fails too.
std::optional<uint32_t> NonceCount(std::string_view text) {
  uint32_t value = 0;
  if (text.size() != 8) return std::nullopt;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Sixteen random bytes, each written as two digits, so the text has 32 characters.
std::string DigestNonces::Issue16() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    const auto b = QRandomGenerator::system()->bounded(256);
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// The 65th nonce pushes out the first. A count starts at 0, so the lowest nc that Record accepts
// is 1.
std::string DigestNonces::Issue() {
  Entry e{Issue16(), 0};
  recent_.push_back(e);
  if (recent_.size() > kKept) recent_.pop_front();
  return e.nonce;
}

DigestNonces::Use DigestNonces::Record(const std::string& nonce, uint32_t nc) {
  for (Entry& e : recent_) {
    if (e.nonce != nonce) continue;
    // Counts may skip but not return: after 5, 7 is Fresh and a late 6 is Replayed.
    if (nc <= e.highestNc) return Use::Replayed;
    e.highestNc = nc;
    return Use::Fresh;
  }
  return Use::Unknown;
}

AuthResult CheckAuthorization(const Options& options, const std::optional<std::string>& authorization,
                              std::string_view method, std::string_view target, DigestNonces& nonces) {
  if (options.authMode == AuthMode::Basic)
    return CheckBasicCredentials(authorization, options.user, options.password) ? AuthResult::Admitted
                                                                                : AuthResult::Refused;
  if (!authorization) return AuthResult::Refused;
  const auto list = npk::ParseAuthList(*authorization);
  if (list.size() != 1 || list.front().scheme != "Digest") return AuthResult::Refused;
  const npk::AuthParams& p = list.front();
  const auto param = [&](std::string_view name) { return p.Param(name).value_or(""); };
  // A Digest answer without an algorithm means MD5, so it fails the comparison below when the
  // server is in SHA-256 mode.
  const std::string algorithm = p.Param("algorithm").value_or("MD5");
  const auto nc = NonceCount(param("nc"));
  if (param("username") != options.user || param("realm") != kRealm || param("uri") != target ||
      npk::DigestAlgorithmOf(algorithm) != AlgorithmOf(options.authMode) || param("qop") != "auth" || !nc ||
      param("cnonce").empty() || param("opaque") != nonces.Opaque())
    return AuthResult::Refused;

  npk::AuthChallenge challenge;
  challenge.scheme = npk::AuthScheme::Digest;
  challenge.realm = kRealm;
  challenge.nonce = param("nonce");
  challenge.algorithm = AlgorithmOf(options.authMode);
  challenge.qopAuth = true;
  const std::string cnonce = param("cnonce");
  const std::string expected =
      npk::DigestResponse(challenge, {options.user, options.password, method, target, cnonce, *nc});
  // Compared before Record, so that a wrong response cannot raise the nonce's count and spoil the
  // client's next right one.
  if (!SameHex(expected, param("response"))) return AuthResult::Refused;
  switch (nonces.Record(challenge.nonce, *nc)) {
    case DigestNonces::Use::Fresh:
      return AuthResult::Admitted;
    case DigestNonces::Use::Unknown:
      // The password was right and only the nonce is forgotten.
      return AuthResult::Stale;
    case DigestNonces::Use::Replayed:
    case DigestNonces::Use::Invalid:
      break;
  }
  return AuthResult::Refused;
}

std::string ChallengeHeader(const Options& options, DigestNonces& nonces, bool stale) {
  if (options.authMode == AuthMode::Basic)
    return std::string("WWW-Authenticate: Basic realm=\"") + kRealm + "\"\r\n";
  std::string h = std::string("WWW-Authenticate: Digest realm=\"") + kRealm + "\", qop=\"auth\", algorithm=";
  h += npk::DigestAlgorithmName(AlgorithmOf(options.authMode));
  // Every Digest challenge issues a nonce, and so may push the oldest one out of the list.
  h += ", nonce=\"" + nonces.Issue() + "\", opaque=\"" + nonces.Opaque() + "\"";
  if (stale) h += ", stale=true";
  h += "\r\n";
  return h;
}

}  // namespace camserver
