// The HTTP side of the camera server that is plain text work: finding and
// parsing a request, reading the stream query, checking Basic credentials and
// writing the short error responses. Pure: fed from memory, no sockets.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace camserver {

// Requests past this size are refused: a camera request is one short line.
inline constexpr size_t kMaxRequestBytes = 8 * 1024;
inline constexpr int kMaxCamera = 64;

// Length of the request head including its blank line (CR LF CR LF, or LF LF
// from lenient clients); 0 while the blank line has not arrived.
size_t FindRequestEnd(std::string_view data);

struct HttpRequest {
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // value trimmed
  // First header of that name (case-insensitive).
  std::optional<std::string> Header(std::string_view name) const;
};

// Parses a request head (the bytes FindRequestEnd measured). None when it is
// not a well-formed HTTP request.
std::optional<HttpRequest> ParseRequest(std::string_view head);

enum class Resolution { Invalid, High, Medium, Low };
struct PictureSize {
  int width = 0, height = 0;
};
PictureSize SizeOf(Resolution res);
const char* NameOf(Resolution res);

struct StreamQuery {
  std::vector<int> cameras;  // in the order frames cycle through them, never empty
  Resolution res = Resolution::High;
};

// Reads "/display_pic.cgi?..." (path case-insensitive; a query may also start
// at the first "&", which the viewer writes when it adds a key to a bare path).
// Keys in any case and order, first occurrence wins; "cam" decimal, "res" by its
// first character, "seq" a hexadecimal camera mask (bit 1 = camera 1). Bad
// values fall back to camera 1 / HI. None when the path is not the stream's.
std::optional<StreamQuery> ParseStreamTarget(std::string_view target);

// Standard Base64 (RFC 4648, padding optional); none on any other character.
std::optional<std::string> DecodeBase64(std::string_view text);

// Whether an "Authorization" header value carries exactly user:password.
bool CheckBasicCredentials(const std::optional<std::string>& authorization, std::string_view user,
                           std::string_view password);

// A complete short response that ends the connection.
std::string ErrorResponse(int status, std::string_view reason, std::string_view body,
                          std::string_view extraHeaders = {});

// The request target made safe for a log line: printable ASCII, cut short.
std::string LoggableTarget(std::string_view target);

}  // namespace camserver
