#include "net/HttpRequest.h"

namespace npk {

std::string BuildStreamRequest(std::string_view requestPath, std::string_view host,
                               const std::optional<std::string>& basicCredentials) {
  if (!basicCredentials) return BuildStreamRequest(requestPath, host, RequestAuthorization{});
  return BuildStreamRequest(requestPath, host, RequestAuthorization{"Basic " + *basicCredentials});
}

std::string BuildStreamRequest(std::string_view requestPath, std::string_view host,
                               const RequestAuthorization& authorization) {
  std::string request;
  request.reserve(160 + requestPath.size() + host.size() + authorization.value.size());
  request += "GET ";
  request += requestPath;
  request += " HTTP/1.0\r\n";
  request += "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n";
  request += "User-Agent: Mozilla/3.0 (compatible)\r\n";
  request += "Host: ";
  request += host;
  request += "\r\n";
  if (!authorization.value.empty()) {
    request += "Authorization: ";
    request += authorization.value;
    request += "\r\n";
  }
  request += "\r\n";
  return request;
}

}  // namespace npk
