// The start of a camera server's answer: its status line, its authentication
// challenges, and whether a 200's content is a picture stream at all. Pure:
// fed from memory in chunks of any size, and bounded in what it keeps, since
// everything here comes from the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/HttpChunked.h"

namespace npk {

// Bytes of an answer that are looked at for its head (status line, header
// lines, blank line). A head that has not ended within them is judged by its
// complete lines: a 200 is a stream, a 401 without a readable challenge asks
// for Basic credentials.
inline constexpr size_t kMaxResponseHead = 16 * 1024;
// Content bytes of a 200, after its head, searched for the start of a JPEG
// before the answer is judged not to carry pictures.
inline constexpr size_t kContentProbeBytes = 64 * 1024;
// Longest reason phrase kept for a message; a hostile server could send more.
inline constexpr size_t kMaxReasonChars = 64;
// Longest redirect target kept for a message.
inline constexpr size_t kMaxLocationChars = 256;

// ---- Authentication parameters (RFC 7235 challenge and credentials syntax) ----

struct AuthParams {
  std::string scheme;                                       // as sent
  std::vector<std::pair<std::string, std::string>> params;  // names as sent, values unquoted
  std::string token68;                                      // "Basic abc=" style, when no parameters
  // First parameter of that name (case-insensitive).
  std::optional<std::string> Param(std::string_view name) const;
};

// Every challenge (or credentials) in one header value; a value may hold
// several, separated by commas. Malformed parts end the list (and set
// *malformed, when given).
std::vector<AuthParams> ParseAuthList(std::string_view value, bool* malformed = nullptr);

enum class AuthScheme { Invalid, Basic, Digest };

enum class DigestAlgorithm { Invalid, Md5, Md5Sess, Sha256, Sha256Sess };

// "MD5", "MD5-sess", "SHA-256", "SHA-256-sess" (any case); Invalid otherwise.
DigestAlgorithm DigestAlgorithmOf(std::string_view name);
const char* DigestAlgorithmName(DigestAlgorithm algorithm);

struct AuthChallenge {
  AuthScheme scheme = AuthScheme::Invalid;
  std::string realm;
  // Digest only.
  std::string nonce;
  std::optional<std::string> opaque;
  DigestAlgorithm algorithm = DigestAlgorithm::Md5;  // MD5 when the server names none
  bool qopAuth = false;  // "auth" is among the server's qop options; false: an RFC 2069 server (no qop)
  bool stale = false;    // the nonce expired but the credentials were right
};

// The challenges of one WWW-Authenticate value that this client can answer, in
// the server's order: Basic, and Digest with MD5 or SHA-256 (also -sess), a
// nonce, and either no qop or one that offers "auth". Other schemes, other
// algorithms, qop="auth-int" alone and parameters holding control characters
// (they would be echoed into our request) are left out; unsupported, when
// given, gets one entry for each, named for the user ("Digest SHA-512-256",
// "Digest with qop auth-int", "Negotiate"), or "" for one that cannot be read.
std::vector<AuthChallenge> ParseChallenges(std::string_view headerValue,
                                           std::vector<std::string>* unsupported = nullptr);

// ---- The answer's head ----

enum class AnswerKind {
  Invalid,
  Pending,       // not enough bytes yet to tell
  NotHttp,       // no status line: the bytes are the stream itself, as from servers that send no header
  Stream,        // status 200
  Unauthorized,  // status 401
  Refused,       // any other status
};

// 301, 302, 303, 307 and 308: their head is read for its Location.
bool IsRedirectStatus(int status);

struct ResponseHead {
  AnswerKind kind = AnswerKind::Pending;
  int status = 0;
  std::string reason;                     // printable ASCII, at most kMaxReasonChars
  std::string contentType;                // media type, lower case, without parameters; empty when none
  std::vector<AuthChallenge> challenges;  // a 401's usable challenges, in the server's order
  // A 401 offered challenges (a WWW-Authenticate header that is not blank),
  // and those of them this client cannot answer (ParseChallenges' names).
  bool challengeOffered = false;
  std::vector<std::string> unsupported;
  // A redirect's Location: printable ASCII (anything else as "?"), at most
  // kMaxLocationChars; empty when none came.
  std::string location;
  size_t headBytes = 0;                   // status line to blank line; 0 when its end is not known
  // An HTTP/1.1 (or later) answer whose last transfer coding is "chunked" and
  // whose head has ended: its content is chunk-framed from headBytes on.
  bool chunked = false;
  // "HTTP 404 Not Found" ("HTTP 404" without a reason).
  std::string StatusText() const;
};

// The reason a refused answer gives, where naming the camera ("HOST:PORT"):
// "HTTP 404 Not Found from 127.0.0.1:8090"; a redirect adds its target,
// a userinfo in it shown as "***": "HTTP 302 Found from 127.0.0.1:8090
// (Location: http://10.0.0.9/display_pic.cgi)".
std::string RefusedAnswerReason(const ResponseHead& head, std::string_view where);

enum class ContentVerdict {
  Invalid,
  Undecided,    // keep looking
  Pictures,     // a JPEG start arrived
  NotPictures,  // the bytes prove the content is something else (an HTML page, a text)
};

// One connection's answer as its bytes arrive. Feed every received chunk;
// Finish when the connection has closed. Once the head is decided and the
// content judged, Feed costs a test and nothing more. The status line must
// open the answer (after at most a few blank lines); a non-200 status is
// decided as soon as its line is complete, a 200 or 401 once its head has
// ended (or kMaxResponseHead bytes arrived, or the connection closed).
class ResponseReader {
 public:
  void Reset();
  void Feed(std::span<const uint8_t> bytes);
  void Finish();

  const ResponseHead& Head() const { return head_; }
  // For a 200 answer only; NotHttp and non-200 answers stay Undecided.
  ContentVerdict Content() const { return verdict_; }
  // The reason a NotPictures answer gives: "not a picture stream (text/html)",
  // or without the parentheses when the server named no type.
  std::string NotPicturesText() const;
  // A JPEG start (FF D8 FF) was seen in the probed content of a 200.
  bool SawJpegStart() const { return sawJpeg_; }

 private:
  void ParseHead(bool final);
  // The content as it arrives: de-chunked first when the head says so.
  void ProbeContent(std::span<const uint8_t> content, bool final);
  void Probe(std::span<const uint8_t> content, bool final);

  ResponseHead head_;
  std::string headBytes_;     // at most kMaxResponseHead
  size_t statusLineEnd_ = 0;  // index after the status line's LF; 0 while it has not ended
  size_t lineStart_ = 0;      // start of the first header line not yet complete
  bool version11_ = false;    // the status line says HTTP/1.1 or later
  size_t probed_ = 0;         // content bytes looked at
  uint8_t tail_[2] = {0, 0};  // the last two probed bytes, for a JPEG start split across chunks
  size_t tailLen_ = 0;
  bool sawJpeg_ = false;
  bool sawMarkup_ = false;    // the content opens with "<" (after blanks)
  bool openingSeen_ = false;  // the first non-blank content byte has been seen
  ContentVerdict verdict_ = ContentVerdict::Undecided;
  ChunkedDecoder probeChunks_;  // a chunked content's own, for the probe only
};

}  // namespace npk
