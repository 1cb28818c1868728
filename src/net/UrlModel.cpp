#include "net/UrlModel.h"

#include <algorithm>

#include "net/BinHexTools.h"
#include "platform/TextConv.h"

namespace npk {

namespace {

constexpr size_t kMaxUrlPart = 255;
constexpr size_t kKeyTail = 80;  // characters from the key on that survive an edit

// head + key + value + the tail of `source` after the key's value.
std::string ReplaceKey(const std::string& source, size_t p, std::string_view key, const std::string& value) {
  const std::string_view tail = std::string_view(source).substr(p, kKeyTail);
  std::string result = source.substr(0, p);
  result += key;
  result += value;
  const size_t q = tail.find('&');
  if (q != std::string_view::npos) result += tail.substr(q);
  return result;
}

}  // namespace

std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

namespace {

// Length of a leading "http://" (7) or "https://" (8), any case; 0 without one.
size_t SchemeLength(std::string_view url, UrlScheme* scheme) {
  if (LowerCase(url.substr(0, 7)) == "http://") {
    if (scheme) *scheme = UrlScheme::Http;
    return 7;
  }
  if (LowerCase(url.substr(0, 8)) == "https://") {
    if (scheme) *scheme = UrlScheme::Https;
    return 8;
  }
  if (scheme) *scheme = UrlScheme::Http;
  return 0;
}

// Length of the userinfo with its "@" at the start of rest (the text after
// the scheme); 0 without one.
size_t UserInfoLength(std::string_view rest) {
  const std::string_view authority = rest.substr(0, rest.find('/'));
  const size_t at = authority.rfind('@');
  return at == std::string_view::npos ? 0 : at + 1;
}

// Index after the userinfo's "@" (scheme included); 0 without a userinfo, so
// that searches in a URL without one start where they always did.
size_t UserInfoEnd(std::string_view url) {
  const size_t schemeLen = SchemeLength(url, nullptr);
  // As for the host: without a "/" the whole text is the request path, and an
  // "@" in it belongs to a query value. (Redaction and the credentials still
  // treat it as a userinfo: hiding too much is the safe side there.)
  if (url.find('/', schemeLen) == std::string_view::npos) return 0;
  const size_t infoLen = UserInfoLength(url.substr(schemeLen));
  return infoLen == 0 ? 0 : schemeLen + infoLen;
}

// Host, request path and the "seq=" camera set of a URL whose scheme is gone.
void SplitUrl(const std::string& url, std::string& host, std::string& requestPath, CameraSequence& seq) {
  const size_t slash = url.find('/');
  if (slash == std::string::npos) {
    host.clear();
    requestPath = url.substr(0, kMaxUrlPart);
  } else {
    host = url.substr(0, slash);
    requestPath = url.substr(slash, kMaxUrlPart);
  }

  seq.MultiCamera = false;
  const size_t key = LowerCase(requestPath).find("seq=");
  if (key == std::string::npos) return;
  const size_t valueStart = key + 4;
  const size_t amp = requestPath.find('&', valueStart);
  const std::string_view value =
      std::string_view(requestPath)
          .substr(valueStart, amp == std::string::npos ? std::string::npos : amp - valueStart);
  if (value.empty()) return;

  // Bit b (1 = the last bit) set means camera b; only the 16 lowest are taken.
  const std::string bits = HexToBitText(value);
  int k = 0;
  int b = 1;
  for (auto it = bits.rbegin(); it != bits.rend(); ++it, ++b) {
    if (k >= 1) seq.MultiCamera = true;
    if (k < 16 && *it == '1') seq.SeqCamera[++k] = b;
  }
  seq.SeqCount = k;
}

}  // namespace

void ParseStreamUrl(std::string& url, std::string& host, std::string& requestPath, CameraSequence& seq) {
  if (LowerCase(std::string_view(url).substr(0, 7)) == "http://") url = url.substr(7, kMaxUrlPart);
  SplitUrl(url, host, requestPath, seq);
}

StreamUrlExtras ParseStreamUrlExtended(std::string& url, std::string& host, std::string& requestPath,
                                       CameraSequence& seq) {
  StreamUrlExtras extras;
  const size_t schemeLen = SchemeLength(url, &extras.scheme);
  const std::string_view rest = std::string_view(url).substr(schemeLen);
  const size_t infoLen = UserInfoLength(rest);
  const std::string info(rest.substr(0, infoLen));
  std::string bare(rest.substr(infoLen));
  if (schemeLen > 0) bare.resize(std::min(bare.size(), kMaxUrlPart));
  if (infoLen > 0) {
    const std::string_view pair = std::string_view(info).substr(0, infoLen - 1);
    const size_t colon = pair.find(':');
    extras.userInfo =
        UrlUserInfo{PercentDecode(pair.substr(0, colon)),
                    colon == std::string_view::npos ? std::string() : PercentDecode(pair.substr(colon + 1))};
  }
  SplitUrl(bare, host, requestPath, seq);
  url = (extras.scheme == UrlScheme::Https ? url.substr(0, schemeLen) : std::string()) + info + bare;
  return extras;
}

UrlAuthority AuthorityOf(std::string_view url) {
  UrlAuthority a;
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return a;
  const size_t start = scheme + 3;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  std::string_view authority = url.substr(start, end - start);
  const size_t at = authority.rfind('@');
  const size_t hostAt = at == std::string_view::npos ? 0 : at + 1;
  authority.remove_prefix(hostAt);
  // An IPv6 address keeps its colons inside its brackets.
  size_t colon =
      authority.find(':', authority.starts_with('[') ? std::min(authority.find(']'), authority.size()) : 0);
  if (colon == std::string_view::npos) colon = authority.size();
  a.hostAt = start + hostAt;
  a.hostSize = colon;
  if (colon < authority.size()) a.port = authority.substr(colon + 1);
  return a;
}

std::optional<std::string> UrlPortProblem(std::string_view url) {
  const std::string_view port = AuthorityOf(url).port;
  if (port.empty()) return std::nullopt;
  uint32_t value = 0;
  bool number = port.size() <= 5;
  for (const char c : port) {
    number = number && c >= '0' && c <= '9';
    if (number) value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (number && value >= 1 && value <= 65535) return std::nullopt;
  return "port " + std::string(port) + " is not a number from 1 to 65535";
}

bool UrlHasControlCharacter(std::string_view url) {
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

std::string RedactUserInfo(std::string_view url) {
  const size_t schemeLen = SchemeLength(url, nullptr);
  const size_t infoLen = UserInfoLength(url.substr(schemeLen));
  if (infoLen == 0) return std::string(url);
  std::string out(url.substr(0, schemeLen));
  out += "***";
  out += url.substr(schemeLen + infoLen - 1);  // from the "@" on
  return out;
}

std::string RestoreUserInfo(std::string_view shown, std::string_view original) {
  UrlScheme shownScheme = UrlScheme::Http, originalScheme = UrlScheme::Http;
  const size_t schemeLen = SchemeLength(shown, &shownScheme);
  const size_t infoLen = UserInfoLength(shown.substr(schemeLen));
  const size_t originalSchemeLen = SchemeLength(original, &originalScheme);
  const size_t originalInfoLen = UserInfoLength(original.substr(originalSchemeLen));
  if (infoLen != 4 || shown.substr(schemeLen, 3) != "***" || originalInfoLen == 0) return std::string(shown);
  const auto authority = [](std::string_view rest) { return LowerCase(rest.substr(0, rest.find('/'))); };
  const std::string_view after = shown.substr(schemeLen + infoLen);
  std::string out(shown.substr(0, schemeLen));
  // The credentials belong to the original's host and port: for another one
  // the "***" goes, rather than handing them over.
  if (shownScheme == originalScheme &&
      authority(after) == authority(original.substr(originalSchemeLen + originalInfoLen)))
    out += original.substr(originalSchemeLen, originalInfoLen);
  out += after;
  return out;
}

void SplitHostPort(std::string& host, std::string& port) {
  if (port.empty()) port = "80";
  const size_t colon = host.find(':');
  if (colon == std::string::npos) return;
  if (colon + 1 < host.size()) port = host.substr(colon + 1);
  host.resize(colon);
}

void SplitHostPort(std::string& host, std::string& port, UrlScheme scheme) {
  if (scheme != UrlScheme::Https) {
    SplitHostPort(host, port);
    return;
  }
  port = "443";
  SplitHostPort(host, port);
}

std::string ChangeUrlCam(const std::string& url, const std::string& value) {
  const size_t p = url.find("cam=", UserInfoEnd(url));
  if (p == std::string::npos) return url + "&cam=" + value;
  return ReplaceKey(url, p, "cam=", value);
}

std::string ChangeUrlRes(const std::string& url, const std::string& value) {
  // A userinfo keeps its case: lower-casing it would change the password.
  const size_t keep = UserInfoEnd(url);
  const size_t schemeLen = SchemeLength(url, nullptr);
  const std::string lower = keep == 0
                                ? LowerCase(url)
                                : LowerCase(url.substr(0, schemeLen)) +
                                      url.substr(schemeLen, keep - schemeLen) + LowerCase(url.substr(keep));
  const size_t p = lower.find("res=", keep);
  if (p == std::string::npos) return lower + "&res=" + value;
  return ReplaceKey(lower, p, "res=", value);
}

UrlResolution GetUrlResolution(const std::string& url) {
  const size_t p = LowerCase(url).find("res=", UserInfoEnd(url));
  if (p == std::string::npos) return UrlResolution::None;
  if (p + 4 >= url.size()) return UrlResolution::Unknown;
  switch (url[p + 4]) {
    case 'L':
    case 'l':
      return UrlResolution::Low;
    case 'M':
    case 'm':
      return UrlResolution::Medium;
    case 'H':
    case 'h':
      return UrlResolution::High;
    default:
      return UrlResolution::Unknown;
  }
}

std::string ResolutionText(UrlResolution resolution) {
  switch (resolution) {
    case UrlResolution::Low:
      return "LOW";
    case UrlResolution::Medium:
      return "MED";
    case UrlResolution::High:
      return "HIGH";
    case UrlResolution::None:
    case UrlResolution::Unknown:
      break;
  }
  return {};
}

bool RequestRunsForward(std::string_view requestPath) {
  return requestPath.find("RWND") == std::string_view::npos;
}

}  // namespace npk
