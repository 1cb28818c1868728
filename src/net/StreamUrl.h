// The stream URL's fields as the control keeps them, and what is read from
// the URL into them. Pure: the panels and lists the URL lays out are the
// control's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "net/UrlModel.h"

namespace npk {

struct TStreamUrl {
  std::string URLText, HostText, PortText, RequestPath;
  bool MultiCamera = false;
  int32_t SeqCount = 0;
  std::array<int32_t, 17> SeqCamera{};  // [1..16]; [0] unused
  UrlScheme Scheme = UrlScheme::Http;
};

// Reads URLText into the host, the request path, the scheme and the camera
// sequence (ParseStreamUrlExtended's rules); the URL's user:password@, when
// it holds one, is handed back for the login.
std::optional<UrlUserInfo> ReadStreamUrl(TStreamUrl& url);

// The port the host names, else the scheme's (SplitHostPort).
void SplitStreamPort(TStreamUrl& url);

// "http://host:port" (or "https://") of the next connection, host in lower
// case: a login belongs to it. The fields themselves are left as they are.
std::string StreamOrigin(const TStreamUrl& url);

// The resolution the URL asks for ("res="), and its text for the status bar.
UrlResolution StreamResolution(const TStreamUrl& url);
std::string StreamResolutionText(const TStreamUrl& url);

}  // namespace npk
