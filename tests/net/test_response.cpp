#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/HttpResponse.h"

using namespace npk;

namespace {

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Feeds the answer in chunks of `chunk` bytes (0: all at once).
ResponseReader FeedInChunks(const std::string& answer, size_t chunk) {
  ResponseReader r;
  const size_t step = chunk == 0 ? std::max<size_t>(answer.size(), 1) : chunk;
  for (size_t at = 0; at < answer.size(); at += step)
    r.Feed(Bytes(answer).subspan(at, std::min(step, answer.size() - at)));
  return r;
}

const std::string kJpegStart("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);

}  // namespace

TEST(ResponseReader, JudgesTheAnswerInChunksOfAnySize) {
  const struct {
    const char* name;
    std::string answer;
    AnswerKind kind;
    std::string statusText;  // for HTTP answers
    std::string contentType;
    ContentVerdict content;       // after every byte was fed
    ContentVerdict contentAtEnd;  // after Finish
  } rows[] = {
      {"picture stream",
       "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=x\r\n\r\n--x\r\n"
       "Content-Type: image/jpeg\r\n\r\n" +
           kJpegStart,
       AnswerKind::Stream, "HTTP 200 OK", "multipart/x-mixed-replace", ContentVerdict::Pictures,
       ContentVerdict::Pictures},
      {"bare LF lines", "HTTP/1.1 200 OK\nContent-Type: IMAGE/JPEG\n\n" + kJpegStart, AnswerKind::Stream,
       "HTTP 200 OK", "image/jpeg", ContentVerdict::Pictures, ContentVerdict::Pictures},
      {"blank lines before the status line", "\r\n\r\nHTTP/1.0 200 OK\r\n\r\n" + kJpegStart,
       AnswerKind::Stream, "HTTP 200 OK", "", ContentVerdict::Pictures, ContentVerdict::Pictures},
      {"HTML page", "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<!DOCTYPE html><html>",
       AnswerKind::Stream, "HTTP 200 OK", "text/html", ContentVerdict::NotPictures,
       ContentVerdict::NotPictures},
      {"markup without a type", "HTTP/1.0 200 OK\r\n\r\n \r\n<html><body>login</body>", AnswerKind::Stream,
       "HTTP 200 OK", "", ContentVerdict::NotPictures, ContentVerdict::NotPictures},
      // Plain text proves nothing while the connection lasts; its end does.
      {"text until closed", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nbusy", AnswerKind::Stream,
       "HTTP 200 OK", "text/plain", ContentVerdict::Undecided, ContentVerdict::NotPictures},
      {"header alone", "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace\r\n\r\n",
       AnswerKind::Stream, "HTTP 200 OK", "multipart/x-mixed-replace", ContentVerdict::Undecided,
       ContentVerdict::Undecided},
      {"401 Basic", "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n",
       AnswerKind::Unauthorized, "HTTP 401 Unauthorized", "", ContentVerdict::Undecided,
       ContentVerdict::Undecided},
      {"HTTP/1.1 401",
       "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n\r\n",
       AnswerKind::Unauthorized, "HTTP 401 Unauthorized", "", ContentVerdict::Undecided,
       ContentVerdict::Undecided},
      // Decided by the status line alone: the rest of the head may never come.
      {"404 before its head ends", "HTTP/1.0 404 Not Found\r\nServer: x", AnswerKind::Refused,
       "HTTP 404 Not Found", "", ContentVerdict::Undecided, ContentVerdict::Undecided},
      {"status without reason", "HTTP/1.1 503\r\n\r\n", AnswerKind::Refused, "HTTP 503", "",
       ContentVerdict::Undecided, ContentVerdict::Undecided},
      {"hostile reason", "HTTP/1.0 500 \x01\x1b[31mred " + std::string(200, 'x') + "\r\n\r\n",
       AnswerKind::Refused, "HTTP 500 ??[31mred " + std::string(64 - 10, 'x'), "", ContentVerdict::Undecided,
       ContentVerdict::Undecided},
      // A chunked content is judged by its data: a JPEG start split by a
      // chunk line, an HTML page behind its chunk size.
      {"chunked pictures",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: multipart/x-mixed-replace\r\n\r\n"
       "2\r\n\xFF\xD8\r\n3;x=1\r\n\xFF\xE0\x00\r\n",
       AnswerKind::Stream, "HTTP 200 OK", "multipart/x-mixed-replace", ContentVerdict::Pictures,
       ContentVerdict::Pictures},
      {"chunked HTML without a type", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n<html>\r\n",
       AnswerKind::Stream, "HTTP 200 OK", "", ContentVerdict::NotPictures, ContentVerdict::NotPictures},
      // No status line: the bytes are the stream, as from servers that send no header.
      {"JPEG without a header", kJpegStart + std::string(100, 'x'), AnswerKind::NotHttp, "", "",
       ContentVerdict::Undecided, ContentVerdict::Undecided},
      {"boundary first", "--frame\r\nContent-Type: image/jpeg\r\n\r\n", AnswerKind::NotHttp, "", "",
       ContentVerdict::Undecided, ContentVerdict::Undecided},
      {"malformed status", "HTTP/1.0 2OO OK\r\n\r\n", AnswerKind::NotHttp, "", "", ContentVerdict::Undecided,
       ContentVerdict::Undecided},
      {"HTTPS is not HTTP/", "HTTPS/1.0 200 OK\r\n\r\n", AnswerKind::NotHttp, "", "",
       ContentVerdict::Undecided, ContentVerdict::Undecided},
  };
  for (const auto& row : rows) {
    for (size_t chunk : {1, 2, 3, 7, 64, 0}) {
      SCOPED_TRACE(std::string(row.name) + ", chunks of " + std::to_string(chunk));
      ResponseReader r = FeedInChunks(row.answer, chunk);
      EXPECT_EQ(r.Head().kind, row.kind);
      EXPECT_EQ(r.Content(), row.content);
      r.Finish();
      EXPECT_EQ(r.Head().kind, row.kind);
      EXPECT_EQ(r.Content(), row.contentAtEnd);
      if (row.kind == AnswerKind::NotHttp) continue;
      EXPECT_EQ(r.Head().StatusText(), row.statusText);
      EXPECT_EQ(r.Head().contentType, row.contentType);
    }
  }
}

TEST(ResponseReader, ARedirectNamesItsLocation) {
  const struct {
    std::string answer;
    std::string reason;
  } rows[] = {
      {"HTTP/1.0 302 Found\r\nLocation: http://10.0.0.9:8090/display_pic.cgi?cam=1\r\n\r\n",
       "HTTP 302 Found from h:1 (Location: http://10.0.0.9:8090/display_pic.cgi?cam=1)"},
      {"HTTP/1.1 301 Moved Permanently\r\nServer: x\r\nlocation:  http://admin:pw@10.0.0.9/x \r\n\r\n",
       "HTTP 301 Moved Permanently from h:1 (Location: http://***@10.0.0.9/x)"},
      {"HTTP/1.1 308 Permanent Redirect\r\nLocation: /x\x1b[2J\x7fy\r\nLocation: /second\r\n\r\n",
       "HTTP 308 Permanent Redirect from h:1 (Location: /x?[2J?y)"},
      {"HTTP/1.1 307 Temporary Redirect\r\nLocation: /" + std::string(1000, 'a') + "\r\n\r\n",
       "HTTP 307 Temporary Redirect from h:1 (Location: /" + std::string(kMaxLocationChars - 1, 'a') + ")"},
      {"HTTP/1.0 303 See Other\r\n\r\n", "HTTP 303 See Other from h:1"},
      // A line the head's end never completed is no Location.
      {"HTTP/1.0 302 Found\r\nLocation: /a", "HTTP 302 Found from h:1"},
      {"HTTP/1.0 404 Not Found\r\nLocation: /a\r\n\r\n", "HTTP 404 Not Found from h:1"},
  };
  for (const auto& row : rows) {
    for (size_t chunk : {1, 5, 0}) {
      SCOPED_TRACE(row.answer.substr(0, 40) + ", chunks of " + std::to_string(chunk));
      ResponseReader r = FeedInChunks(row.answer, chunk);
      r.Finish();
      EXPECT_EQ(r.Head().kind, AnswerKind::Refused);
      EXPECT_EQ(RefusedAnswerReason(r.Head(), "h:1"), row.reason);
    }
  }
}

TEST(ResponseReader, WaitsForTheHeadThenDecidesOnClose) {
  const struct {
    std::string answer;
    AnswerKind whileOpen, atEnd;
  } rows[] = {
      {"", AnswerKind::Pending, AnswerKind::Pending},  // nothing arrived: nothing to judge
      {"HT", AnswerKind::Pending, AnswerKind::NotHttp},
      {"HTTP/1.0 200 OK", AnswerKind::Pending, AnswerKind::Stream},
      {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n", AnswerKind::Pending, AnswerKind::Stream},
      {"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n", AnswerKind::Pending,
       AnswerKind::Unauthorized},
      {"HTTP/1.0 404 Not Found", AnswerKind::Pending, AnswerKind::Refused},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer);
    ResponseReader r = FeedInChunks(row.answer, 0);
    EXPECT_EQ(r.Head().kind, row.whileOpen);
    r.Finish();
    EXPECT_EQ(r.Head().kind, row.atEnd);
  }
  // The challenge of a 401 whose head the connection's end cut short still counts.
  ResponseReader r =
      FeedInChunks("HTTP/1.0 401 X\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n", 5);
  r.Finish();
  ASSERT_EQ(r.Head().challenges.size(), 1u);
  EXPECT_EQ(r.Head().challenges[0].scheme, AuthScheme::Digest);
}

TEST(ResponseReader, LooksAtABoundedAmount) {
  const std::string padding = "X-Padding: " + std::string(1000, 'p') + "\r\n";
  std::string padded;
  while (padded.size() < kMaxResponseHead) padded += padding;

  // A head that never ends is judged by its complete lines once the bound is reached.
  ResponseReader r401 = FeedInChunks(
      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n" + padded, 4096);
  EXPECT_EQ(r401.Head().kind, AnswerKind::Unauthorized);
  EXPECT_EQ(r401.Head().headBytes, 0u);
  ASSERT_EQ(r401.Head().challenges.size(), 1u);

  ResponseReader r200 = FeedInChunks("HTTP/1.0 200 OK\r\n" + padded + std::string(100, 'z'), 4096);
  EXPECT_EQ(r200.Head().kind, AnswerKind::Stream);

  // No status line is that long.
  EXPECT_EQ(FeedInChunks("HTTP/1.0 200 " + std::string(kMaxResponseHead, 'x'), 1000).Head().kind,
            AnswerKind::NotHttp);

  // Content without a JPEG start, whatever its declared type, is judged at the probe's bound.
  const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace\r\n\r\n";
  ResponseReader shortOfIt = FeedInChunks(head + std::string(kContentProbeBytes - 1, 'a'), 5000);
  EXPECT_EQ(shortOfIt.Content(), ContentVerdict::Undecided);
  ResponseReader full = FeedInChunks(head + std::string(kContentProbeBytes, 'a') + kJpegStart, 5000);
  EXPECT_EQ(full.Content(), ContentVerdict::NotPictures);
  EXPECT_EQ(full.NotPicturesText(), "not a picture stream (multipart/x-mixed-replace)");

  // A reset reader starts over.
  full.Reset();
  full.Feed(Bytes(head + kJpegStart));
  EXPECT_EQ(full.Content(), ContentVerdict::Pictures);
  EXPECT_TRUE(full.SawJpegStart());
}

TEST(ParseChallenges, Table) {
  struct Expected {
    AuthScheme scheme;
    std::string realm, nonce;
    DigestAlgorithm algorithm = DigestAlgorithm::Md5;
    bool qopAuth = false, stale = false;
  };
  const struct {
    const char* name;
    std::string value;
    std::vector<Expected> expected;
  } rows[] = {
      {"basic", "Basic realm=\"npkalto-camserver\"", {{AuthScheme::Basic, "npkalto-camserver", ""}}},
      {"names in any case", "basic REALM=\"R\"", {{AuthScheme::Basic, "R", ""}}},
      {"digest, RFC 7616",
       "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=SHA-256, "
       "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
       "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"",
       {{AuthScheme::Digest, "http-auth@example.org", "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v",
         DigestAlgorithm::Sha256, true}}},
      {"two in one value",
       "Digest realm=\"a\", nonce=\"n\", Basic realm=\"b\"",
       {{AuthScheme::Digest, "a", "n"}, {AuthScheme::Basic, "b", ""}}},
      {"older digest without qop", "Digest realm=\"x\", nonce=abc", {{AuthScheme::Digest, "x", "abc"}}},
      {"stale session digest",
       "Digest realm=\"x\", nonce=\"n\", qop=\"auth-int,auth\", stale=TRUE, algorithm=md5-sess",
       {{AuthScheme::Digest, "x", "n", DigestAlgorithm::Md5Sess, true, true}}},
      {"escapes", "Digest realm=\"a\\\\\\\"b\", nonce=\"n\"", {{AuthScheme::Digest, "a\\\"b", "n"}}},
      // RFC 7235's example: an unknown scheme with parameters, then Basic.
      {"unknown scheme first",
       "Newauth realm=\"apps\", type=1, title=\"Login to \\\"apps\\\"\", Basic realm=\"simple\"",
       {{AuthScheme::Basic, "simple", ""}}},
      {"token68 first", "Negotiate abc==, Basic realm=\"r\"", {{AuthScheme::Basic, "r", ""}}},
      {"empty items", ", ,Basic", {{AuthScheme::Basic, "", ""}}},
      // Challenges this client cannot answer are left out.
      {"auth-int only", "Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", {}},
      {"unknown algorithm", "Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512-256, qop=auth", {}},
      {"no nonce", "Digest realm=\"r\", qop=auth", {}},
      {"session key without qop", "Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess", {}},
      {"control character", "Digest realm=\"r\", nonce=\"n\x01\", qop=auth", {}},
      {"unterminated quote", "Digest realm=\"r, nonce=\"n", {}},
      {"garbage", "\"\x7f==,,", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = ParseChallenges(row.value);
    ASSERT_EQ(got.size(), row.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].scheme, row.expected[i].scheme);
      EXPECT_EQ(got[i].realm, row.expected[i].realm);
      EXPECT_EQ(got[i].nonce, row.expected[i].nonce);
      if (got[i].scheme != AuthScheme::Digest) continue;
      EXPECT_EQ(got[i].algorithm, row.expected[i].algorithm);
      EXPECT_EQ(got[i].qopAuth, row.expected[i].qopAuth);
      EXPECT_EQ(got[i].stale, row.expected[i].stale);
    }
  }
}

TEST(ParseChallenges, NamesWhatItCannotAnswer) {
  const struct {
    std::string value;
    std::vector<std::string> unsupported;
  } rows[] = {
      {"Basic realm=\"r\"", {}},
      {"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512-256, qop=auth", {"Digest SHA-512-256"}},
      {"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", {"Digest with qop auth-int"}},
      {"Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess", {"Digest MD5-sess without qop"}},
      {"Negotiate abc==, Basic realm=\"r\"", {"Negotiate"}},
      // What cannot be read is not named: its words are the server's, not a scheme.
      {"Digest realm=\"r\", qop=auth", {""}},
      {"Digest realm=\"r, nonce=\"n", {""}},
      {"Digest realm=\"r\", nonce=\"n\x01\", qop=auth", {""}},
      {"\"\x7f==,,", {""}},
      {"Digest realm=\"r\", nonce=\"n\", algorithm=\"SHA-512\r\x1b[2J\"", {"Digest SHA-512??[2J"}},
  };
  for (const auto& row : rows) {
    std::vector<std::string> unsupported;
    ParseChallenges(row.value, &unsupported);
    EXPECT_EQ(unsupported, row.unsupported) << row.value;
  }
  // The head keeps them, and whether a challenge was offered at all.
  const auto head = [](const std::string& lines) {
    return FeedInChunks("HTTP/1.0 401 Unauthorized\r\n" + lines + "\r\n", 0).Head();
  };
  EXPECT_FALSE(head("").challengeOffered);
  EXPECT_FALSE(head("WWW-Authenticate:  \r\n").challengeOffered);
  const ResponseHead sha512 =
      head("WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512-256\r\n");
  EXPECT_TRUE(sha512.challengeOffered);
  EXPECT_TRUE(sha512.challenges.empty());
  EXPECT_EQ(sha512.unsupported, std::vector<std::string>{"Digest SHA-512-256"});
}

TEST(ResponseReader, CollectsEveryChallengeHeader) {
  ResponseReader r = FeedInChunks(
      "HTTP/1.1 401 Unauthorized\r\n"
      "WWW-Authenticate: Digest realm=\"r\", nonce=\"n1\", algorithm=SHA-256, qop=\"auth\"\r\n"
      "www-authenticate: Digest realm=\"r\", nonce=\"n1\", algorithm=MD5, qop=\"auth\"\r\n"
      "WWW-Authenticate: Basic realm=\"r\"\r\n\r\n",
      3);
  ASSERT_EQ(r.Head().challenges.size(), 3u);
  EXPECT_EQ(r.Head().challenges[0].algorithm, DigestAlgorithm::Sha256);
  EXPECT_EQ(r.Head().challenges[1].algorithm, DigestAlgorithm::Md5);
  EXPECT_EQ(r.Head().challenges[2].scheme, AuthScheme::Basic);
}

TEST(ResponseReader, KnowsAChunkedBodyOnlyWhereHttp11FramesIt) {
  const std::string jpegPart = "2\r\n" + kJpegStart.substr(0, 2) + "\r\n";
  const struct {
    const char* head;
    bool chunked;
  } rows[] = {
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true},
      {"HTTP/1.1 200 OK\r\ntransfer-encoding:  Chunked \r\n\r\n", true},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", true},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n", true},
      {"HTTP/2.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", false},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n\r\n", false},
      {"HTTP/1.1 200 OK\r\nX-Transfer-Encoding: chunked\r\n\r\n", false},
      {"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", false},  // 1.0 has no such framing
      {"HTTP/1.1 200 OK\r\n\r\n", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.head);
    ResponseReader reader = FeedInChunks(r.head + jpegPart, 1);
    EXPECT_EQ(reader.Head().chunked, r.chunked);
    EXPECT_EQ(reader.Head().headBytes, std::string(r.head).size());
  }
  // A head that never ends (closed early, or past its bound) leaves the body's start unknown.
  ResponseReader cut = FeedInChunks("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n", 0);
  cut.Finish();
  EXPECT_EQ(cut.Head().kind, AnswerKind::Stream);
  EXPECT_FALSE(cut.Head().chunked);
}
