// The stream URL: host, port and request path, the camera set of "seq=", and
// the edits of "cam=" and "res=". Pure text work; the control owns the fields.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace npk {

struct CameraSequence {
  int SeqCount = 0;
  std::array<int, 17> SeqCamera{};  // [1..16]; [0] unused
  bool MultiCamera = false;
};

// Removes a leading "http://" (any case) from url itself and cuts the rest to
// 255 characters; host := the text before the first "/", requestPath := the
// text from it on (at most 255 characters; the whole url and an empty host when
// there is no "/"). Reads "seq=" into seq: without the key or with an empty
// value SeqCount and SeqCamera keep their values; MultiCamera is false then.
void ParseStreamUrl(std::string& url, std::string& host, std::string& requestPath, CameraSequence& seq);

enum class UrlScheme { Invalid, Http, Https };

// RFC 3986 userinfo ("user:password@" before the host), percent-decoded.
struct UrlUserInfo {
  std::string user, password;
};

struct StreamUrlExtras {
  UrlScheme scheme = UrlScheme::Http;   // Https for "https://" (any case)
  std::optional<UrlUserInfo> userInfo;  // the URL's credentials, when it holds any
};

// ParseStreamUrl for URLs that may name "https://" and hold a userinfo. host,
// requestPath and seq come out exactly as ParseStreamUrl gives them for the
// URL without its userinfo; the userinfo is everything of the host part (the
// text before the first "/") up to its last "@", the user name up to its
// first ":". url keeps the userinfo in front of its host (the 255-character
// cut of a scheme's removal counts only the rest); "https://" stays in url,
// so that later edits and parses keep the scheme, while "http://" is removed
// as ParseStreamUrl removes it.
StreamUrlExtras ParseStreamUrlExtended(std::string& url, std::string& host, std::string& requestPath,
                                       CameraSequence& seq);

// Characters below 0x20 and DEL would end the request line early and forge
// header lines of their own: a URL holding one is refused with this message
// and no request is sent.
bool UrlHasControlCharacter(std::string_view url);
inline constexpr const char* kInvalidUrlText = "Invalid URL";

// The host and port of a "scheme://[userinfo@]host[:port][/...]" URL: where
// the host lies in the URL ("[::1]" with its brackets), and the port's text
// (empty when none is given). Nothing past the authority is looked at.
struct UrlAuthority {
  size_t hostAt = 0, hostSize = 0;
  std::string_view port;
};
UrlAuthority AuthorityOf(std::string_view url);

// Why a URL's port cannot be used ("port -1 is not a number from 1 to
// 65535"): it is a number from 1 to 65535, or none or empty (the scheme's own).
std::optional<std::string> UrlPortProblem(std::string_view url);

// "%XX" becomes its byte; a "%" without two hexadecimal digits stays as it is.
std::string PercentDecode(std::string_view s);

// The URL as it may be shown (status bar, dump, log, the debug edit box): a
// userinfo replaced by "***" ("http://***@10.0.0.5/..."); anything else as is.
std::string RedactUserInfo(std::string_view url);

// The URL that a user edited from its redacted form: a userinfo still shown
// as "***" is the original's again, so the credentials survive the edit, as
// long as the scheme, host and port are the original's; for another host the
// "***@" is dropped. Any other text is taken as it stands.
std::string RestoreUserInfo(std::string_view shown, std::string_view original);

// Splits ":port" off host. port becomes "80" when empty, and otherwise keeps
// its value unless host names a non-empty port.
void SplitHostPort(std::string& host, std::string& port);

// The same for a scheme: Http as above; Https takes the port the host names,
// else "443" (a port left by an earlier plain URL does not carry over).
void SplitHostPort(std::string& host, std::string& port, UrlScheme scheme);

// Sets the "cam=" key (searched with case); appends "&cam=" when absent. Only
// the 80 characters from "cam=" on are kept after the key's value. This and
// the two below never look inside a userinfo.
std::string ChangeUrlCam(const std::string& url, const std::string& value);

// Sets the "res=" key (searched without case) like ChangeUrlCam; the result is
// built from the lower-cased url, so only the inserted value (and a userinfo,
// whose password must not change) keeps its case.
std::string ChangeUrlRes(const std::string& url, const std::string& value);

enum class UrlResolution {
  None,  // no "res=" key
  Low,
  Medium,
  High,
  Unknown,  // "res=" followed by another character or by nothing
};

UrlResolution GetUrlResolution(const std::string& url);

// "LOW", "MED", "HIGH"; empty for None and Unknown.
std::string ResolutionText(UrlResolution resolution);

// False when the request asks for rewound play ("RWND", with case).
bool RequestRunsForward(std::string_view requestPath);

}  // namespace npk
