#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/BinHexTools.h"
#include "net/UrlModel.h"

using namespace npk;

namespace {

std::vector<int> Cameras(const CameraSequence& seq) {
  return std::vector<int>(seq.SeqCamera.begin() + 1, seq.SeqCamera.begin() + 1 + seq.SeqCount);
}

// A camera set left by an earlier URL; a URL without a usable "seq=" keeps it.
CameraSequence EarlierSequence() {
  CameraSequence seq;
  seq.SeqCount = 3;
  seq.SeqCamera[1] = 2;
  seq.SeqCamera[2] = 4;
  seq.SeqCamera[3] = 6;
  seq.MultiCamera = true;
  return seq;
}

}  // namespace

TEST(HexToBitText, Table) {
  const struct {
    const char* hex;
    const char* bits;
  } cases[] = {
      {"1A", "00011010"}, {"000", ""}, {"", ""}, {"0a", "1010"}, {"g1", "00000001"}, {"0F0", "11110000"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexToBitText(c.hex), c.bits) << c.hex;
}

TEST(ParseStreamUrl, Table) {
  const std::string longQuery(300, 'q');
  const struct {
    std::string url;
    std::string storedUrl, host, path;
    std::vector<int> cameras;
    bool multi;
  } cases[] = {
      {"HTTP://127.0.0.1:8080/display_pic.cgi?cam=2&res=HI&seq=F",
       "127.0.0.1:8080/display_pic.cgi?cam=2&res=HI&seq=F",
       "127.0.0.1:8080",
       "/display_pic.cgi?cam=2&res=HI&seq=F",
       {1, 2, 3, 4},
       true},
      // A single camera whose bit leads the mask shows alone; any later bit position routes by camera.
      {"h/d?seq=8", "h/d?seq=8", "h", "/d?seq=8", {4}, false},
      {"h/d?seq=1", "h/d?seq=1", "h", "/d?seq=1", {1}, true},
      {"h/d?seq=0012", "h/d?seq=0012", "h", "/d?seq=0012", {2, 5}, true},
      {"h/d?seq=10000", "h/d?seq=10000", "h", "/d?seq=10000", {17}, true},
      {"h/d?seq=FFFFF",
       "h/d?seq=FFFFF",
       "h",
       "/d?seq=FFFFF",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       true},
      {"h/d?SEQ=g3&cam=1", "h/d?SEQ=g3&cam=1", "h", "/d?SEQ=g3&cam=1", {1, 2}, true},
      {"h/d?seq=000", "h/d?seq=000", "h", "/d?seq=000", {}, false},
      // No usable "seq=": the earlier set stays, single panel.
      {"h/d?seq=&cam=1", "h/d?seq=&cam=1", "h", "/d?seq=&cam=1", {2, 4, 6}, false},
      {"h/d?cam=1", "h/d?cam=1", "h", "/d?cam=1", {2, 4, 6}, false},
      {"camserver.local", "camserver.local", "", "camserver.local", {2, 4, 6}, false},
      // The scheme is removed and the rest cut to 255; without a scheme only the path is cut.
      {"http://h/" + longQuery,
       ("h/" + longQuery).substr(0, 255),
       "h",
       ("/" + longQuery).substr(0, 254),
       {2, 4, 6},
       false},
      {"h/" + longQuery, "h/" + longQuery, "h", ("/" + longQuery).substr(0, 255), {2, 4, 6}, false},
  };
  for (const auto& c : cases) {
    std::string url = c.url, host = "old", path = "old";
    CameraSequence seq = EarlierSequence();
    ParseStreamUrl(url, host, path, seq);
    EXPECT_EQ(url, c.storedUrl) << c.url;
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(path, c.path) << c.url;
    EXPECT_EQ(Cameras(seq), c.cameras) << c.url;
    EXPECT_EQ(seq.MultiCamera, c.multi) << c.url;
  }
}

TEST(SplitHostPort, KeepsThePortUntilAUrlNamesOne) {
  std::string port;
  const struct {
    const char* host;
    const char* bareHost;
    const char* port;
  } steps[] = {
      {"10.0.0.5", "10.0.0.5", "80"},    {"10.0.0.5:8080", "10.0.0.5", "8080"},
      {"10.0.0.6", "10.0.0.6", "8080"},  {"10.0.0.7:", "10.0.0.7", "8080"},
      {"10.0.0.8:81", "10.0.0.8", "81"},
  };
  for (const auto& s : steps) {
    std::string host = s.host;
    SplitHostPort(host, port);
    EXPECT_EQ(host, s.bareHost) << s.host;
    EXPECT_EQ(port, s.port) << s.host;
  }
}

TEST(ChangeUrlKeys, Table) {
  const std::string filler(100, 'x');
  const std::string longCam(90, '1');
  const struct {
    bool res;  // ChangeUrlRes, else ChangeUrlCam
    std::string url, value, expected;
  } cases[] = {
      {false, "/display_pic.cgi?cam=12&res=HI", "5", "/display_pic.cgi?cam=5&res=HI"},
      {false, "/display_pic.cgi", "5", "/display_pic.cgi&cam=5"},
      {false, "/d?CAM=3", "1", "/d?CAM=3&cam=1"},  // searched with case
      // Only 80 characters from "cam=" on survive the edit.
      {false, "/d?cam=1&" + filler, "2", "/d?cam=2&" + filler.substr(0, 74)},
      {false, "/d?cam=" + longCam + "&res=HI", "5", "/d?cam=5"},
      {true, "/Display_Pic.cgi?res=HI&cam=1", "LO", "/display_pic.cgi?res=LO&cam=1"},
      {true, "/Display_Pic.cgi?cam=1", "MED", "/display_pic.cgi?cam=1&res=MED"},
      {true, "/d?RES=hi", "HI", "/d?res=HI"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.res ? ChangeUrlRes(c.url, c.value) : ChangeUrlCam(c.url, c.value), c.expected) << c.url;
  }
}

TEST(GetUrlResolution, Table) {
  const struct {
    const char* url;
    UrlResolution res;
    const char* text;
  } cases[] = {
      {"/d?cam=1&res=med", UrlResolution::Medium, "MED"},
      {"/d?RES=Hi", UrlResolution::High, "HIGH"},
      {"/d?res=LO&cam=2", UrlResolution::Low, "LOW"},
      {"/d?res=X", UrlResolution::Unknown, ""},
      {"/d?res=", UrlResolution::Unknown, ""},
      {"/d?cam=1", UrlResolution::None, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetUrlResolution(c.url), c.res) << c.url;
    EXPECT_EQ(ResolutionText(GetUrlResolution(c.url)), c.text) << c.url;
  }
}

TEST(RequestRunsForward, OnlyUpperCaseRwndRewinds) {
  EXPECT_FALSE(RequestRunsForward("/playback.cgi?mode=RWND&cam=1"));
  EXPECT_TRUE(RequestRunsForward("/playback.cgi?mode=rwnd&cam=1"));
  EXPECT_TRUE(RequestRunsForward("/display_pic.cgi?cam=1"));
}
