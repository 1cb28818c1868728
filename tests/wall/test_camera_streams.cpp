// What a camera's stream opens: its URL with the login the file or the
// login dialog gives, and a record name's time stamp.
#include <gtest/gtest.h>

#include "wall/CamerasFile.h"
#include "wall/WallConfig.h"

using namespace npk;

TEST(CameraStreams, TheUrlASourceOpensCarriesItsLogin) {
  const struct {
    const char* url;
    const char* main;
    const char* user;
    const char* password;
    TStreamChoice stream;
    const char* asked;
    const char* opens;
  } rows[] = {
      {"rtsp://h/sub", "rtsp://h/main", "", "", TStreamChoice::Sub, "", "rtsp://h/sub"},
      {"rtsp://h/sub", "rtsp://h/main", "", "", TStreamChoice::Main, "", "rtsp://h/main"},
      {"rtsp://h/sub", "", "", "", TStreamChoice::Main, "", "rtsp://h/sub"},  // no main: the only stream
      // The file's user and password where the URL names none.
      {"rtsp://h/sub", "", "me", "pw", TStreamChoice::Sub, "", "rtsp://me:pw@h/sub"},
      {"rtsp://h/sub", "", "me", "", TStreamChoice::Sub, "", "rtsp://me@h/sub"},
      // The URL's own userinfo wins.
      {"rtsp://admin:x@h/sub", "", "me", "pw", TStreamChoice::Sub, "", "rtsp://admin:x@h/sub"},
      // A password the login was given, percent-encoded so that it cannot end the userinfo.
      {"rtsp://admin@h/sub", "", "", "", TStreamChoice::Sub, "p@ss:w/rd %",
       "rtsp://admin:p%40ss%3Aw%2Frd%20%25@h/sub"},
      {"http://h:81/pic?cam=1", "", "viewer", "", TStreamChoice::Sub, "s3cret",
       "http://viewer:s3cret@h:81/pic?cam=1"},
      {"", "", "me", "pw", TStreamChoice::Sub, "", ""},  // no URL (an ONVIF camera's comes later)
  };
  for (const auto& r : rows) {
    TCamera c;
    c.Url = r.url;
    c.Main = r.main;
    c.User = r.user;
    c.Password = r.password;
    EXPECT_EQ(c.StreamUrl(r.stream, r.asked), r.opens) << r.url << " " << r.asked;
  }
  TCamera onvif;
  onvif.User = "me";
  EXPECT_EQ(onvif.WithLogin("rtsp://10.0.0.9/profile1", "pw"), "rtsp://me:pw@10.0.0.9/profile1");
  EXPECT_EQ(onvif.LoginUser(), "me");
}

TEST(CameraStreams, EachCameraSaysWhetherItsPasswordWasWithheld) {
  const TWallConfig c = ReadCamerasText(R"([[camera]]
name = "Gate"
url = "rtsp://admin:s3cret@h/sub"

[[camera]]
name = "Door"
url = "rtsp://h/door"

[[camera]]
name = "Yard"
url = "rtsp://h/yard"
user = "viewer"
password = "hunter2"
)",
                                        "cameras.toml", true);
  ASSERT_EQ(c.Cameras.size(), 3u);
  EXPECT_TRUE(c.Cameras[0].PasswordWithheld);
  EXPECT_EQ(c.Cameras[0].LoginUser(), "admin");
  EXPECT_FALSE(c.Cameras[1].PasswordWithheld);
  EXPECT_TRUE(c.Cameras[2].PasswordWithheld);
  EXPECT_EQ(c.Cameras[2].LoginUser(), "viewer");
  EXPECT_EQ(c.Cameras[2].StreamUrl(TStreamChoice::Sub, "typed"), "rtsp://viewer:typed@h/yard");
}

TEST(CameraStreams, ARecordNamesStarIsTheStartsDateAndTime) {
  const TCivilTime at{2024, 1, 31, 23, 59, 5};
  EXPECT_EQ(RecordingNameAt("Gate-*.mkv", at), "Gate-20240131-235905.mkv");
  EXPECT_EQ(RecordingNameAt("*-gate.mp4", at), "20240131-235905-gate.mp4");
  EXPECT_EQ(RecordingNameAt("*.mkv", at), "*.mkv");  // the recorder's own generated name
  EXPECT_EQ(RecordingNameAt("gate.mkv", at), "gate.mkv");
  EXPECT_EQ(RecordingNameAt("a*b*.mkv", at), "a20240131-235905b*.mkv");
}
