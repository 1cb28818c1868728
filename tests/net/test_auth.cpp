#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/HttpAuth.h"
#include "net/HttpRequest.h"

using namespace npk;

namespace {

// The worked example of RFC 7616, section 3.9.1.
const char* kRfcChallenge =
    "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=%s, "
    "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
    "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";

AuthChallenge RfcChallenge(const std::string& algorithm) {
  char text[512];
  std::snprintf(text, sizeof text, kRfcChallenge, algorithm.c_str());
  const auto list = ParseChallenges(text);
  return list.empty() ? AuthChallenge{} : list.front();
}

// A random source that hands out 0, 1, 2, ... so each cnonce is known.
RandomBytes CountingBytes() {
  return [n = uint8_t{0}](std::span<uint8_t> out) mutable {
    for (uint8_t& b : out) b = n++;
  };
}

std::string Param(const std::string& authorization, const std::string& name) {
  const auto list = ParseAuthList(authorization);
  if (list.empty()) return "<none>";
  return list.front().Param(name).value_or("<none>");
}

}  // namespace

TEST(BasicCredentials, Base64OfUserColonPassword) {
  const struct {
    std::string user, password, expected;
  } rows[] = {
      {"user", "", "dXNlcjo="},
      {"Aladdin", "open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},  // RFC 7617
      {"", "", "Og=="},
      {"\xc3\xa9", "\xff", "w6k6/w=="},
  };
  for (const auto& r : rows) EXPECT_EQ(BasicCredentials(r.user, r.password), r.expected) << r.user;
}

TEST(DigestAuthorization, MatchesTheRfc7616Example) {
  const struct {
    const char* algorithm;
    const char* response;
  } rows[] = {
      {"MD5", "8ca523f5e9506fed4657c9700eebdbec"},
      {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.algorithm);
    const AuthChallenge ch = RfcChallenge(row.algorithm);
    ASSERT_EQ(ch.scheme, AuthScheme::Digest);
    const DigestRequest req{
        "Mufasa", "Circle of Life", "GET", "/dir/index.html", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
        1};
    EXPECT_EQ(DigestResponse(ch, req), row.response);
    EXPECT_EQ(
        DigestAuthorization(ch, req),
        std::string("Digest username=\"Mufasa\", realm=\"http-auth@example.org\", uri=\"/dir/index.html\", "
                    "algorithm=") +
            row.algorithm +
            ", nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", nc=00000001, "
            "cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", qop=auth, response=\"" +
            row.response + "\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"");
  }
}

TEST(DigestAuthorization, VariantsAndEscaping) {
  // Without qop (the older form): KD(HA1, nonce:HA2), no nc or cnonce.
  AuthChallenge old = ParseChallenges("Digest realm=\"cam\", nonce=\"abc\"").front();
  const DigestRequest req{"u", "p", "GET", "/d?cam=1", "ignored", 7};
  const std::string ha1 = DigestHash(DigestAlgorithm::Md5, "u:cam:p");
  const std::string ha2 = DigestHash(DigestAlgorithm::Md5, "GET:/d?cam=1");
  EXPECT_EQ(DigestResponse(old, req), DigestHash(DigestAlgorithm::Md5, ha1 + ":abc:" + ha2));
  EXPECT_EQ(DigestAuthorization(old, req).find("nc="), std::string::npos);

  // -sess: HA1 is hashed again with the nonce and cnonce.
  AuthChallenge sess =
      ParseChallenges("Digest realm=\"cam\", nonce=\"abc\", qop=auth, algorithm=SHA-256-sess").front();
  const std::string sessHa1 =
      DigestHash(DigestAlgorithm::Sha256, DigestHash(DigestAlgorithm::Sha256, "u:cam:p") + ":abc:cn");
  EXPECT_EQ(DigestResponse(sess, {"u", "p", "GET", "/d", "cn", 2}),
            DigestHash(DigestAlgorithm::Sha256,
                       sessHa1 + ":abc:00000002:cn:auth:" + DigestHash(DigestAlgorithm::Sha256, "GET:/d")));

  // Quotes and backslashes are escaped and read back as sent.
  const std::string value = DigestAuthorization(old, {"a\"b\\c", "p", "GET", "/d", "", 1});
  EXPECT_EQ(Param(value, "username"), "a\"b\\c");
  // A line break in the user name would forge header lines: no value at all.
  EXPECT_EQ(DigestAuthorization(old, {"a\r\nX-Evil: 1", "p", "GET", "/d", "", 1}), "");
  EXPECT_EQ(NonceCountText(0x1a2b), "00001a2b");
}

TEST(HttpCredentials, FollowsTheServersChallenges) {
  const std::vector<AuthChallenge> basic = ParseChallenges("Basic realm=\"cam\"");
  const std::vector<AuthChallenge> digest =
      ParseChallenges("Digest realm=\"cam\", nonce=\"n1\", qop=\"auth\"");
  const std::vector<AuthChallenge> staleDigest =
      ParseChallenges("Digest realm=\"cam\", nonce=\"n2\", qop=\"auth\", stale=true");

  {  // Basic through the login panel: the bytes of today's request.
    HttpCredentials c(CountingBytes());
    EXPECT_EQ(c.AuthorizationFor("GET", "/d"), "");
    EXPECT_EQ(c.OnUnauthorized(basic), AuthNext::AskUser);
    c.Set("user", "");
    EXPECT_EQ(c.AuthorizationFor("GET", "/d"), "Basic dXNlcjo=");
    EXPECT_EQ(c.OnUnauthorized(basic), AuthNext::Refused);  // refused: ask again, no storm
  }
  {  // A 401 without any challenge asks for Basic, as it always did.
    HttpCredentials c(CountingBytes());
    c.OnUnauthorized({});
    c.Set("a", "b");
    EXPECT_EQ(c.Scheme(), AuthScheme::Basic);
    EXPECT_EQ(c.AuthorizationFor("GET", "/d"), "Basic YTpi");
  }
  {  // A URL's credentials wait for the challenge, then answer Digest at once.
    HttpCredentials c(CountingBytes());
    c.Set("u", "p");
    EXPECT_EQ(c.AuthorizationFor("GET", "/d"), "");  // never the password in Base64 to a Digest server
    EXPECT_EQ(c.OnUnauthorized(digest), AuthNext::RetryNow);
    const std::string first = c.AuthorizationFor("GET", "/d");
    const std::string second = c.AuthorizationFor("GET", "/d");
    EXPECT_EQ(Param(first, "nc"), "00000001");
    EXPECT_EQ(Param(second, "nc"), "00000002");
    EXPECT_EQ(Param(first, "cnonce"), "000102030405060708090a0b0c0d0e0f");
    EXPECT_NE(Param(first, "cnonce"), Param(second, "cnonce"));
    EXPECT_EQ(Param(first, "uri"), "/d");
    // Refused with the same nonce: the credentials are wrong.
    EXPECT_EQ(c.OnUnauthorized(digest), AuthNext::Refused);
    // New credentials from the panel answer the known challenge at once; the count goes on.
    c.Set("u", "right");
    EXPECT_EQ(Param(c.AuthorizationFor("GET", "/d"), "nc"), "00000003");
    // A stale nonce is answered again without asking, with the count started over...
    EXPECT_EQ(c.OnUnauthorized(staleDigest), AuthNext::RetryNow);
    EXPECT_EQ(Param(c.AuthorizationFor("GET", "/d"), "nc"), "00000001");
    EXPECT_EQ(Param(c.AuthorizationFor("GET", "/d"), "nonce"), "n2");
    // ...but not for ever, also when the URL's credentials are passed again.
    EXPECT_EQ(c.OnUnauthorized(staleDigest), AuthNext::RetryNow);
    c.Set("u", "right");
    EXPECT_EQ(c.OnUnauthorized(staleDigest), AuthNext::Refused);
    c.OnAdmitted();
    EXPECT_EQ(c.OnUnauthorized(staleDigest), AuthNext::RetryNow);
  }
  {  // Digest is chosen over Basic in whatever order the server lists them.
    HttpCredentials c(CountingBytes());
    std::vector<AuthChallenge> both = basic;
    both.insert(both.end(), digest.begin(), digest.end());
    c.Set("u", "p");
    EXPECT_EQ(c.OnUnauthorized(both), AuthNext::RetryNow);
    EXPECT_EQ(c.Scheme(), AuthScheme::Digest);
    // A user name Digest cannot carry sends no line rather than a broken one.
    c.Set("u\n", "p");
    EXPECT_EQ(c.AuthorizationFor("GET", "/d"), "");
    c.Clear();
    EXPECT_FALSE(c.HasCredentials());
    EXPECT_EQ(c.Scheme(), AuthScheme::Invalid);
  }
}

TEST(HttpCredentials, NeverAnswersWithASchemeTheServerDidNotOffer) {
  HttpCredentials c(CountingBytes());
  c.Set("u", "p");
  ASSERT_EQ(c.OnUnauthorized(ParseChallenges("Basic realm=\"cam\""), true), AuthNext::RetryNow);
  ASSERT_EQ(c.AuthorizationFor("GET", "/d"), "Basic dTpw");
  // The same server now offers only what cannot be answered: nothing goes
  // out, also after the user types new credentials.
  std::vector<std::string> unsupported;
  const auto none = ParseChallenges("Digest realm=\"cam\", nonce=\"n\", algorithm=SHA-512-256", &unsupported);
  EXPECT_EQ(c.OnUnauthorized(none, true), AuthNext::Unsupported);
  EXPECT_EQ(c.Scheme(), AuthScheme::Invalid);
  EXPECT_EQ(c.AuthorizationFor("GET", "/d"), "");
  c.Set("u", "typed");
  EXPECT_EQ(c.AuthorizationFor("GET", "/d"), "");
  EXPECT_EQ(UnsupportedChallengeText(unsupported),
            "the camera asks for Digest SHA-512-256, which is not supported");

  const struct {
    std::vector<std::string> unsupported;
    const char* text;
  } texts[] = {
      {{"Negotiate", "Digest with qop auth-int", "Negotiate"},
       "the camera asks for Negotiate or Digest with qop auth-int, which are not supported"},
      {{"", "Digest SHA-1"}, "the camera asks for Digest SHA-1, which is not supported"},
      {{""}, "the camera's challenge cannot be read"},
      {{}, "the camera's challenge cannot be read"},
  };
  for (const auto& t : texts) EXPECT_EQ(UnsupportedChallengeText(t.unsupported), t.text);
}

TEST(BuildStreamRequest, CarriesEitherAuthorization) {
  const std::string plain = BuildStreamRequest("/d?cam=1", "127.0.0.1", std::nullopt);
  EXPECT_EQ(BuildStreamRequest("/d?cam=1", "127.0.0.1", RequestAuthorization{}), plain);
  EXPECT_EQ(BuildStreamRequest("/d?cam=1", "127.0.0.1", RequestAuthorization{"Basic dXNlcjo="}),
            BuildStreamRequest("/d?cam=1", "127.0.0.1", std::optional<std::string>("dXNlcjo=")));
  const std::string digest =
      BuildStreamRequest("/d?cam=1", "127.0.0.1", RequestAuthorization{"Digest a=\"b\""});
  EXPECT_EQ(digest, plain.substr(0, plain.size() - 2) + "Authorization: Digest a=\"b\"\r\n\r\n");
}
