#include "sources/SourceUrl.h"

#include <netdb.h>
#include <sys/socket.h>

#include <QString>
#include <QUrl>
#include <cctype>

#include "net/StreamUrl.h"
#include "net/UrlModel.h"
#include "platform/TextConv.h"

namespace npk {

namespace {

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

bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The host as the resolver is given it: an ASCII name as it stands, a
// Unicode one in its IDNA form (empty when it has none), an address without
// its brackets.
std::string HostForLookup(std::string_view host) {
  if (host.starts_with('[') && host.ends_with(']')) return std::string(host.substr(1, host.size() - 2));
  if (IsAscii(host)) return std::string(host);
  return QUrl::toAce(QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size()))).toStdString();
}

}  // namespace

TRtspScheme RtspSchemeOf(std::string_view url) {
  if (StartsWithNoCase(url, "rtsp://")) return TRtspScheme::Rtsp;
  if (StartsWithNoCase(url, "rtsps://")) return TRtspScheme::Rtsps;
  return TRtspScheme::Invalid;
}

std::optional<std::string> RtspUrlProblem(std::string_view url) {
  if (UrlHasControlCharacter(url)) return std::string(kInvalidUrlText);
  const TRtspScheme scheme = RtspSchemeOf(url);
  if (scheme == TRtspScheme::Invalid) return std::string("not an RTSP URL");
  if (url.size() > kMaxRtspUrlLength)
    return "URL longer than " + std::to_string(kMaxRtspUrlLength) + " characters";
  std::string_view authority = url.substr(SchemeLength(scheme));
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty() || authority.front() == ':') return std::string("no host in the URL");
  if (auto port = UrlPortProblem(url)) return port;
  const UrlAuthority a = AuthorityOf(url);
  const std::string_view host = url.substr(a.hostAt, a.hostSize);
  if (HostForLookup(host).empty()) return "host name " + std::string(host) + " is not a valid host name";
  return std::nullopt;
}

std::string RtspUrlForLibrary(std::string_view url) {
  const TRtspScheme scheme = RtspSchemeOf(url);
  if (scheme == TRtspScheme::Invalid) return std::string(url);
  const size_t n = SchemeLength(scheme);
  std::string out(scheme == TRtspScheme::Rtsp ? "rtsp://" : "rtsps://");
  const UrlAuthority a = AuthorityOf(url);
  const std::string_view host = url.substr(a.hostAt, a.hostSize);
  const std::string ace = host.starts_with('[') ? std::string(host) : HostForLookup(host);
  if (IsAscii(host) || ace.empty() || a.hostAt < n) return out + std::string(url.substr(n));
  out += url.substr(n, a.hostAt - n);
  out += ace;
  out += url.substr(a.hostAt + a.hostSize);
  return out;
}

std::optional<std::string> RtspHostNotFound(std::string_view url) {
  const UrlAuthority a = AuthorityOf(url);
  const std::string_view host = url.substr(a.hostAt, a.hostSize);
  const std::string lookup = HostForLookup(host);
  if (lookup.empty()) return std::nullopt;  // RtspUrlProblem says why
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(lookup.c_str(), nullptr, &hints, &found);
  if (found) ::freeaddrinfo(found);
  if (rc == 0) return std::nullopt;
  const std::string said = "Host name " + std::string(host) + " not found";
  if (rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_FAIL) return said;
  return said + " (" + ::gai_strerror(rc) + ")";
}

bool IsPushCameraUrlText(std::string_view url) {
  const std::string head = LowerCase(url.substr(0, 8));
  if (!(head.starts_with("http://") || head.starts_with("https://")) || UrlHasControlCharacter(url))
    return false;
  // The host as the connection will read it: what is left once the scheme
  // and a userinfo are gone, up to the path.
  TStreamUrl parsed;
  parsed.URLText = std::string(url);
  ReadStreamUrl(parsed);
  SplitStreamPort(parsed);
  return !parsed.HostText.empty();
}

std::optional<std::string> CameraUrlRefusal(std::string_view value) {
  if (value.empty()) return std::nullopt;
  if (UrlHasControlCharacter(value)) return std::string(kNotACameraUrl);
  const bool rtsp = RtspSchemeOf(value) != TRtspScheme::Invalid;
  const std::string head = LowerCase(value.substr(0, 8));
  const bool push = head.starts_with("http://") || head.starts_with("https://");
  const bool camera = rtsp ? !RtspUrlProblem(value) : IsPushCameraUrlText(value);
  // A camera's port that is no port is said as such: the rest may be fine.
  if (rtsp || push)
    if (auto port = UrlPortProblem(value)) return "is not a camera URL: " + *port;
  if (!camera) return std::string(kNotACameraUrl);
  return std::nullopt;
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
