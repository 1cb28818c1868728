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
// number: the library would take 554 instead), "host name H is not a valid
// host name" (a Unicode name without an IDNA form).
std::optional<std::string> RtspUrlProblem(std::string_view url);

// url as the library is given it: the scheme in lower case (the library
// knows it only so), a Unicode host name in its IDNA (ASCII) form, which the
// resolver looks up, the rest as it stands.
std::string RtspUrlForLibrary(std::string_view url);

// Why a camera's host name cannot be looked up: "Host name H not found",
// with the resolver's reason in parentheses when it is not simply that the
// name does not exist; nothing for a name that resolves or an address. The
// library says "Input/output error" of all of these. Blocks while the
// resolver works: for a source's own thread only.
std::optional<std::string> RtspHostNotFound(std::string_view url);

// Why a cameraN (or cameraNmain) value names no camera a panel can show, as
// the words after the quoted value: "is not an rtsp://, rtsps://, http:// or
// https:// camera URL", or "is not a camera URL: port -1 is not a number from
// 1 to 65535". Nothing for an empty value (no camera) and for a camera.
std::optional<std::string> CameraUrlRefusal(std::string_view value);
inline constexpr std::string_view kNotACameraUrl =
    "is not an rtsp://, rtsps://, http:// or https:// camera URL";

// An http:// or https:// URL of one camera's server-push stream, with a host
// and no control character.
bool IsPushCameraUrlText(std::string_view url);

// url as it may be shown: a userinfo becomes "***" (as RedactUserInfo does for
// http:// and https://), of any "scheme://" URL.
std::string RedactSourceUrl(std::string_view url);

// The longest URL handed to the library: it copies host, path and credentials
// into fixed buffers and would cut a longer one silently.
inline constexpr size_t kMaxRtspUrlLength = 1000;

}  // namespace npk
