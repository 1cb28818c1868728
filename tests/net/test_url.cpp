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

TEST(ParseStreamUrlExtended, UserInfoLeavesHostAndPathAsWithout) {
  const std::string longQuery(300, 'q');
  const struct {
    std::string url, userInfo;  // the URL without userinfo, and the userinfo to put before its host
    std::string user, password;
  } cases[] = {
      {"HTTP://127.0.0.1:8080/display_pic.cgi?cam=2&res=HI&seq=F", "admin:s3cret", "admin", "s3cret"},
      {"http://h/d?seq=0012", "admin", "admin", ""},
      {"h/d?seq=1", "us%40er:p%3Aw:d%zz", "us@er", "p:w:d%zz"},
      {"h/d?cam=1&mail=a@b", "u:p", "u", "p"},  // an "@" after the first "/" is not a userinfo's
      {"camserver.local", "u:p", "u", "p"},
      {"http://h/" + longQuery, std::string(200, 'u') + ":pw", std::string(200, 'u'), "pw"},
      {"h/" + longQuery, "u:p", "u", "p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::string bare = c.url, host0, path0;
    CameraSequence seq0 = EarlierSequence();
    ParseStreamUrl(bare, host0, path0, seq0);

    const size_t schemeLen = c.url.starts_with("h/") || c.url.starts_with("camserver") ? 0 : 7;
    std::string url = c.url.substr(0, schemeLen) + c.userInfo + "@" + c.url.substr(schemeLen);
    std::string host = "old", path = "old";
    CameraSequence seq = EarlierSequence();
    const StreamUrlExtras extras = ParseStreamUrlExtended(url, host, path, seq);
    EXPECT_EQ(host, host0);
    EXPECT_EQ(path, path0);
    EXPECT_EQ(Cameras(seq), Cameras(seq0));
    EXPECT_EQ(seq.MultiCamera, seq0.MultiCamera);
    EXPECT_EQ(url, c.userInfo + "@" + bare);
    EXPECT_EQ(extras.scheme, UrlScheme::Http);
    ASSERT_TRUE(extras.userInfo.has_value());
    EXPECT_EQ(extras.userInfo->user, c.user);
    EXPECT_EQ(extras.userInfo->password, c.password);
    // Parsing the stored URL again gives the same.
    const std::string stored = url;
    ParseStreamUrlExtended(url, host, path, seq);
    EXPECT_EQ(url, stored);
    EXPECT_EQ(host, host0);
  }
}

TEST(ParseStreamUrlExtended, HttpsKeepsItsScheme) {
  std::string url = "HTTPS://u:p@10.0.0.5:8443/display_pic.cgi?cam=1", host, path, port = "8090";
  CameraSequence seq;
  const StreamUrlExtras extras = ParseStreamUrlExtended(url, host, path, seq);
  EXPECT_EQ(extras.scheme, UrlScheme::Https);
  EXPECT_EQ(url, "HTTPS://u:p@10.0.0.5:8443/display_pic.cgi?cam=1");
  EXPECT_EQ(host, "10.0.0.5:8443");
  EXPECT_EQ(path, "/display_pic.cgi?cam=1");
  SplitHostPort(host, port, extras.scheme);
  EXPECT_EQ(port, "8443");

  url = "https://10.0.0.5/d";
  EXPECT_FALSE(ParseStreamUrlExtended(url, host, path, seq).userInfo.has_value());
  SplitHostPort(host, port, UrlScheme::Https);
  EXPECT_EQ(host, "10.0.0.5");
  EXPECT_EQ(port, "443");  // not the port an earlier URL named
  std::string plainHost = "10.0.0.5";
  SplitHostPort(plainHost, port, UrlScheme::Http);
  EXPECT_EQ(port, "443");  // a plain URL keeps the last port, as it always did
}

TEST(UrlSafety, ControlCharactersAndRedaction) {
  const struct {
    std::string url;
    bool control;
  } controls[] = {
      {"127.0.0.1/display_pic.cgi?cam=1", false},
      {"127.0.0.1/d?cam=1\r\nX-Injected: 1", true},
      {"127.0.0.1/d?cam=1\n", true},
      {"127.0.0.1/d\t", true},
      {std::string("127.0.0.1/d") + '\0', true},
      {"127.0.0.1/d\x7f", true},
      {"127.0.0.1/caf\xc3\xa9", false},  // UTF-8 is not a control character
  };
  for (const auto& c : controls) EXPECT_EQ(UrlHasControlCharacter(c.url), c.control) << c.url;

  const struct {
    const char* url;
    const char* shown;
  } redactions[] = {
      {"http://admin:s3cret@127.0.0.1:8090/display_pic.cgi", "http://***@127.0.0.1:8090/display_pic.cgi"},
      {"admin:s3cret@127.0.0.1/d", "***@127.0.0.1/d"},
      {"HTTPS://a@b:c@host", "HTTPS://***@host"},
      {"127.0.0.1/d?mail=a@b", "127.0.0.1/d?mail=a@b"},
      {"", ""},
  };
  for (const auto& r : redactions) EXPECT_EQ(RedactUserInfo(r.url), r.shown) << r.url;

  // What the debug box shows, edited and taken back: "***" stands for the
  // original credentials; anything the user typed instead is the user's.
  const struct {
    const char* shown;
    const char* original;
    const char* result;
  } restores[] = {
      {"***@127.0.0.1/d?cam=2", "admin:s3cret@127.0.0.1/d?cam=1", "admin:s3cret@127.0.0.1/d?cam=2"},
      {"https://***@cam/d", "https://a:b@cam/d", "https://a:b@cam/d"},
      {"op:new@127.0.0.1/d", "admin:s3cret@127.0.0.1/d", "op:new@127.0.0.1/d"},
      {"127.0.0.1/d", "admin:s3cret@127.0.0.1/d", "127.0.0.1/d"},
      {"***@127.0.0.1/d", "127.0.0.1/d", "***@127.0.0.1/d"},  // nothing to put back
      {"x***@h/d", "a:b@h/d", "x***@h/d"},
      // Only to the host and port they were given for.
      {"***@127.0.0.1:9000/d", "admin:s3cret@127.0.0.1:8090/d", "127.0.0.1:9000/d"},
      {"***@other/d", "a:b@cam/d", "other/d"},
      {"***@CAM/d?cam=2", "a:b@cam/d", "a:b@CAM/d?cam=2"},
      {"http://***@cam/d", "https://a:b@cam/d", "http://cam/d"},
  };
  for (const auto& r : restores) EXPECT_EQ(RestoreUserInfo(r.shown, r.original), r.result) << r.shown;
}

TEST(ChangeUrlKeys, NeverTouchTheUserInfo) {
  // The password keeps its case and its look-alike keys stay where they are.
  EXPECT_EQ(ChangeUrlRes("Adm:PaSS=res=X@Cam/Display.cgi?RES=HI", "LO"),
            "Adm:PaSS=res=X@cam/display.cgi?res=LO");
  EXPECT_EQ(ChangeUrlRes("HTTPS://Adm:PW@Cam/d", "LO"), "https://Adm:PW@cam/d&res=LO");
  EXPECT_EQ(ChangeUrlCam("u:cam=9@h/d?cam=1", "5"), "u:cam=9@h/d?cam=5");
  EXPECT_EQ(GetUrlResolution("u:res=L@h/d?res=H"), UrlResolution::High);
  EXPECT_EQ(GetUrlResolution("u:res=L@h/d"), UrlResolution::None);
  // Without a "/" there is no host, so an "@" is a query's, not a userinfo's.
  EXPECT_EQ(GetUrlResolution(ChangeUrlRes("&cam=2&x=1", "M@E")), UrlResolution::Medium);
  EXPECT_EQ(ChangeUrlCam("a=1&cam=2@x", "3"), "a=1&cam=3");
}
