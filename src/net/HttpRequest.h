// The one request of a live connection, byte for byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace npk {

// "GET <path> HTTP/1.0", Accept, User-Agent, "Host: <host>" (the host alone,
// never the port), an Authorization line when basicCredentials is given (the
// Base64 of "user:password"), and the empty line; every line ends in CR LF.
// The path is sent as stored, without escaping.
std::string BuildStreamRequest(std::string_view requestPath, std::string_view host,
                               const std::optional<std::string>& basicCredentials);

// The value of an Authorization line as a whole: "Basic ..." or "Digest ..."
// (HttpCredentials::AuthorizationFor). Empty: no line.
struct RequestAuthorization {
  std::string value;
};

// The same request with any Authorization value; with an empty one the bytes
// are those of the request without credentials.
std::string BuildStreamRequest(std::string_view requestPath, std::string_view host,
                               const RequestAuthorization& authorization);

}  // namespace npk
