/*
 * Turns the bytes of a camera request into checked values and builds the plain text sent back on
 * refusal. FindRequestEnd measures the head, ParseRequest splits it into words and headers, and
 * ParseStreamTarget reads cameras and resolution from the resulting target. The value that
 * HttpRequest::Header returns can go straight into CheckBasicCredentials, which decodes it with
 * DecodeBase64. The functions share no state, and bad input comes back as nullopt, false or 0 for
 * the caller to test.
 */
#include "HttpRequest.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "net/BinHexTools.h"
#include "net/UrlModel.h"

namespace camserver {
namespace {

// Handles ASCII letters only and ignores the locale; bytes from 0x80 up pass through unchanged.
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Cameras named by a hexadecimal mask, read as the viewer reads it: any other
// character counts as four zero bits, so both sides agree on the panels.
std::vector<int> CamerasOfMask(std::string_view mask) {
  // The last digit holds cameras 1 to 4, so the scan runs from the right and the result is
  // ascending. "A1" gives camera 1 from the 1, then 6 and 8 from the A (binary 1010, starting at
  // bit 5). Digits beyond the sixteenth from the right are ignored.
  std::vector<int> cameras;
  int bit = 1;
  for (size_t i = mask.size(); i-- > 0 && bit <= kMaxCamera;) {
    const int nibble = std::max(0, npk::HexDigit(mask[i]));
    for (int k = 0; k < 4 && bit <= kMaxCamera; ++k, ++bit)
      if (nibble & (1 << k)) cameras.push_back(bit);
  }
  return cameras;
}

std::optional<int> CameraNumber(std::string_view text) {
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so the end pointer must be checked too: "3x" would
  // otherwise pass as 3.
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > kMaxCamera) return std::nullopt;
  return value;
}

}  // namespace

size_t FindRequestEnd(std::string_view data) {
  for (size_t i = 0; i < data.size(); ++i) {
    // The search starts at a line feed and looks ahead for a second one, with or without a CR
    // between. For "A\r\n\r\n" the first LF is at index 2 and the result is 5. The bounds checks
    // make a head that breaks off after "\r\n\r" return 0.
    if (data[i] != '\n') continue;
    if (i + 1 < data.size() && data[i + 1] == '\n') return i + 2;
    if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 3;
  }
  return 0;
}

// Returns a copy that outlives the request. A header that is present but blank gives an empty
// string, which differs from nullopt.
std::optional<std::string> HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (SameText(key, name)) return value;
  return std::nullopt;
}

std::optional<HttpRequest> ParseRequest(std::string_view head) {
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    const size_t nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    // Only one CR is dropped, so a stray one left in the request line still fails the control
    // character check below.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    head.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return std::nullopt;

  // With tabs refused here, a space is the only separator in the request line. The cast keeps
  // bytes from 0x80 up from counting as negative where char is signed.
  for (char c : lines[0])
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F) return std::nullopt;
  std::vector<std::string_view> words;
  std::string_view rest = lines[0];
  while (!rest.empty()) {
    const size_t sp = rest.find(' ');
    // A space at position 0 means a repeated or leading space, which adds no empty word.
    if (sp != 0) words.push_back(rest.substr(0, sp));
    if (sp == std::string_view::npos) break;
    rest.remove_prefix(sp + 1);
  }
  if (words.size() != 3 || !words[2].starts_with("HTTP/")) return std::nullopt;

  HttpRequest req;
  req.method = words[0];
  req.target = words[1];
  req.version = words[2];
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const size_t colon = line.find(':');
    // One bad line rejects the whole request: no colon, an empty name, or a leading blank as in a
    // folded header. An empty line between headers has no colon and fails too.
    if (colon == std::string_view::npos || colon == 0 || line[0] == ' ' || line[0] == '\t')
      return std::nullopt;
    const std::string_view name = line.substr(0, colon);
    if (name.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
    req.headers.emplace_back(std::string(name), std::string(TrimBlanks(line.substr(colon + 1))));
  }
  return req;
}

// Invalid shares the High size, so callers get usable dimensions for every enumerator; NameOf
// pairs the two the same way.
PictureSize SizeOf(Resolution res) {
  switch (res) {
    case Resolution::Low:
      return {176, 144};
    case Resolution::Medium:
      return {352, 288};
    case Resolution::High:
    case Resolution::Invalid:
      break;
  }
  return {704, 576};
}

const char* NameOf(Resolution res) {
  switch (res) {
    case Resolution::Low:
      return "LO";
    case Resolution::Medium:
      return "MED";
    case Resolution::High:
    case Resolution::Invalid:
      break;
  }
  return "HI";
}

std::optional<StreamQuery> ParseStreamTarget(std::string_view target) {
  // An absolute target ("http://host/path") names the same resource.
  if (target.size() > 7 && SameText(target.substr(0, 7), "http://")) {
    const size_t slash = target.find('/', 7);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  const size_t queryAt = target.find_first_of("?&");
  const std::string_view path = target.substr(0, queryAt);
  if (!SameText(path, "/display_pic.cgi")) return std::nullopt;

  std::optional<std::string> cam, res, seq;
  std::string_view query =
      queryAt == std::string_view::npos ? std::string_view() : target.substr(queryAt + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    // Decoding comes after splitting, so an encoded "&" or "=" stays part of its key or value.
    const std::string key = npk::PercentDecode(pair.substr(0, eq));
    std::string value = npk::PercentDecode(pair.substr(eq + 1));
    if (SameText(key, "cam") && !cam)
      cam = std::move(value);
    else if (SameText(key, "res") && !res)
      res = std::move(value);
    else if (SameText(key, "seq") && !seq)
      seq = std::move(value);
  }

  StreamQuery q;
  if (res && !res->empty()) {
    switch (Lower((*res)[0])) {
      case 'l':
        q.res = Resolution::Low;
        break;
      case 'm':
        q.res = Resolution::Medium;
        break;
      default:
        q.res = Resolution::High;
    }
  }
  if (seq) q.cameras = CamerasOfMask(*seq);
  // A mask that names a camera outranks "cam"; "seq=0&cam=5" names none and yields camera 5. This
  // line is what keeps the list from being empty.
  if (q.cameras.empty()) q.cameras.push_back(cam ? CameraNumber(*cam).value_or(1) : 1);
  return q;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A single leftover character carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) return std::nullopt;
    // Each character adds six bits and a byte leaves once eight are waiting. "TQ" gives 19 * 64 +
    // 16 = 1232 with 12 bits held; shifting by 4 yields 77, "M". Older bits fall off the top of
    // the unsigned accumulator harmlessly.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

bool CheckBasicCredentials(const std::optional<std::string>& authorization, std::string_view user,
                           std::string_view password) {
  if (!authorization) return false;
  std::string_view v = TrimBlanks(*authorization);
  const size_t sp = v.find(' ');
  if (sp == std::string_view::npos || !SameText(v.substr(0, sp), "Basic")) return false;
  const auto decoded = DecodeBase64(TrimBlanks(v.substr(sp + 1)));
  if (!decoded) return false;
  // Comparing the joined text avoids splitting at a colon, so a password may contain one.
  const std::string expected = std::string(user) + ":" + std::string(password);
  return *decoded == expected;
}

std::string ErrorResponse(int status, std::string_view reason, std::string_view body,
                          std::string_view extraHeaders) {
  const std::string text = std::string(body) + "\r\n";
  std::string r = "HTTP/1.0 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  r += "Server: npkalto-camserver\r\n";
  // Inserted as it stands: each extra header must bring its own CR LF.
  r += extraHeaders;
  r += "Content-Type: text/plain\r\n";
  // Counts the line end added to the body, so "no" is announced as 4 bytes.
  r += "Content-Length: " + std::to_string(text.size()) + "\r\n";
  r += "Connection: close\r\n\r\n";
  r += text;
  return r;
}

std::string LoggableTarget(std::string_view target) {
  constexpr size_t kMax = 160;
  std::string out;
  for (char c : target.substr(0, kMax)) {
    const auto u = static_cast<unsigned char>(c);
    // Replacement is byte for byte, so a 200-byte target logs as 160 characters plus the three
    // dots.
    out += (u >= 0x20 && u < 0x7F) ? c : '?';
  }
  if (target.size() > kMax) out += "...";
  return out;
}

}  // namespace camserver
