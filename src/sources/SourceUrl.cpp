#include "sources/SourceUrl.h"

#include <cctype>

#include "net/UrlModel.h"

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

std::string RedactSourceUrl(std::string_view url) {
  const TRtspScheme scheme = RtspSchemeOf(url);
  if (scheme == TRtspScheme::Invalid) return RedactUserInfo(url);
  // RedactUserInfo knows the userinfo of http:// URLs: lend it one, and give
  // the URL its own scheme back.
  const size_t n = SchemeLength(scheme);
  const std::string redacted = RedactUserInfo("http://" + std::string(url.substr(n)));
  return std::string(url.substr(0, n)) + redacted.substr(7);
}

}  // namespace npk
