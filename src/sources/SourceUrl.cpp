/*
 * Takes RTSP URLs apart by offsets into the original text, without decoding or normalising them.
 * RtspSchemeOf decides first, and the scheme's length tells the other functions where the
 * authority begins; that ends at the first "/", "?" or "#". RtspAuthorityOf records where the host
 * stands, and RtspUrlWithAddress later cuts at those offsets, so both must be given the same URL.
 */
#include "sources/SourceUrl.h"

#include <algorithm>
#include <cctype>

#include "net/UrlModel.h"
#include "platform/TextConv.h"

namespace npk {

namespace {

// The prefix must be in lower case, as only text is lowered before the comparison.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

size_t SchemeLength(TRtspScheme scheme) {
  switch (scheme) {
    case TRtspScheme::Rtsp:
      return 7;  // "rtsp://"
    case TRtspScheme::Rtsps:
      return 8;  // "rtsps://"
    case TRtspScheme::Invalid:
      break;
  }
  return 0;
}

}  // namespace

TRtspScheme RtspSchemeOf(std::string_view url) {
  if (StartsWithNoCase(url, "rtsp://")) return TRtspScheme::Rtsp;
  if (StartsWithNoCase(url, "rtsps://")) return TRtspScheme::Rtsps;
  return TRtspScheme::Invalid;
}

// The first problem found is the one reported, so the order decides the message: control
// characters, scheme, length, host, then port.
std::optional<std::string> RtspUrlProblem(std::string_view url) {
  if (UrlHasControlCharacter(url)) return std::string(kInvalidUrlText);
  const TRtspScheme scheme = RtspSchemeOf(url);
  if (scheme == TRtspScheme::Invalid) return std::string("not an RTSP URL");
  if (url.size() > kMaxRtspUrlLength)
    return "URL longer than " + std::to_string(kMaxRtspUrlLength) + " characters";
  std::string_view authority = url.substr(SchemeLength(scheme));
  // Cut before the search for "@", so that one in the path or query is not taken for the end of a
  // userinfo.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // The last "@" counts: a password with a bare "@" in it still belongs to the userinfo, not to
  // the host.
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty() || authority.front() == ':') return std::string("no host in the URL");
  // Said as such: the library would take 554 for a port that is no port.
  if (auto port = UrlPortProblem(url)) return port;
  return std::nullopt;
}

std::string RtspUrlForLibrary(std::string_view url) {
  const TRtspScheme scheme = RtspSchemeOf(url);
  if (scheme == TRtspScheme::Invalid) return std::string(url);
  const size_t n = SchemeLength(scheme);
  std::string out(scheme == TRtspScheme::Rtsp ? "rtsp://" : "rtsps://");
  out += url.substr(n);
  return out;
}

std::optional<TRtspAuthority> RtspAuthorityOf(std::string_view url) {
  const TRtspScheme scheme = RtspSchemeOf(url);
  if (scheme == TRtspScheme::Invalid) return std::nullopt;
  const size_t begin = SchemeLength(scheme);
  // find_first_of gives npos for a URL without a path, which min turns into the URL's end.
  const size_t end = std::min(url.find_first_of("/?#", begin), url.size());
  size_t hostBegin = begin;
  const size_t at = url.substr(begin, end - begin).rfind('@');
  if (at != std::string_view::npos) hostBegin = begin + at + 1;
  TRtspAuthority a;
  a.hostBegin = hostBegin;
  size_t portColon = std::string_view::npos;
  if (hostBegin < end && url[hostBegin] == '[') {
    const size_t close = url.find(']', hostBegin);
    // The search for "]" runs over the whole URL, so one found in the path or query must be
    // refused here.
    if (close == std::string_view::npos || close >= end) return std::nullopt;
    a.host = std::string(url.substr(hostBegin + 1, close - hostBegin - 1));
    a.hostEnd = close + 1;
    if (a.hostEnd < end) {
      // After the closing bracket only a port may follow; "[::1]x" is no authority.
      if (url[a.hostEnd] != ':') return std::nullopt;
      portColon = a.hostEnd;
    }
  } else {
    const size_t colon = url.substr(hostBegin, end - hostBegin).find(':');
    a.hostEnd = colon == std::string_view::npos ? end : hostBegin + colon;
    a.host = std::string(url.substr(hostBegin, a.hostEnd - hostBegin));
    if (colon != std::string_view::npos) portColon = a.hostEnd;
  }
  if (a.host.empty()) return std::nullopt;
  a.port = scheme == TRtspScheme::Rtsps ? 322 : 554;
  if (portColon != std::string_view::npos) {
    const std::string_view digits = url.substr(portColon + 1, end - portColon - 1);
    // At most five digits, so the sum below stays under 100000 and cannot overflow. A colon with
    // nothing after it is refused rather than given the default port.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    int port = 0;
    for (const char ch : digits) {
      if (ch < '0' || ch > '9') return std::nullopt;
      port = port * 10 + (ch - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    a.port = port;
  }
  return a;
}

std::string RtspPeerText(const TRtspAuthority& authority) {
  // A host name or IPv4 address has no colon once its port is split off, so a colon means IPv6,
  // which needs its brackets back to keep the port apart.
  const bool v6 = authority.host.find(':') != std::string::npos;
  return (v6 ? "[" + authority.host + "]" : authority.host) + ":" + std::to_string(authority.port);
}

std::string RtspUrlWithAddress(std::string_view url, const TRtspAuthority& authority,
                               const std::string& address) {
  const bool v6 = address.find(':') != std::string::npos;
  std::string out(url.substr(0, authority.hostBegin));
  out += v6 ? "[" + address + "]" : address;
  // hostEnd lies before the port's colon, so an explicit port, the path and the query carry over
  // unchanged, as the userinfo did above.
  out += url.substr(authority.hostEnd);
  return out;
}

std::string RedactSourceUrl(std::string_view url) {
  const TRtspScheme scheme = RtspSchemeOf(url);
  const std::string head = LowerCase(url.substr(0, 8));
  const size_t separator = url.find("://");
  // http://, https:// and the stream URL without its scheme are RedactUserInfo's own.
  if (head.starts_with("http://") || head.starts_with("https://") ||
      (scheme == TRtspScheme::Invalid && separator == std::string_view::npos))
    return RedactUserInfo(url);
  // RedactUserInfo knows the userinfo of http:// URLs: lend it one, and give
  // the URL its own scheme back (also a refused one's, "ftp://").
  const size_t n = scheme == TRtspScheme::Invalid ? separator + 3 : SchemeLength(scheme);
  const std::string redacted = RedactUserInfo("http://" + std::string(url.substr(n)));
  return std::string(url.substr(0, n)) + redacted.substr(7);
}

}  // namespace npk
