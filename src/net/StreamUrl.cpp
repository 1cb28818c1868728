// The stream URL's fields read from its text.
#include "net/StreamUrl.h"

#include "platform/TextConv.h"

namespace npk {

std::optional<UrlUserInfo> ReadStreamUrl(TStreamUrl& url) {
  CameraSequence seq;
  // Seeded with the old cameras, because a URL without "seq=" leaves them as they were.
  seq.SeqCount = url.SeqCount;
  seq.SeqCamera = url.SeqCamera;
  StreamUrlExtras extras = ParseStreamUrlExtended(url.URLText, url.HostText, url.RequestPath, seq);
  url.Scheme = extras.scheme;
  url.MultiCamera = seq.MultiCamera;
  url.SeqCount = seq.SeqCount;
  url.SeqCamera = seq.SeqCamera;
  return std::move(extras.userInfo);
}

void SplitStreamPort(TStreamUrl& url) {
  // Cuts ":port" off HostText in place, so ReadStreamUrl has to run first.
  SplitHostPort(url.HostText, url.PortText, url.Scheme);
}

std::string StreamOrigin(const TStreamUrl& url) {
  // Where the next connection goes (SplitStreamPort's rules, on copies).
  std::string host = url.HostText, port = url.PortText;
  SplitHostPort(host, port, url.Scheme);
  return std::string(url.Scheme == UrlScheme::Https ? "https://" : "http://") + LowerCase(host) + ":" + port;
}

UrlResolution StreamResolution(const TStreamUrl& url) {
  return GetUrlResolution(url.URLText);
}

std::string StreamResolutionText(const TStreamUrl& url) {
  return ResolutionText(StreamResolution(url));
}

}  // namespace npk
