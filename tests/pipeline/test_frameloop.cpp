// The control's frame loop fed straight into its receive buffer: cutting,
// routing to panels, captions, speed-test mode, turning and compaction.
#include <gtest/gtest.h>

#include <cstring>

#include "ControlFixture.h"
#include "TestSupport.h"

using npk::TNPKaltoPlugin;

namespace {

std::vector<uint8_t> Frame(int camera, uint8_t level = 200, bool withComment = true) {
  npktest::JpegRecipe s;
  s.width = 32;
  s.height = 16;
  if (withComment) s.comments = {"SITE-ID:Depot\nNUMBER:" + std::to_string(camera) + "\nNAME:Cam"};
  // Top half bright, bottom half dark: shows whether a picture was turned.
  s.pixel = [level](int, int y, int) { return static_cast<uint8_t>(y < 8 ? level : 10); };
  return npktest::MakeJpeg(s);
}

void Append(TNPKaltoPlugin& c, const std::string& text) {
  std::memcpy(c.RecvBuffer.get() + c.BufLen, text.data(), text.size());
  c.BufLen += static_cast<int32_t>(text.size());
}
void Append(TNPKaltoPlugin& c, const std::vector<uint8_t>& bytes, size_t count = SIZE_MAX) {
  count = std::min(count, bytes.size());
  std::memcpy(c.RecvBuffer.get() + c.BufLen, bytes.data(), count);
  c.BufLen += static_cast<int32_t>(count);
}

// A control in debug mode: loaded, nothing connects, the loop is driven by hand.
TNPKaltoPlugin& Idle(npktest::ControlFixture& f,
                     std::vector<std::pair<std::string, std::string>> extra = {}) {
  extra.emplace_back("URL", "http://127.0.0.1:1/display_pic.cgi?cam=1");
  extra.emplace_back("debug", "true");
  extra.emplace_back("width", "704");
  extra.emplace_back("height", "596");
  TNPKaltoPlugin& c = f.Create(extra);
  c.CheckURL();
  return c;
}

int Brightness(const QImage& img, int y) {
  return qGray(img.pixel(img.width() / 2, y));
}

}  // namespace

TEST(FrameLoop, TwoFramesAndAHalfAcrossHeadersAndBoundaries) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Idle(f);
  const auto a = Frame(1, 200), b = Frame(1, 120), half = Frame(1, 60);
  Append(c, "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=xx\r\n\r\n--xx\r\n\r\n");
  Append(c, a);
  Append(c, "\r\n--xx\r\nContent-Type: image/jpeg\r\n\r\n");
  Append(c, b);
  Append(c, "\r\n--xx\r\n");
  Append(c, half, half.size() / 2);
  const int32_t before = c.StatFrames;
  c.Mainloop();
  EXPECT_EQ(c.StatFrames - before, 2);
  EXPECT_EQ(c.FrameCount, 2);
  EXPECT_EQ(c.BufLen, static_cast<int32_t>(std::string("\r\n--xx\r\n").size() + half.size() / 2));
  EXPECT_EQ(std::memcmp(c.RecvBuffer.get() + 8, half.data(), half.size() / 2), 0);
  ASSERT_FALSE(c.Image[1]->Picture().isNull());
  EXPECT_NEAR(Brightness(c.Image[1]->Picture(), 2), 120, 12) << "the later frame is shown last";
  EXPECT_EQ(c.Companel[1]->Caption().substr(0, 16), " Depot 1:Cam  ");
}

TEST(FrameLoop, MultiCameraRoutingByNumber) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Idle(f);
  c.URLText = "127.0.0.1:1/display_pic.cgi?seq=14";  // cameras 3 and 5
  c.CheckURL();
  ASSERT_TRUE(c.MultiCamera);
  ASSERT_EQ(c.SeqCount, 2);
  Append(c, Frame(5));
  Append(c, Frame(7));
  c.Mainloop();
  EXPECT_TRUE(c.Image[1]->Picture().isNull()) << "camera 3 sent nothing";
  EXPECT_FALSE(c.Image[2]->Picture().isNull());
  EXPECT_NE(c.Companel[2]->Caption().find(" 5:"), std::string::npos);
  EXPECT_NE(c.PanelTitle[2].find("NUMBER:5"), std::string::npos);
  EXPECT_EQ(c.FrameCount, 2) << "camera 7 is decoded but shown nowhere";

  Append(c, Frame(0, 200, /*withComment=*/false));
  c.Mainloop();
  EXPECT_FALSE(c.Image[1]->Picture().isNull()) << "a frame without comment goes to the first panel";
  EXPECT_EQ(c.Companel[1]->Caption(), "");
}

TEST(FrameLoop, SpeedTestCountsWithoutDecoding) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Idle(f, {{"bwtest", "true"}});
  Append(c, Frame(1));
  Append(c, Frame(1));
  c.Mainloop();
  EXPECT_EQ(c.FrameCount, 0);
  EXPECT_EQ(c.BufLen, 0);
  EXPECT_TRUE(c.Image[1]->Picture().isNull());
  EXPECT_EQ(c.Companel[1]->Caption(), "SPEED TEST");
}

TEST(FrameLoop, FlipTurnsEveryFrameAndACorruptFrameKeepsThePicture) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Idle(f);
  c.FlipSetting = 1;
  Append(c, Frame(1, 220));
  c.Mainloop();
  const QImage shown = c.Image[1]->Picture();
  ASSERT_FALSE(shown.isNull());
  EXPECT_LT(Brightness(shown, 2), 60) << "upside down: the dark half is on top";
  EXPECT_GT(Brightness(shown, shown.height() - 3), 180);

  // Same markers, broken entropy data: logged, the previous picture stays under the new caption.
  auto bad = Frame(2);
  const size_t sos = std::string_view(reinterpret_cast<const char*>(bad.data()), bad.size()).find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  std::memset(bad.data() + sos + 14, 0xFF, 2);
  bad[sos + 16] = 0xC8;  // an impossible marker inside the scan
  c.FlipSetting = 0;
  Append(c, bad);
  c.Mainloop();
  EXPECT_EQ(c.FrameCount, 2);
  EXPECT_FALSE(c.Image[1]->Picture().isNull());
  EXPECT_NE(c.Companel[1]->Caption().find(" 2:"), std::string::npos);
}
