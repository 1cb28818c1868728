// The text work the cameras file does on a camera's URL: whether the panels
// take it, and its password (the userinfo's part after the first ":").
#pragma once

#include <string>
#include <string_view>

namespace npk {

// rtsp://, rtsps://, http:// or https:// (in any case) and a host after it.
bool IsCameraUrl(std::string_view url);

// Whether the userinfo ("user:password@" before the host) holds a password.
bool UrlHasPassword(std::string_view url);

// url without the userinfo's password: "rtsp://user@host/...", the user kept
// so that the login asks only for the password.
std::string UrlWithoutPassword(std::string_view url);

// The userinfo's user, as written (percent-encoded); empty for none.
std::string UrlUser(std::string_view url);

// url with the userinfo "user:password@" in place of its own (or none),
// the password percent-encoded so that any character of it stays its own;
// without a password, "user@". A URL of no scheme of the panels is left as it is.
std::string UrlWithLogin(std::string_view url, std::string_view user, std::string_view password);

// url as it may be shown: for any scheme ("scheme://"), a userinfo becomes
// "***", as the panels show their cameras' URLs.
std::string RedactedUrl(std::string_view url);

}  // namespace npk
