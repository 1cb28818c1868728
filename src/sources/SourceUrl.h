// The text work on a camera's rtsp:// or rtsps:// URL before the library sees
// it: which scheme, whether it can be opened, and the form that may be shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace npk {

enum class TRtspScheme { Invalid, Rtsp, Rtsps };

// The scheme of url, in any case; Invalid for anything but rtsp:// and rtsps://.
TRtspScheme RtspSchemeOf(std::string_view url);

// Why url cannot be opened, or nothing: "Invalid URL" (a control character),
// "not an RTSP URL", "no host in the URL", "URL longer than N characters",
// "port -1 is not a number from 1 to 65535" (not 1 ... 65535, or not a
// number: the library would take 554 instead).
std::optional<std::string> RtspUrlProblem(std::string_view url);

// url as the library is given it: the scheme in lower case (the library
// knows it only so), the rest as it stands.
std::string RtspUrlForLibrary(std::string_view url);

// url as it may be shown: a userinfo becomes "***" (as RedactUserInfo does for
// http:// and https://), of any "scheme://" URL.
std::string RedactSourceUrl(std::string_view url);

// Where an rtsp:// or rtsps:// URL's host stands, and its port (554, or 322
// for rtsps, when none is given). nullopt without a host or with a port that
// is not 1 ... 65535.
struct TRtspAuthority {
  std::string host;  // without the brackets of an IPv6 address
  int port = 0;
  size_t hostBegin = 0, hostEnd = 0;  // of the host text in the URL, brackets included
};
std::optional<TRtspAuthority> RtspAuthorityOf(std::string_view url);
// "host:port" as messages name the camera ("[::1]:554" for IPv6).
std::string RtspPeerText(const TRtspAuthority& authority);
// url with its host replaced by address (a looked-up numeric address).
std::string RtspUrlWithAddress(std::string_view url, const TRtspAuthority& authority,
                               const std::string& address);

// The longest URL handed to the library: it copies host, path and credentials
// into fixed buffers and would cut a longer one silently.
inline constexpr size_t kMaxRtspUrlLength = 1000;

}  // namespace npk
