// Drives the answer reader as a connection does: the first byte picks the
// chunk size, the rest arrives chunk by chunk, then the connection ends. Also
// parses the whole input as a WWW-Authenticate value and answers what it
// finds, as the login would.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "net/HttpAuth.h"
#include "net/HttpResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = 1 + data[0] % 97;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  npk::ResponseReader reader;
  for (size_t at = 0; at < bytes.size(); at += chunk)
    reader.Feed(bytes.subspan(at, std::min(chunk, bytes.size() - at)));
  reader.Finish();
  const npk::ResponseHead& head = reader.Head();
  if (head.reason.size() > npk::kMaxReasonChars || head.headBytes > npk::kMaxResponseHead) std::abort();
  for (char c : head.reason)
    if (c < 0x20 || c > 0x7E) std::abort();
  if (head.location.size() > npk::kMaxLocationChars) std::abort();
  for (char c : head.location)
    if (c < 0x20 || c > 0x7E) std::abort();

  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<std::string> unsupported;
  const auto challenges = npk::ParseChallenges(text, &unsupported);
  npk::HttpCredentials login([](std::span<uint8_t> out) {
    for (uint8_t& b : out) b = 0x5A;
  });
  login.Set("user", "password");
  const bool offered = !challenges.empty() || !unsupported.empty();
  login.OnUnauthorized(challenges, offered);
  const std::string value = login.AuthorizationFor("GET", "/display_pic.cgi");
  // Whatever the server sent, our Authorization line stays one line.
  for (char c : value)
    if (c == '\r' || c == '\n') std::abort();
  // Only a scheme the server offered is answered.
  if (challenges.empty() && offered && !value.empty()) std::abort();
  // What the message says of the challenges is printable.
  for (char c : npk::UnsupportedChallengeText(unsupported))
    if (c < 0x20 || c > 0x7E) std::abort();
  return 0;
}
