/*
 * Finds the userinfo between the scheme and the host and rebuilds the URL around it. The functions
 * that read or change a login share UserInfoOf, which knows four schemes and reports no userinfo
 * for others, so such URLs come back unchanged. RedactedUrl does its own split instead, because it
 * has to hide logins under other schemes too.
 */
#include "wall/CameraUrl.h"

#include <algorithm>
#include <cctype>

namespace npk {

namespace {

constexpr std::string_view kSchemes[] = {"rtsp://", "rtsps://", "http://", "https://"};

// 0 stands for a scheme that is not in the list; callers rely on it, as no listed scheme is empty.
size_t SchemeLength(std::string_view url) {
  for (std::string_view scheme : kSchemes) {
    if (url.size() >= scheme.size() &&
        std::equal(scheme.begin(), scheme.end(), url.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
      return scheme.size();
  }
  return 0;
}

// The userinfo after the scheme, without its "@": the authority (up to the
// first "/", "?" or "#") up to its last "@". npos when there is none.
struct TUserInfo {
  size_t start = 0;
  size_t length = std::string_view::npos;
};

TUserInfo UserInfoOf(std::string_view url) {
  const size_t start = SchemeLength(url);
  const std::string_view rest = url.substr(start);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = authority.rfind('@');
  if (start == 0 || at == std::string_view::npos) return {};
  return {start, at};
}

}  // namespace

std::string RedactedUrl(std::string_view url) {
  const size_t mark = url.find("://");
  if (mark == std::string_view::npos || mark == 0) return std::string(url);
  const std::string_view scheme = url.substr(0, mark);
  // What stands before "://" must look like a scheme, or the text is returned as it is.
  if (!std::all_of(scheme.begin(), scheme.end(),
                   [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }))
    return std::string(url);
  const size_t start = mark + 3;
  const std::string_view rest = url.substr(start);
  const size_t at = rest.substr(0, rest.find_first_of("/?#")).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + "***" + std::string(rest.substr(at));
}

bool IsCameraUrl(std::string_view url) {
  const size_t n = SchemeLength(url);
  if (n == 0) return false;
  const std::string_view rest = url.substr(n);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = authority.rfind('@');
  const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  return !host.empty() && host.front() != ':';
}

bool UrlHasPassword(std::string_view url) {
  const TUserInfo info = UserInfoOf(url);
  if (info.length == std::string_view::npos) return false;
  const std::string_view userInfo = url.substr(info.start, info.length);
  const size_t colon = userInfo.find(':');
  // A colon with nothing after it, "user:@", counts as no password.
  return colon != std::string_view::npos && colon + 1 < userInfo.size();
}

std::string UrlWithoutPassword(std::string_view url) {
  const TUserInfo info = UserInfoOf(url);
  if (info.length == std::string_view::npos) return std::string(url);
  const std::string_view userInfo = url.substr(info.start, info.length);
  const size_t colon = userInfo.find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, info.start));
  out += userInfo.substr(0, colon);
  if (colon > 0) out += '@';
  // The 1 steps over the old "@", which was written above if it was still needed.
  out += url.substr(info.start + info.length + 1);
  return out;
}

std::string UrlUser(std::string_view url) {
  const TUserInfo info = UserInfoOf(url);
  if (info.length == std::string_view::npos) return {};
  const std::string_view userInfo = url.substr(info.start, info.length);
  return std::string(userInfo.substr(0, userInfo.find(':')));
}

std::string UrlWithLogin(std::string_view url, std::string_view user, std::string_view password) {
  const size_t start = SchemeLength(url);
  if (start == 0) return std::string(url);
  const TUserInfo info = UserInfoOf(url);
  // Where the host begins: after the old userinfo and its "@", or right after the scheme when
  // there is none.
  const size_t rest = info.length == std::string_view::npos ? start : start + info.length + 1;
  std::string out(url.substr(0, start));
  // The user goes in as given, unlike the password, so it must already be percent-encoded; what
  // UrlUser returns can be passed on without encoding it twice.
  out += user;
  if (!password.empty()) {
    out += ':';
    // RFC 3986's unreserved characters stand as they are; every other byte
    // is percent-encoded, so that no ":", "@" or "/" of it ends the userinfo.
    static const char* kHex = "0123456789ABCDEF";
    for (const char ch : password) {
      const auto c = static_cast<unsigned char>(ch);
      const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (letterOrDigit || c == '-' || c == '.' || c == '_' || c == '~') {
        out += ch;
      } else {
        out += '%';
        // The high half of the byte first: "@" is 0x40 and becomes "%40". c is unsigned, so both
        // indexes stay within 0 to 15 for bytes above 127 as well.
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      }
    }
  }
  // With both empty no "@" is written, so the call takes an old userinfo out of the URL.
  if (!user.empty() || !password.empty()) out += '@';
  out += url.substr(rest);
  return out;
}

}  // namespace npk
