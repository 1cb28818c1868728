// The control's frame loop fed straight into its receive buffer: cutting,
// routing to panels, captions, speed-test mode, turning, zones, the pass
// budget and compaction.
#include <gtest/gtest.h>

#include <cstring>

#include "ControlFixture.h"
#include "TestSupport.h"
#include "pipeline/FlipReverseRotateLibrary.h"
#include "pipeline/Stretch.h"
#include "pipeline/ZoneOverlay.h"
#include "pipeline/mwajpeg.h"

using npk::TNPKaltoPlugin;

namespace {

// Builds a 32x16 JPEG of two flat halves. The default comment gives a caption in the order site,
// number, name; without a comment there is no camera number to route by.
std::vector<uint8_t> Frame(int camera, uint8_t level = 200, bool withComment = true) {
  npktest::JpegRecipe s;
  s.width = 32;
  s.height = 16;
  if (withComment) s.comments = {"SITE-ID:Depot\nNUMBER:" + std::to_string(camera) + "\nNAME:Cam"};
  // Top half bright, bottom half dark: shows whether a picture was turned.
  s.pixel = [level](int, int y, int) { return static_cast<uint8_t>(y < 8 ? level : 10); };
  return npktest::MakeJpeg(s);
}

// Writes behind the bytes already held and moves BufLen on, as a socket read would. The text goes
// in without its closing null, and the total must stay within the buffer's capacity.
void Append(TNPKaltoPlugin& c, const std::string& text) {
  std::memcpy(c.Connection.RecvBuffer.get() + c.Connection.BufLen, text.data(), text.size());
  c.Connection.BufLen += static_cast<int32_t>(text.size());
}
void Append(TNPKaltoPlugin& c, const std::vector<uint8_t>& bytes, size_t count = SIZE_MAX) {
  // The default SIZE_MAX is cut down to the whole vector; a smaller count leaves a truncated frame
  // at the end of the buffer.
  count = std::min(count, bytes.size());
  std::memcpy(c.Connection.RecvBuffer.get() + c.Connection.BufLen, bytes.data(), count);
  c.Connection.BufLen += static_cast<int32_t>(count);
}

// A control in debug mode: loaded, nothing connects, the loop is driven by
// hand, without decode workers (each pass shows what it cut).
TNPKaltoPlugin& Idle(npktest::ControlFixture& f,
                     std::vector<std::pair<std::string, std::string>> extra = {}) {
  extra.emplace_back("decodethreads", "1");
  extra.emplace_back("URL", "http://127.0.0.1:1/display_pic.cgi?cam=1");
  extra.emplace_back("debug", "true");
  extra.emplace_back("width", "704");
  extra.emplace_back("height", "596");
  TNPKaltoPlugin& c = f.Create(extra);
  // Works out the camera routing from the URL. A test that replaces URLText afterwards has to call
  // this again before it feeds frames.
  c.CheckURL();
  return c;
}

// Samples one pixel in the middle column of row y. Callers pick rows near the top or bottom edge,
// well inside one of the flat halves, and allow some tolerance because JPEG is lossy.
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
  const int32_t before = c.Statistics.StatFrames;
  c.Mainloop();
  EXPECT_EQ(c.Statistics.StatFrames - before, 2);
  EXPECT_EQ(c.FramePath.FrameCount, 2);
  // Consumption ends right behind the second frame, so the boundary after it stays: 8 bytes,
  // followed by half a frame.
  EXPECT_EQ(c.Connection.BufLen, static_cast<int32_t>(std::string("\r\n--xx\r\n").size() + half.size() / 2));
  // The remainder has been moved to the start of the buffer, with the half frame directly behind
  // the 8 boundary bytes, ready for the next read to complete it.
  EXPECT_EQ(std::memcmp(c.Connection.RecvBuffer.get() + 8, half.data(), half.size() / 2), 0);
  ASSERT_TRUE(c.Image[1]->HasPicture());
  EXPECT_NEAR(Brightness(c.Image[1]->Shown(), 2), 120, 12) << "the later frame is shown last";
  // The expected text has 14 characters and the cut is at 16, so a caption with anything more
  // behind it fails as well.
  EXPECT_EQ(c.Companel[1]->Caption().substr(0, 16), " Depot 1:Cam  ");
}

TEST(FrameLoop, MultiCameraRoutingByNumber) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Idle(f);
  // Read as a hexadecimal mask, 14 is binary 10100: bits 2 and 4, counted from zero, stand for
  // cameras 3 and 5. Panels follow that order, so camera 3 has panel 1 and camera 5 has panel 2.
  c.Url.URLText = "127.0.0.1:1/display_pic.cgi?seq=14";  // cameras 3 and 5
  c.CheckURL();
  ASSERT_TRUE(c.Url.MultiCamera);
  ASSERT_EQ(c.Url.SeqCount, 2);
  Append(c, Frame(5));
  Append(c, Frame(7));
  c.Mainloop();
  EXPECT_FALSE(c.Image[1]->HasPicture()) << "camera 3 sent nothing";
  EXPECT_TRUE(c.Image[2]->HasPicture());
  EXPECT_NE(c.Companel[2]->Caption().find(" 5:"), std::string::npos);
  // The panel title keeps the raw comment text, whereas the caption is composed from its fields.
  EXPECT_NE(c.Layout.PanelTitle[2].find("NUMBER:5"), std::string::npos);
  EXPECT_EQ(c.FramePath.FrameCount, 2) << "camera 7 is decoded but shown nowhere";

  Append(c, Frame(0, 200, /*withComment=*/false));
  c.Mainloop();
  EXPECT_TRUE(c.Image[1]->HasPicture()) << "a frame without comment goes to the first panel";
  EXPECT_EQ(c.Companel[1]->Caption(), "");
}

// Complete frames are still found and removed from the buffer, which is why BufLen falls to 0, but
// FrameCount and the picture stay untouched and the panel shows a fixed caption.
TEST(FrameLoop, SpeedTestCountsWithoutDecoding) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Idle(f, {{"bwtest", "true"}});
  Append(c, Frame(1));
  Append(c, Frame(1));
  c.Mainloop();
  EXPECT_EQ(c.FramePath.FrameCount, 0);
  EXPECT_EQ(c.Connection.BufLen, 0);
  EXPECT_FALSE(c.Image[1]->HasPicture());
  EXPECT_EQ(c.Companel[1]->Caption(), "SPEED TEST");
}

TEST(FrameLoop, APictureHandedOverWholeShowsInItsPanel) {
  // The path a source that decodes its own pictures takes into the panels.
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Idle(f);
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(qRgb(250, 250, 250));
  npk::TPanelPicture whole;
  whole.Kind = npk::TPanelPicture::TKind::Whole;
  whole.Whole = picture;
  whole.Caption = "Door";
  // Goes through the sink interface directly, with no bytes in the receive buffer and no pass of
  // the loop, so routing plays no part: the panel number is given.
  static_cast<npk::IPanelSink&>(c).ShowInPanel(2, whole);
  EXPECT_TRUE(c.Image[2]->HasPicture());
  EXPECT_FALSE(c.Image[1]->HasPicture());
  EXPECT_EQ(c.Companel[2]->Caption(), "Door");
  EXPECT_GT(Brightness(c.Image[2]->Shown(), c.Image[2]->Shown().height() / 2), 240);
  static_cast<npk::IPanelSink&>(c).ShowInPanel(17, whole);  // no such panel: nothing happens
}

TEST(FrameLoop, FlipTurnsEveryFrame) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Idle(f);
  // The frame's comment has no ANGLE line, so the turn comes from this setting alone.
  c.Automation.FlipSetting = 1;
  Append(c, Frame(1, 220));
  c.Mainloop();
  const QImage& shown = c.Image[1]->Shown();
  ASSERT_FALSE(shown.isNull());
  EXPECT_LT(Brightness(shown, 2), 60) << "upside down: the dark half is on top";
  EXPECT_GT(Brightness(shown, shown.height() - 3), 180);
}

namespace {

using Bytes = std::vector<uint8_t>;

// The plain path the panels must match: decode (the reference decoder),
// outline every zone, turn, stretch to the panel by the nearest pixel.
QImage PlainPath(const Bytes& jpeg, bool grey, unsigned scaleDenom, const std::vector<std::string>& zones,
                 bool turned, QSize panel) {
  // The expected picture is decoded separately from the frame path, but zones, turning and
  // stretching use the library's own functions. A mismatch therefore points to the decoding or to
  // the order in which the steps are combined.
  const npktest::DecodedRef ref = npktest::ReferenceDecode(jpeg, grey, scaleDenom);
  QImage picture(ref.width, ref.height, grey ? QImage::Format_Indexed8 : QImage::Format_BGR888);
  if (grey) picture.setColorTable(npk::JpegGreyPalette());
  for (int y = 0; y < ref.height; ++y) {
    uchar* row = picture.scanLine(y);
    for (int x = 0; x < ref.width; ++x) {
      const uint8_t* p = &ref.pixels[(static_cast<size_t>(y) * ref.width + x) * ref.components];
      if (grey) {
        // Grey pictures hold palette indexes, not brightness: dropping two bits maps 0..255 to
        // 0..63, so a sample of 200 becomes index 50.
        row[x] = p[0] >> 2;
      } else {
        // The reference stores red first, while Format_BGR888 has blue first in memory, so the
        // outer two bytes change places.
        row[x * 3] = p[2];
        row[x * 3 + 1] = p[1];
        row[x * 3 + 2] = p[0];
      }
    }
  }
  // Zones are drawn before turning and stretching, because their coordinates belong to the upright
  // decoded picture; the outlines then turn and scale with it. A zone that does not parse is
  // skipped.
  for (const std::string& z : zones)
    if (auto rect = npk::ParseZone(z, picture.width(), picture.height()))
      npk::DrawZoneOutline(picture, *rect);
  if (turned) picture = npk::FlipGraphic(true, true, picture);
  return npk::StretchForDisplay(picture, panel);
}

void ExpectSamePixels(const QImage& shown, const QImage& expected) {
  // The size check comes first so that pixel() is never asked for a point outside either image.
  // Comparing through pixel() gives colours, so the two images may have different formats. A
  // failed assertion leaves only this helper, and the calling test goes on.
  ASSERT_EQ(shown.size(), expected.size());
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x)
      ASSERT_EQ(shown.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
}

// A picture with detail everywhere, so a pixel off by one shows.
Bytes Detailed(int width, int height, const std::vector<std::string>& comments, int lumaH = 2,
               int lumaV = 2) {
  npktest::JpegRecipe r;
  r.width = width;
  r.height = height;
  r.lumaH = lumaH;
  r.lumaV = lumaV;
  r.quality = 95;
  r.comments = comments;
  r.pixel = [](int x, int y, int c) {
    // The product term keeps the pattern from being a plain slope, and 85 per channel sets the
    // three channels a third of the range apart, so swapped channels show too.
    return static_cast<uint8_t>((x * 11 + y * 7 + c * 85 + (x * y) % 13) & 0xFF);
  };
  return npktest::MakeJpeg(r);
}

// A control whose first panel's picture is exactly width x height: no
// caption bar, no status bar; with decode workers (threads "4": every frame, small ones too) or without ("1").
TNPKaltoPlugin& Panel(npktest::ControlFixture& f, int width, int height, const char* threads,
                      std::vector<std::pair<std::string, std::string>> extra = {}) {
  extra.emplace_back("decodethreads", threads);
  extra.emplace_back("topline", "false");
  extra.emplace_back("statline", "false");
  // The expected pictures carry zone outlines, so motion zones are switched on here; Idle leaves
  // this parameter out.
  extra.emplace_back("vmdactive", "true");
  extra.emplace_back("URL", "http://127.0.0.1:1/display_pic.cgi?cam=1");
  extra.emplace_back("debug", "true");
  extra.emplace_back("width", std::to_string(width));
  extra.emplace_back("height", std::to_string(height));
  TNPKaltoPlugin& c = f.Create(extra);
  c.CheckURL();
  return c;
}

// Both ways of decoding show the same pixels.
constexpr const char* kThreadTable[] = {"1", "4"};

// One pass of the frame loop, and its pictures shown (the workers' wake-up
// runs on the event loop).
void Pass(TNPKaltoPlugin& c) {
  c.Mainloop();
  // With workers, Mainloop may return before the picture is in its panel; comparing at that point
  // could see the previous one. Without workers nothing is in flight and the wait ends at once.
  ASSERT_TRUE(npktest::WaitFor([&] { return !c.DecodesInFlight(); }));
}

// These strings go into both the frame's comment and PlainPath, so both outline the same zones.
// The last two contain numbers beyond the 64x48 picture, such as 78 and 80 against a width of 64.
const std::vector<std::string> kZones = {"1,10,8,40,40", "2,30,20,78,60", "3,0,0,80,64"};

std::string Comment(bool turned) {
  std::string text = "NUMBER:1\nNAME:Gate";
  for (const auto& z : kZones) text += "\nVMDZONE:" + z;
  if (turned) text += "\nANGLE:180";
  return text;
}

}  // namespace

TEST(FrameLoop, PanelsShowThePixelsOfThePlainPath) {
  for (const char* threads : kThreadTable) {
    SCOPED_TRACE(std::string("decodethreads=") + threads);
    const Bytes turned = Detailed(64, 48, {Comment(true)}), upright = Detailed(64, 48, {Comment(false)});
    struct Size {
      const char* name;
      int width, height;
    } sizes[] = {{"1:1", 64, 48}, {"1:2", 32, 24}, {"1:4", 16, 12}, {"odd, wider than high", 45, 70}};
    for (const Size& size : sizes) {
      npktest::ControlFixture f;
      TNPKaltoPlugin& c = Panel(f, size.width, size.height, threads);
      // The pixel comparison needs the panel to have exactly the requested size; a caption or
      // status bar taking up rows would change the stretch.
      ASSERT_EQ(c.Image[1]->size(), QSize(size.width, size.height));
      // One control takes all four combinations in turn, so a colour mode or a turn left over from
      // the previous frame would show in the next.
      for (bool grey : {false, true})
        for (bool turn : {false, true}) {
          SCOPED_TRACE(std::string(size.name) + (grey ? ", grey" : ", colour") + (turn ? ", turned" : ""));
          // Changed only between passes: Pass has waited until no decode is in flight, so no
          // earlier frame is still using the old mode.
          c.JPEGFileDecompressor1->GrayScaleOutput = grey;
          Append(c, turn ? turned : upright);
          Pass(c);
          EXPECT_EQ(c.Image[1]->PictureSize(), QSize(64, 48));
          ExpectSamePixels(c.Image[1]->Shown(), PlainPath(turn ? turned : upright, grey, 1, kZones, turn,
                                                          QSize(size.width, size.height)));
        }
    }
  }
}

TEST(FrameLoop, SmallPanelsOfEveryChromaSamplingShowThePlainPath) {
  for (const char* threads : kThreadTable) {
    SCOPED_TRACE(std::string("decodethreads=") + threads);
    // Panels far smaller than the picture are drawn from its planes.
    struct Row {
      // The odd size 61x37 leaves halved chroma planes with a partly covered edge: 31x19 samples
      // for 2x2 and 31x37 for 2x1. The last row shrinks strongly in width only, 64 to 20, against
      // 48 to 40 in height.
      int lumaH, lumaV, width, height, panelWidth, panelHeight;
    } rows[] = {{2, 2, 61, 37, 15, 9}, {2, 1, 61, 37, 15, 9}, {1, 1, 61, 37, 15, 9}, {2, 2, 64, 48, 20, 40}};
    for (const Row& r : rows) {
      SCOPED_TRACE(std::to_string(r.lumaH) + "x" + std::to_string(r.lumaV) + " luma, panel " +
                   std::to_string(r.panelWidth) + "x" + std::to_string(r.panelHeight));
      npktest::ControlFixture f;
      TNPKaltoPlugin& c = Panel(f, r.panelWidth, r.panelHeight, threads);
      for (bool turn : {false, true}) {
        const Bytes jpeg = Detailed(r.width, r.height, {Comment(turn)}, r.lumaH, r.lumaV);
        Append(c, jpeg);
        Pass(c);
        ExpectSamePixels(c.Image[1]->Shown(),
                         PlainPath(jpeg, false, 1, kZones, turn, QSize(r.panelWidth, r.panelHeight)));
      }
    }
  }
}

TEST(FrameLoop, FitDecodesAtTheSmallestScaleThatCoversThePanel) {
  for (const char* threads : kThreadTable) {
    SCOPED_TRACE(std::string("decodethreads=") + threads);
    const Bytes jpeg = Detailed(64, 48, {Comment(true)});
    // The reduced picture must still cover the panel in both directions. For 40x20, half size is
    // 32 wide and too narrow, so it stays at 1. For 17x12, a quarter is 16 wide, one short, so it
    // is 2. For 5x4, an eighth gives 8x6, which is enough.
    struct Row {
      int width, height;
      unsigned denom;
    } rows[] = {{64, 48, 1}, {40, 20, 1}, {32, 24, 2}, {16, 12, 4}, {17, 12, 2}, {5, 4, 8}};
    for (const Row& r : rows) {
      SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
      npktest::ControlFixture f;
      TNPKaltoPlugin& c = Panel(f, r.width, r.height, threads, {{"decodescale", "fit"}});
      ASSERT_EQ(c.FramePath.DecodeScale, npk::TDecodeScale::Fit);
      Append(c, jpeg);
      Pass(c);
      // Reduced sizes round up; 64x48 divides evenly by each of these denominators, so 8 gives
      // 8x6.
      EXPECT_EQ(c.Image[1]->PictureSize(), QSize((64 + r.denom - 1) / r.denom, (48 + r.denom - 1) / r.denom));
      ExpectSamePixels(c.Image[1]->Shown(),
                       PlainPath(jpeg, false, r.denom, kZones, true, {r.width, r.height}));
    }
  }
}

TEST(FrameLoop, ACommentAfterThePictureStillDecidesTurnAndZones) {
  for (const char* threads : kThreadTable) {
    SCOPED_TRACE(std::string("decodethreads=") + threads);
    // The comment comes after the scan, just before the end-of-image marker.
    Bytes jpeg = Detailed(64, 48, {});
    const std::string text = Comment(true);
    // A comment segment is its marker, then a big-endian length that counts its own two bytes but
    // not the marker. The 91 characters here give 93, stored as 0x00 0x5D.
    Bytes com = {0xFF, 0xFE, static_cast<uint8_t>((text.size() + 2) >> 8),
                 static_cast<uint8_t>(text.size() + 2)};
    com.insert(com.end(), text.begin(), text.end());
    // The last two bytes are the end-of-image marker, so the segment goes in front of them.
    jpeg.insert(jpeg.end() - 2, com.begin(), com.end());
    npktest::ControlFixture f;
    TNPKaltoPlugin& c = Panel(f, 32, 24, threads);
    Append(c, jpeg);
    Pass(c);
    // The picture was made without comments, so this text can only come from the segment behind
    // the scan. By then the rows have been read, and the turn and zones still have to be applied
    // to them.
    EXPECT_EQ(c.FramePath.CommentText, text);
    ExpectSamePixels(c.Image[1]->Shown(), PlainPath(jpeg, false, 1, kZones, true, {32, 24}));
  }
}

TEST(FrameLoop, AFrameThatFailsChangesNoPicture) {
  for (const char* threads : kThreadTable) {
    SCOPED_TRACE(std::string("decodethreads=") + threads);
    // Same markers, broken: an impossible marker inside the scan, or after the
    // last row (the rows are all composed before the decode fails).
    auto broken = [](Bytes jpeg, bool afterRows) {
      if (afterRows) {
        jpeg.insert(jpeg.end() - 2, {0xFF, 0xC8});
        return jpeg;
      }
      // The scan header of a three-component picture takes 14 bytes: a two-byte marker and a
      // segment of 12. Offset 14 is therefore the first byte of coded data. The two 0xFF bytes and
      // 0xC8 written there read as a fill byte and a marker.
      const size_t sos =
          std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()).find("\xFF\xDA");
      std::memset(jpeg.data() + sos + 14, 0xFF, 2);
      jpeg[sos + 16] = 0xC8;
      return jpeg;
    };
    for (bool afterRows : {false, true}) {
      SCOPED_TRACE(afterRows ? "fails after its rows" : "fails inside the scan");
      npktest::ControlFixture f;
      TNPKaltoPlugin& c = Panel(f, 32, 24, threads);
      c.Automation.FlipSetting = 1;  // a failed frame must not turn the old picture back
      Append(c, Detailed(64, 48, {Comment(false)}));
      Pass(c);
      // A deep copy, because Shown() refers to the control's own image, which a wrongly applied
      // second frame would alter along with the reference.
      const QImage before = c.Image[1]->Shown().copy();
      ASSERT_FALSE(before.isNull());
      // The broken frame differs in number, name and zone, so the new caption proves its comment
      // was read, while an extra outline or a changed pixel would show that its picture got
      // through.
      Append(c, broken(Detailed(64, 48, {"NUMBER:2\nNAME:Yard\nVMDZONE:1,0,0,80,64"}), afterRows));
      Pass(c);
      // A failed frame still counts as a frame.
      EXPECT_EQ(c.FramePath.FrameCount, 2);
      ExpectSamePixels(c.Image[1]->Shown(), before);
      EXPECT_NE(c.Companel[1]->Caption().find(" 2:Yard"), std::string::npos)
          << "the caption follows the comment";
    }
  }
}

TEST(FrameLoop, APassPastItsBudgetLeavesTheRestInOrder) {
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Idle(f);
  c.FramePath.FrameLoopBudgetMs = 0;  // every pass is over its budget after one frame
  for (uint8_t level : {200, 120, 60}) Append(c, Frame(1, level));
  // The connection is marked closed while three whole frames are still buffered. Each pass cuts
  // one of them, and acting on the close too early would lose the rest.
  c.Connection.State.SocketClosed = true;
  for (int pass = 1; pass <= 2; ++pass) {
    c.Mainloop();
    EXPECT_EQ(c.FramePath.FrameCount, pass);
    EXPECT_TRUE(c.Connection.State.SocketClosed) << "the close waits for the frames before it";
  }
  EXPECT_NEAR(Brightness(c.Image[1]->Shown(), 2), 120, 12) << "in order";
  c.Mainloop();
  EXPECT_NEAR(Brightness(c.Image[1]->Shown(), 2), 60, 12);
  EXPECT_EQ(c.Connection.BufLen, 0);
  // The last frame cut, the close is acted on: a new connection is under way.
  EXPECT_FALSE(c.Connection.State.SocketClosed);
}
