#include "net/HttpRequest.h"

namespace npk {

std::string BuildStreamRequest(std::string_view requestPath, std::string_view host,
                               const std::optional<std::string>& basicCredentials) {
  std::string request;
  request.reserve(160 + requestPath.size() + host.size() + (basicCredentials ? basicCredentials->size() : 0));
  request += "GET ";
  request += requestPath;
  request += " HTTP/1.0\r\n";
  request += "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n";
  request += "User-Agent: Mozilla/3.0 (compatible)\r\n";
  request += "Host: ";
  request += host;
  request += "\r\n";
  if (basicCredentials) {
    request += "Authorization: Basic ";
    request += *basicCredentials;
    request += "\r\n";
  }
  request += "\r\n";
  return request;
}

}  // namespace npk
