// What the host says of a page's (or --param's) parameters before the load:
// a camera the panel cannot show is named with the words PARAM uses.
#include <gtest/gtest.h>

#include "host/ParameterCheck.h"

namespace {

TEST(ParameterCheck, ACameraThePanelCannotShowIsSaidOnce) {
  const std::string notACamera = "is not an rtsp://, rtsps://, http:// or https:// camera URL";
  struct Row {
    std::string name, value;
    std::string warning;  // empty: none
  } rows[] = {
      {"camera2", "file:///etc/passwd", "camera2: 'file:///etc/passwd' " + notACamera},
      {"camera3main", "javascript:alert(1)", "camera3main: 'javascript:alert(1)' " + notACamera},
      {"CAMERA4", "ftp://viewer:s3cret@cam/x", "CAMERA4: 'ftp://***@cam/x' " + notACamera},
      {"camera5", "rtsp://cam/\x1b[2J\r\n", "camera5: 'rtsp://cam/\\x1B[2J\\r\\n' " + notACamera},
      {"camera1", "rtsp://viewer:s3cret@127.0.0.1:-1/",
       "camera1: 'rtsp://***@127.0.0.1:-1/' is not a camera URL: port -1 is not a number from 1 to 65535"},
      {"camera6", "http://127.0.0.1:abc/x",
       "camera6: 'http://127.0.0.1:abc/x' is not a camera URL: port abc is not a number from 1 to 65535"},
      {"camera1", " rtsp://127.0.0.1:8554/sub ", ""},
      {"camera2", "http://127.0.0.1:8090/display_pic.cgi", ""},
      {"camera7", "", ""},
      {"camera7name", "file:///x", ""},  // a name, not a camera
  };
  for (const Row& r : rows) {
    const std::vector<std::string> lines = npk::ParameterWarnings({{r.name, r.value}});
    if (r.warning.empty())
      EXPECT_TRUE(lines.empty()) << r.name << ": " << lines.front();
    else
      EXPECT_EQ(lines, std::vector<std::string>{r.warning}) << r.name;
  }
}

}  // namespace
