#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/HttpRequest.h"
#include "net/UrlModel.h"

using namespace npk;

namespace {

const std::string kHead =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
    "User-Agent: Mozilla/3.0 (compatible)\r\n";

}  // namespace

TEST(BuildStreamRequest, ExactBytes) {
  const struct {
    const char* path;
    const char* host;
    std::optional<std::string> credentials;
    std::string expected;
  } cases[] = {
      {"/display_pic.cgi?cam=1", "127.0.0.1", std::nullopt,
       "GET /display_pic.cgi?cam=1 HTTP/1.0\r\n" + kHead + "Host: 127.0.0.1\r\n\r\n"},
      // User id "user" with an empty password: Base64 of "user:".
      {"/display_pic.cgi?cam=1", "127.0.0.1", "dXNlcjo=",
       "GET /display_pic.cgi?cam=1 HTTP/1.0\r\n" + kHead +
           "Host: 127.0.0.1\r\nAuthorization: Basic dXNlcjo=\r\n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildStreamRequest(c.path, c.host, c.credentials), c.expected);
}

TEST(BuildStreamRequest, HostLineNeverCarriesThePort) {
  std::string url = "http://10.0.0.5:8080/display_pic.cgi?cam=1", host, path, port;
  CameraSequence seq;
  ParseStreamUrl(url, host, path, seq);
  SplitHostPort(host, port);
  ASSERT_EQ(port, "8080");
  EXPECT_EQ(BuildStreamRequest(path, host, std::nullopt),
            "GET /display_pic.cgi?cam=1 HTTP/1.0\r\n" + kHead + "Host: 10.0.0.5\r\n\r\n");
}
