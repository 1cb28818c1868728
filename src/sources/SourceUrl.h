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
// "not an RTSP URL", "no host in the URL", "URL longer than N characters".
std::optional<std::string> RtspUrlProblem(std::string_view url);

// url as the library is given it: the scheme in lower case (the library
// knows it only so), the rest as it stands.
std::string RtspUrlForLibrary(std::string_view url);

// url as it may be shown: a userinfo becomes "***" (as RedactUserInfo does for
// http:// and https://).
std::string RedactSourceUrl(std::string_view url);

// The longest URL handed to the library: it copies host, path and credentials
// into fixed buffers and would cut a longer one silently.
inline constexpr size_t kMaxRtspUrlLength = 1000;

}  // namespace npk
