#include "net/HttpResponse.h"

#include <algorithm>

#include "net/UrlModel.h"
#include "platform/TextConv.h"

namespace npk {

namespace {

constexpr size_t kMaxChallenges = 16;
constexpr size_t kMaxParams = 32;
constexpr size_t kMaxLeadingBlankLines = 4;
constexpr size_t kMaxContentTypeChars = 64;
constexpr size_t kMaxNameChars = 32;  // of a scheme, algorithm or qop named in a message

bool IsTchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken68Char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~+/").find(c) != std::string_view::npos;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

bool HasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), IsControl);
}

// Reads the auth-param syntax over one header value.
class AuthCursor {
 public:
  explicit AuthCursor(std::string_view s) : s_(s) {}
  bool AtEnd() const { return pos_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }
  size_t Pos() const { return pos_; }
  void SkipBlanks() {
    while (!AtEnd() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  void SkipBlanksAndCommas() {
    while (!AtEnd() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == ',')) ++pos_;
  }
  std::string_view Token() {
    const size_t start = pos_;
    while (!AtEnd() && IsTchar(s_[pos_])) ++pos_;
    return s_.substr(start, pos_ - start);
  }
  std::optional<std::string> QuotedString() {
    if (Peek() != '"') return std::nullopt;
    std::string out;
    for (size_t i = pos_ + 1; i < s_.size(); ++i) {
      if (s_[i] == '"') {
        pos_ = i + 1;
        return out;
      }
      if (s_[i] == '\\' && i + 1 < s_.size()) ++i;
      out += s_[i];
    }
    return std::nullopt;  // unterminated
  }
  // token BWS "=" BWS ( token / quoted-string ); the position is kept on failure.
  std::optional<std::pair<std::string, std::string>> Param() {
    const size_t start = pos_;
    const std::string_view name = Token();
    SkipBlanks();
    if (name.empty() || Peek() != '=') return Fail(start);
    ++pos_;
    SkipBlanks();
    if (Peek() == '"') {
      auto value = QuotedString();
      if (!value) return Fail(start);
      return std::pair{std::string(name), std::move(*value)};
    }
    const std::string_view value = Token();
    if (value.empty()) return Fail(start);  // "abc==" is a token68, not a parameter
    return std::pair{std::string(name), std::string(value)};
  }
  // token68 followed by the end of the item.
  std::optional<std::string> Token68() {
    const size_t start = pos_;
    while (!AtEnd() && IsToken68Char(s_[pos_])) ++pos_;
    if (pos_ == start) return std::nullopt;
    while (Peek() == '=') ++pos_;
    const size_t end = pos_;
    SkipBlanks();
    if (!AtEnd() && Peek() != ',') {
      pos_ = start;
      return std::nullopt;
    }
    return std::string(s_.substr(start, end - start));
  }

 private:
  std::nullopt_t Fail(size_t start) {
    pos_ = start;
    return std::nullopt;
  }
  std::string_view s_;
  size_t pos_ = 0;
};

std::string Printable(std::string_view s, size_t maxChars) {
  std::string out;
  for (char c : s) {
    if (out.size() >= maxChars) break;
    const auto u = static_cast<unsigned char>(c);
    out += (u >= 0x20 && u < 0x7F) ? c : '?';
  }
  return Trim(out);
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Media types that may carry JPEG pictures; the content decides for the rest.
bool MayCarryPictures(std::string_view type) {
  return type.empty() || type.starts_with("multipart/") || type.starts_with("image/") ||
         type.starts_with("video/") || type == "application/octet-stream";
}

}  // namespace

std::optional<std::string> AuthParams::Param(std::string_view name) const {
  for (const auto& [key, value] : params)
    if (SameText(key, name)) return value;
  return std::nullopt;
}

std::vector<AuthParams> ParseAuthList(std::string_view value, bool* malformed) {
  std::vector<AuthParams> list;
  bool stop = false;
  AuthCursor c(value);
  while (!stop && list.size() < kMaxChallenges) {
    c.SkipBlanksAndCommas();
    if (c.AtEnd()) break;
    const std::string_view scheme = c.Token();
    if (scheme.empty()) {
      stop = true;  // malformed: stop here
      break;
    }
    AuthParams item;
    item.scheme = std::string(scheme);
    const bool spaced = c.Peek() == ' ' || c.Peek() == '\t';
    c.SkipBlanks();
    if (spaced && !c.AtEnd() && c.Peek() != ',') {
      if (auto p = c.Param()) {
        item.params.push_back(std::move(*p));
      } else if (auto t = c.Token68()) {
        item.token68 = std::move(*t);
      } else {
        list.push_back(std::move(item));
        stop = true;
        break;
      }
    }
    // Further parameters follow commas; an item that is no parameter starts
    // the next challenge.
    while (!item.params.empty() && item.params.size() < kMaxParams) {
      const size_t before = c.Pos();
      c.SkipBlanksAndCommas();
      if (c.AtEnd()) break;
      if (c.Pos() == before) {
        stop = true;  // something other than a comma after a parameter
        break;
      }
      auto p = c.Param();
      if (!p) break;  // the next challenge's scheme
      item.params.push_back(std::move(*p));
      c.SkipBlanks();
    }
    list.push_back(std::move(item));
  }
  if (malformed) *malformed = stop;
  return list;
}

DigestAlgorithm DigestAlgorithmOf(std::string_view name) {
  if (SameText(name, "MD5")) return DigestAlgorithm::Md5;
  if (SameText(name, "MD5-sess")) return DigestAlgorithm::Md5Sess;
  if (SameText(name, "SHA-256")) return DigestAlgorithm::Sha256;
  if (SameText(name, "SHA-256-sess")) return DigestAlgorithm::Sha256Sess;
  return DigestAlgorithm::Invalid;
}

const char* DigestAlgorithmName(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Md5:
      return "MD5";
    case DigestAlgorithm::Md5Sess:
      return "MD5-sess";
    case DigestAlgorithm::Sha256:
      return "SHA-256";
    case DigestAlgorithm::Sha256Sess:
      return "SHA-256-sess";
    case DigestAlgorithm::Invalid:
      break;
  }
  return "";
}

std::vector<AuthChallenge> ParseChallenges(std::string_view headerValue,
                                           std::vector<std::string>* unsupported) {
  std::vector<AuthChallenge> out;
  std::vector<std::string> skipped;
  bool malformed = false;
  const std::vector<AuthParams> items = ParseAuthList(headerValue, &malformed);
  for (const AuthParams& item : items) {
    AuthChallenge ch;
    ch.realm = item.Param("realm").value_or("");
    if (SameText(item.scheme, "Basic")) {
      ch.scheme = AuthScheme::Basic;
      out.push_back(std::move(ch));
      continue;
    }
    if (!SameText(item.scheme, "Digest")) {
      skipped.push_back(Printable(item.scheme, kMaxNameChars));
      continue;
    }
    ch.scheme = AuthScheme::Digest;
    ch.nonce = item.Param("nonce").value_or("");
    ch.opaque = item.Param("opaque");
    const auto alg = item.Param("algorithm");
    if (alg) ch.algorithm = DigestAlgorithmOf(*alg);
    if (ch.nonce.empty() || HasControl(ch.realm) || HasControl(ch.nonce) ||
        (ch.opaque && HasControl(*ch.opaque))) {
      skipped.emplace_back();  // no nonce to answer, or one that would break our request
      continue;
    }
    if (ch.algorithm == DigestAlgorithm::Invalid) {
      skipped.push_back("Digest " + Printable(*alg, kMaxNameChars));
      continue;
    }
    const bool sess = ch.algorithm == DigestAlgorithm::Md5Sess || ch.algorithm == DigestAlgorithm::Sha256Sess;
    if (const auto qop = item.Param("qop")) {
      std::string_view rest = *qop;
      while (!rest.empty()) {
        const size_t comma = rest.find(',');
        if (SameText(TrimView(rest.substr(0, comma)), "auth")) ch.qopAuth = true;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
      if (!ch.qopAuth) {
        // auth-int alone: the body would have to be hashed
        skipped.push_back("Digest with qop " + Printable(*qop, kMaxNameChars));
        continue;
      }
    }
    if (sess && !ch.qopAuth) {
      // a session key needs the cnonce, which only qop sends
      skipped.push_back(std::string("Digest ") + DigestAlgorithmName(ch.algorithm) + " without qop");
      continue;
    }
    ch.stale = SameText(item.Param("stale").value_or(""), "true");
    out.push_back(std::move(ch));
  }
  // A part that cannot be read once, however it broke.
  if (malformed && std::find(skipped.begin(), skipped.end(), "") == skipped.end()) skipped.emplace_back();
  if (unsupported) unsupported->insert(unsupported->end(), skipped.begin(), skipped.end());
  return out;
}

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string ResponseHead::StatusText() const {
  std::string text = "HTTP " + std::to_string(status);
  if (!reason.empty()) text += " " + reason;
  return text;
}

std::string RefusedAnswerReason(const ResponseHead& head, std::string_view where) {
  std::string text = head.StatusText() + " from " + std::string(where);
  if (!head.location.empty()) text += " (Location: " + RedactUserInfo(head.location) + ")";
  return text;
}

void ResponseReader::Reset() {
  *this = ResponseReader();
}

void ResponseReader::Feed(std::span<const uint8_t> bytes) {
  if (head_.kind == AnswerKind::Pending) {
    const size_t take = std::min(bytes.size(), kMaxResponseHead - headBytes_.size());
    const std::string_view added(reinterpret_cast<const char*>(bytes.data()), take);
    headBytes_.append(added);
    // Only a line's end, the first bytes (is it "HTTP/"?) or the bound can
    // change the judgement; a server that drips its head costs no rescans.
    if (added.find('\n') != std::string_view::npos || headBytes_.size() - take < 16 ||
        headBytes_.size() >= kMaxResponseHead)
      ParseHead(false);
    if (head_.kind != AnswerKind::Stream) return;
    // The content that came with the head, then whatever did not fit the head's bound.
    if (head_.headBytes > 0)
      ProbeContent(std::span(reinterpret_cast<const uint8_t*>(headBytes_.data()) + head_.headBytes,
                             headBytes_.size() - head_.headBytes),
                   false);
    ProbeContent(bytes.subspan(take), false);
    return;
  }
  if (head_.kind == AnswerKind::Stream && verdict_ == ContentVerdict::Undecided) ProbeContent(bytes, false);
}

void ResponseReader::Finish() {
  if (head_.kind == AnswerKind::Pending) {
    ParseHead(true);
    if (head_.kind == AnswerKind::Stream && head_.headBytes > 0)
      ProbeContent(std::span(reinterpret_cast<const uint8_t*>(headBytes_.data()) + head_.headBytes,
                             headBytes_.size() - head_.headBytes),
                   false);
  }
  if (head_.kind == AnswerKind::Stream && verdict_ == ContentVerdict::Undecided) Probe({}, true);
}

void ResponseReader::ParseHead(bool final) {
  const std::string_view data = headBytes_;
  const bool full = final || data.size() >= kMaxResponseHead;

  if (statusLineEnd_ == 0) {
    size_t at = 0;
    while (at < data.size() && at < 2 * kMaxLeadingBlankLines && (data[at] == '\r' || data[at] == '\n')) ++at;
    const std::string_view s = data.substr(at);
    if (s.empty() && final) return;  // nothing arrived: there is no answer to judge
    constexpr std::string_view kName = "HTTP/";
    if (s.substr(0, kName.size()) != kName.substr(0, std::min(s.size(), kName.size()))) {
      head_.kind = AnswerKind::NotHttp;
      return;
    }
    const size_t lf = s.find('\n');
    if (lf == std::string_view::npos && !final) {
      if (full) head_.kind = AnswerKind::NotHttp;  // no status line is this long
      return;
    }
    const std::string_view line = TrimView(s.substr(0, lf));
    // "HTTP/" DIGIT "." DIGIT SP 3DIGIT [ SP reason ]
    const bool shaped = line.size() >= 12 && IsDigit(line[5]) && line[6] == '.' && IsDigit(line[7]) &&
                        line[8] == ' ' && IsDigit(line[9]) && IsDigit(line[10]) && IsDigit(line[11]) &&
                        (line.size() == 12 || line[12] == ' ');
    if (!shaped) {
      head_.kind = AnswerKind::NotHttp;
      return;
    }
    head_.status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    version11_ = line[5] > '1' || (line[5] == '1' && line[7] >= '1');
    head_.reason = line.size() > 13 ? Printable(line.substr(13), kMaxReasonChars) : std::string();
    statusLineEnd_ = lf == std::string_view::npos ? data.size() : at + lf + 1;
    lineStart_ = statusLineEnd_;
    if (head_.status != 200 && head_.status != 401 && !IsRedirectStatus(head_.status)) {
      head_.kind = AnswerKind::Refused;
      return;
    }
  }

  // The head ends at the first empty line (CR LF or a bare LF).
  size_t headEnd = 0;
  while (lineStart_ < data.size()) {
    const size_t lf = data.find('\n', lineStart_);
    if (lf == std::string_view::npos) break;
    const std::string_view line = data.substr(lineStart_, lf - lineStart_);
    if (line.empty() || line == "\r") {
      headEnd = lf + 1;
      break;
    }
    lineStart_ = lf + 1;
  }
  if (headEnd == 0 && !full) return;

  std::string_view lines = data.substr(statusLineEnd_, lineStart_ - statusLineEnd_);
  bool haveType = false;
  std::string_view lastCoding;
  while (!lines.empty()) {
    const size_t lf = lines.find('\n');
    const std::string_view line = lines.substr(0, lf);
    lines = lf == std::string_view::npos ? std::string_view() : lines.substr(lf + 1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || line.front() == ' ' || line.front() == '\t') continue;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = TrimView(line.substr(colon + 1));
    if (SameText(name, "Content-Type") && !haveType) {
      haveType = true;
      std::string type;
      for (char ch : TrimView(value.substr(0, value.find(';')))) {
        if (type.size() >= kMaxContentTypeChars) break;
        if (IsTchar(ch) || ch == '/') type += ch;
      }
      head_.contentType = LowerCase(type);
    } else if (SameText(name, "Transfer-Encoding")) {
      // Codings apply in the order listed, over every such line: the last one frames the body.
      const std::string_view codings = TrimView(value);
      const size_t comma = codings.rfind(',');
      if (!codings.empty())
        lastCoding = TrimView(comma == std::string_view::npos ? codings : codings.substr(comma + 1));
    } else if (SameText(name, "WWW-Authenticate") && head_.status == 401 && !value.empty()) {
      head_.challengeOffered = true;
      std::vector<std::string> unsupported;
      for (AuthChallenge& ch : ParseChallenges(value, &unsupported))
        if (head_.challenges.size() < kMaxChallenges) head_.challenges.push_back(std::move(ch));
      for (std::string& u : unsupported)
        if (head_.unsupported.size() < kMaxChallenges) head_.unsupported.push_back(std::move(u));
    } else if (SameText(name, "Location") && IsRedirectStatus(head_.status) && head_.location.empty()) {
      head_.location = Printable(value, kMaxLocationChars);
    }
  }
  head_.headBytes = headEnd;
  // HTTP/1.0 has no chunked framing; a head cut at its bound leaves the body's start unknown.
  head_.chunked = version11_ && headEnd > 0 && SameText(lastCoding, "chunked");
  head_.kind = head_.status == 200   ? AnswerKind::Stream
               : head_.status == 401 ? AnswerKind::Unauthorized
                                     : AnswerKind::Refused;
}

void ResponseReader::ProbeContent(std::span<const uint8_t> content, bool final) {
  if (!head_.chunked) {
    Probe(content, final);
    return;
  }
  // A piece at a time through a small buffer; the probe stops at its bound.
  uint8_t data[4096];
  while (!content.empty() && verdict_ == ContentVerdict::Undecided && !probeChunks_.Failed()) {
    const size_t take = std::min(content.size(), sizeof data);
    const size_t produced = probeChunks_.Decode(content.first(take), data);
    content = content.subspan(take);
    if (produced > 0) Probe(std::span<const uint8_t>(data, produced), false);
  }
  if (final) Probe({}, true);
}

void ResponseReader::Probe(std::span<const uint8_t> content, bool final) {
  if (verdict_ != ContentVerdict::Undecided) return;
  const size_t n = std::min(content.size(), kContentProbeBytes - probed_);
  for (size_t i = 0; i < n && !sawJpeg_; ++i) {
    const uint8_t b = content[i];
    if (!openingSeen_ && b != ' ' && b != '\t' && b != '\r' && b != '\n') {
      openingSeen_ = true;
      sawMarkup_ = b == '<';
    }
    if (tailLen_ == 2 && tail_[0] == 0xFF && tail_[1] == 0xD8 && b == 0xFF) sawJpeg_ = true;
    tail_[0] = tail_[1];
    tail_[1] = b;
    tailLen_ = std::min<size_t>(tailLen_ + 1, 2);
  }
  probed_ += n;

  const bool declaredOther = !MayCarryPictures(head_.contentType);
  if (sawJpeg_)
    verdict_ = ContentVerdict::Pictures;
  else if (probed_ >= kContentProbeBytes)
    verdict_ = ContentVerdict::NotPictures;
  else if (declaredOther && (sawMarkup_ || (final && probed_ > 0)))
    verdict_ = ContentVerdict::NotPictures;
  else if (head_.contentType.empty() && sawMarkup_)
    verdict_ = ContentVerdict::NotPictures;
}

std::string ResponseReader::NotPicturesText() const {
  if (head_.contentType.empty()) return "not a picture stream";
  return "not a picture stream (" + head_.contentType + ")";
}

}  // namespace npk
