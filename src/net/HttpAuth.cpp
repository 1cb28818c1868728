/*
 * Answers a server's 401 with Basic or Digest credentials and decides what happens after a
 * refusal. OnUnauthorized picks and stores a challenge, AuthorizationFor builds the next request's
 * header from it and notes the scheme sent, and the next OnUnauthorized compares that note with
 * the new challenge to tell a first try from a refused login. The nonce count and the retry count
 * carry over between these calls, so both must be called in step with the requests.
 */
#include "net/HttpAuth.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

namespace npk {

namespace {

constexpr size_t kCnonceBytes = 16;

bool HasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    // Without the cast, bytes of UTF-8 text would be negative where char is signed, and would
    // count as control characters.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    // Escaping keeps a quote inside the value from ending the quoted string early.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string Hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

bool IsSession(DigestAlgorithm a) {
  return a == DigestAlgorithm::Md5Sess || a == DigestAlgorithm::Sha256Sess;
}

}  // namespace

std::string BasicCredentials(std::string_view user, std::string_view password) {
  std::string pair(user);
  pair += ':';
  pair += password;
  return QByteArray(pair.data(), static_cast<qsizetype>(pair.size())).toBase64().toStdString();
}

RandomBytes SystemRandomBytes() {
  return [](std::span<uint8_t> out) {
    // The bound is exclusive, so b takes 0 to 255.
    for (uint8_t& b : out) b = static_cast<uint8_t>(QRandomGenerator::system()->bounded(256));
  };
}

// A session variant uses the same hash function as its plain form; what sets it apart is the extra
// step in DigestResponse.
std::string DigestHash(DigestAlgorithm algorithm, std::string_view text) {
  const bool sha = algorithm == DigestAlgorithm::Sha256 || algorithm == DigestAlgorithm::Sha256Sess;
  const QByteArray hash =
      QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                               sha ? QCryptographicHash::Sha256 : QCryptographicHash::Md5);
  return Hex(std::span(reinterpret_cast<const uint8_t*>(hash.constData()), static_cast<size_t>(hash.size())));
}

std::string NonceCountText(uint32_t nonceCount) {
  // Eight digits and the terminating zero: a count of 1 gives "00000001", and the largest uint32_t
  // still fits.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", nonceCount);
  return text;
}

std::string DigestResponse(const AuthChallenge& challenge, const DigestRequest& request) {
  const DigestAlgorithm alg = challenge.algorithm;
  const auto join = [](std::initializer_list<std::string_view> parts) {
    std::string out;
    bool first = true;
    for (std::string_view p : parts) {
      if (!first) out += ':';
      out += p;
      first = false;
    }
    return out;
  };
  std::string ha1 = DigestHash(alg, join({request.user, challenge.realm, request.password}));
  // The session variants hash the first result again with both nonces, which ties it to this
  // cnonce.
  if (IsSession(alg)) ha1 = DigestHash(alg, join({ha1, challenge.nonce, request.cnonce}));
  const std::string ha2 = DigestHash(alg, join({request.method, request.uri}));
  // Without qop the response covers neither the count nor the cnonce, and DigestAuthorization
  // leaves both out of the header too.
  if (!challenge.qopAuth) return DigestHash(alg, join({ha1, challenge.nonce, ha2}));
  return DigestHash(
      alg, join({ha1, challenge.nonce, NonceCountText(request.nonceCount), request.cnonce, "auth", ha2}));
}

std::string DigestAuthorization(const AuthChallenge& challenge, const DigestRequest& request) {
  // A line break in either value would end the header line early. The empty result tells
  // AuthorizationFor that there is nothing to send.
  if (HasControl(request.user) || HasControl(request.uri)) return {};
  std::string v = "Digest username=" + Quoted(request.user);
  v += ", realm=" + Quoted(challenge.realm);
  v += ", uri=" + Quoted(request.uri);
  v += ", algorithm=";
  v += DigestAlgorithmName(challenge.algorithm);
  v += ", nonce=" + Quoted(challenge.nonce);
  if (challenge.qopAuth) {
    // The count and the cnonce must be the ones DigestResponse hashes, or the server computes a
    // different response.
    v += ", nc=" + NonceCountText(request.nonceCount);
    v += ", cnonce=" + Quoted(request.cnonce);
    v += ", qop=auth";
  }
  v += ", response=" + Quoted(DigestResponse(challenge, request));
  if (challenge.opaque) v += ", opaque=" + Quoted(*challenge.opaque);
  return v;
}

HttpCredentials::HttpCredentials(RandomBytes random) : random_(std::move(random)) {}

// A changed login gets its automatic retries back, while the stored challenge stays, so the next
// request can answer it at once.
void HttpCredentials::Set(std::string user, std::string password) {
  if (user == user_ && password == password_) return;  // a URL parsed again is no new login
  user_ = std::move(user);
  password_ = std::move(password);
  autoRetries_ = 0;
}

// The random source is moved into the fresh object first and so survives; login, challenge and
// counts return to their initial values.
void HttpCredentials::Clear() {
  *this = HttpCredentials(std::move(random_));
}

std::string HttpCredentials::AuthorizationFor(std::string_view method, std::string_view uri) {
  // Reset first, so that each early return leaves the note that no credentials went out, which
  // OnUnauthorized relies on.
  lastSent_ = AuthScheme::Invalid;
  if (!HasCredentials()) return {};
  switch (challenge_.scheme) {
    case AuthScheme::Basic:
      lastSent_ = AuthScheme::Basic;
      return "Basic " + BasicCredentials(user_, password_);
    case AuthScheme::Digest: {
      uint8_t raw[kCnonceBytes];
      random_(raw);
      const std::string cnonce = Hex(raw);
      std::string value =
          DigestAuthorization(challenge_, {user_, password_, method, uri, cnonce, nonceCount_ + 1});
      if (value.empty()) return {};
      // Counted only once a header exists, so a failed build uses up no number; the first header
      // for a new nonce carries 00000001.
      ++nonceCount_;
      lastSent_ = AuthScheme::Digest;
      return value;
    }
    case AuthScheme::Invalid:
      break;
  }
  return {};
}

std::string UnsupportedChallengeText(const std::vector<std::string>& unsupported) {
  // The views point into the caller's strings, which outlive them. Empty and repeated names are
  // skipped, so the same scheme listed twice still reads "which is not supported".
  std::vector<std::string_view> named;
  for (const std::string& u : unsupported)
    if (!u.empty() && std::find(named.begin(), named.end(), u) == named.end()) named.push_back(u);
  if (named.empty()) return "the camera's challenge cannot be read";
  std::string text = "the camera asks for ";
  for (size_t i = 0; i < named.size(); ++i) {
    if (i > 0) text += " or ";
    text += named[i];
  }
  text += named.size() == 1 ? ", which is not supported" : ", which are not supported";
  return text;
}

std::string LoginReason(AuthNext next, const ResponseHead& head, std::string_view where) {
  const std::string at(where);
  switch (next) {
    case AuthNext::AskUser:
      return "user ID and password asked for by " + at + " (" + head.StatusText() + ")";
    case AuthNext::Refused:
      return "user ID and password refused by " + at + " (" + head.StatusText() + ")";
    case AuthNext::Unsupported:
      return "user ID and password not sent to " + at + ": " + UnsupportedChallengeText(head.unsupported);
    case AuthNext::RetryNow:
    case AuthNext::Invalid:
      break;
  }
  return head.StatusText() + " from " + at;
}

AuthNext HttpCredentials::OnUnauthorized(const std::vector<AuthChallenge>& challenges, bool offered) {
  if (challenges.empty() && offered) {
    // Nothing the server offered can be answered: no scheme of our choosing,
    // so the password never goes out in Base64 to a server that did not ask for it.
    challenge_ = AuthChallenge{};
    nonceCount_ = 0;
    return AuthNext::Unsupported;
  }
  AuthChallenge chosen;
  chosen.scheme = AuthScheme::Basic;  // a 401 that names nothing usable: Basic, as ever
  // Digest wins wherever it stands in the list; otherwise the server's first challenge is taken.
  const auto digest = std::find_if(challenges.begin(), challenges.end(),
                                   [](const AuthChallenge& c) { return c.scheme == AuthScheme::Digest; });
  if (digest != challenges.end()) {
    chosen = *digest;
  } else if (!challenges.empty()) {
    chosen = challenges.front();
  }
  // A repeated nonce goes on counting, because the server expects a higher count with each use; a
  // new nonce starts over.
  if (chosen.scheme != AuthScheme::Digest || chosen.nonce != challenge_.nonce) nonceCount_ = 0;
  challenge_ = chosen;

  if (!HasCredentials()) return AuthNext::AskUser;
  // A stale challenge rejects the nonce, not the password, so the same login is worth another try.
  // For example, a first request without credentials gets a Digest 401 and is retried; a second
  // Digest 401 that is not stale means refused.
  const bool untried = lastSent_ != chosen.scheme || (chosen.scheme == AuthScheme::Digest && chosen.stale);
  // The limit ends the loop with a server that calls each nonce stale or keeps changing schemes.
  if (untried && autoRetries_ < kMaxAutoRetries) {
    ++autoRetries_;
    return AuthNext::RetryNow;
  }
  // If the last request carried no credentials, the server has not judged the login, so the user
  // is asked instead of told of a refusal.
  return lastSent_ == AuthScheme::Invalid ? AuthNext::AskUser : AuthNext::Refused;
}

}  // namespace npk
