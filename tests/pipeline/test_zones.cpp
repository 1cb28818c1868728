/*
 * Checks how zone text becomes a pixel rectangle, how that rectangle is outlined by inverting
 * pixels, and how a picture is turned by 180 degrees. The drawing tests share one path: Pattern
 * builds a picture, a copy of it is drawn on, and ExpectOutline compares the two pixel by pixel
 * against a predicate that says where the line must be. The untouched picture has to be kept
 * beside the copy, since an inverted pixel can only be recognised by its old value.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <climits>
#include <functional>
#include <optional>

#include "pipeline/FlipReverseRotateLibrary.h"
#include "pipeline/ZoneOverlay.h"

namespace {

using npk::ZoneRect;

// Corners are compared as given, so a rectangle with swapped corners is unequal to its ordered
// twin. Argument-dependent lookup from inside gtest does not find an operator declared here, so
// the tests write EXPECT_TRUE(a == b) instead of EXPECT_EQ.
bool operator==(const ZoneRect& a, const ZoneRect& b) {
  return a.X1 == b.X1 && a.Y1 == b.Y1 && a.X2 == b.X2 && a.Y2 == b.Y2;
}

TEST(ZoneOverlay, ParsesAndScalesZoneValues) {
  // Zone text uses a grid of 80 by 64 cells laid over the picture, after a leading zone number. At
  // 704 x 576, column 10 becomes 10 * 704 / 80 = 88 and row 8 becomes 8 * 576 / 64 = 72.
  struct Row {
    const char* value;
    int width, height;
    std::optional<ZoneRect> expected;
  } rows[] = {
      {"1,0,0,80,64", 352, 288, ZoneRect{0, 0, 352, 288}},
      {"1,10,8,20,16", 704, 576, ZoneRect{88, 72, 176, 144}},
      {"1,10,8,20,16,99", 704, 576, ZoneRect{88, 72, 176, 144}},  // further fields ignored
      {"1,10,8,20,16,", 704, 576, ZoneRect{88, 72, 176, 144}},
      {"1,2,1,6,3", 100, 96, ZoneRect{2, 2, 8, 4}},          // 2.5, 1.5, 7.5, 4.5: halves to even
      {"1,20,8,10,4", 704, 576, ZoneRect{176, 72, 88, 36}},  // reversed corners kept as given
      {"1,10,8,20", 704, 576, std::nullopt},
      {"1,,8,20,16", 704, 576, std::nullopt},
      {"1,10,8,20,x", 704, 576, std::nullopt},
      {"a,10,8,20,16", 704, 576, std::nullopt},  // the unused zone number must still be a number
      {"1,10,8,20,16 ", 704, 576, std::nullopt},
      {"", 704, 576, std::nullopt},
      {",,,,", 704, 576, std::nullopt},
  };
  for (const Row& r : rows) {
    const auto zone = npk::ParseZone(r.value, r.width, r.height);
    // Both sides must agree on having a value before either is dereferenced.
    ASSERT_EQ(zone.has_value(), r.expected.has_value()) << r.value;
    if (zone) {
      EXPECT_TRUE(*zone == *r.expected)
          << r.value << " -> " << zone->X1 << "," << zone->Y1 << "," << zone->X2 << "," << zone->Y2;
    }
  }
}

TEST(ZoneOverlay, HostileValuesStayFinite) {
  // Scaling these leaves the 32-bit range: 2147483647 * 704 / 80 is about 18.9 billion. A wrapped
  // result could land inside the picture or change sign, so the test asks only that each corner
  // stays beyond the proper edge, not for an exact number.
  const auto zone = npk::ParseZone("1,-2147483648,0,2147483647,2147483647", 704, 576);
  ASSERT_TRUE(zone.has_value());
  EXPECT_LT(zone->X1, -704);
  EXPECT_GT(zone->X2, 704);
  EXPECT_GT(zone->Y2, 576);
}

// A picture whose every byte differs from its inverse, in a pattern that
// shows which pixel moved.
QImage Pattern(int width, int height, QImage::Format format) {
  QImage picture(width, height, format);
  if (format == QImage::Format_Indexed8) {
    QList<QRgb> greys;
    // With 64 entries the inverse of index b is 63 - b, which is still in the table. It never
    // equals b, because 63 is odd.
    for (int i = 0; i < 64; ++i) greys.append(qRgb(i * 4, i * 4, i * 4));
    picture.setColorTable(greys);
  }
  for (int y = 0; y < height; ++y) {
    uchar* row = picture.scanLine(y);
    // Only the pixel bytes are filled; a row may be followed by padding, as with 5 BGR pixels,
    // which take 15 of 16 bytes.
    const int bytes = format == QImage::Format_Indexed8 ? width : width * 3;
    for (int i = 0; i < bytes; ++i)
      row[i] = static_cast<uchar>(format == QImage::Format_Indexed8 ? (i + y) % 64 : (i * 7 + y * 13) % 251);
  }
  return picture;
}

// Every pixel must be inverted exactly when onLine(x, y) holds and untouched otherwise.
void ExpectOutline(const QImage& before, const QImage& after, const std::function<bool(int, int)>& onLine) {
  ASSERT_EQ(after.size(), before.size());
  ASSERT_EQ(after.format(), before.format());
  int wrong = 0;
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x) {
      // Two flags are needed because a pixel can be neither: if only some of its channels are
      // inverted, both end up false and the pixel fails on and off the line. Indexed pictures are
      // inverted by index, 5 to 58, and BGR pictures by byte, 10 to 245.
      bool inverted = true, untouched = true;
      if (before.format() == QImage::Format_Indexed8) {
        const uchar b = before.constScanLine(y)[x], a = after.constScanLine(y)[x];
        inverted = a == 63 - b;
        untouched = a == b;
      } else {
        for (int c = 0; c < 3; ++c) {
          const uchar b = before.constScanLine(y)[x * 3 + c], a = after.constScanLine(y)[x * 3 + c];
          inverted = inverted && a == static_cast<uchar>(~b);
          untouched = untouched && a == b;
        }
      }
      // The count goes up only on a mismatch and covers the whole picture, but just the first five
      // are printed.
      if (!(onLine(x, y) ? inverted : untouched) && ++wrong <= 5)
        ADD_FAILURE() << "pixel " << x << "," << y << (onLine(x, y) ? " not inverted" : " changed");
    }
  EXPECT_EQ(wrong, 0);
}

TEST(ZoneOverlay, OutlinesTheWholePictureClipped) {
  const QImage before = Pattern(352, 288, QImage::Format_BGR888);
  QImage after = before;
  npk::DrawZoneOutline(after, *npk::ParseZone("1,0,0,80,64", 352, 288));
  // The outer half of each 2-pixel edge falls outside the picture.
  ExpectOutline(before, after, [](int x, int y) { return x == 0 || y == 0 || x == 351 || y == 287; });
}

TEST(ZoneOverlay, OutlinesAZoneInBothPixelFormats) {
  // Edge at c covers c - 1 and c: columns 87, 88, 175, 176 and rows 71, 72, 143, 144.
  auto onLine = [](int x, int y) {
    // The spans include the corners, where a vertical and a horizontal bar cross. Pixel (88, 72)
    // must come out inverted, so drawing both bars in full would fail here: the second inversion
    // would restore it.
    const bool inX = x >= 87 && x <= 176, inY = y >= 71 && y <= 144;
    return (inY && (x == 87 || x == 88 || x == 175 || x == 176)) ||
           (inX && (y == 71 || y == 72 || y == 143 || y == 144));
  };
  for (QImage::Format format : {QImage::Format_BGR888, QImage::Format_Indexed8}) {
    SCOPED_TRACE(format);
    const QImage before = Pattern(704, 576, format);
    QImage after = before;
    npk::DrawZoneOutline(after, ZoneRect{88, 72, 176, 144});
    ExpectOutline(before, after, onLine);
    QImage reversed = before;
    npk::DrawZoneOutline(reversed, ZoneRect{176, 144, 88, 72});
    EXPECT_TRUE(reversed == after);
  }
}

TEST(ZoneOverlay, ClipsHugeAndNegativeCoordinates) {
  // The picture is 40 x 30, so an edge shows only if it covers a column or row inside that. Taking
  // 1 from INT_MIN or adding to INT_MAX would overflow, which the extreme rows provoke. In the bar
  // row both vertical edges cover columns 19 and 20, which must still be inverted once, not twice.
  struct Row {
    ZoneRect zone;
    std::function<bool(int, int)> onLine;
  } rows[] = {
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, [](int, int) { return false; }},
      {{-1000000, 5, 1000000, 10}, [](int, int y) { return y == 4 || y == 5 || y == 9 || y == 10; }},
      {{20, -50, 20, INT_MAX}, [](int x, int) { return x == 19 || x == 20; }},  // a degenerate zone is a bar
      {{-40, -40, -10, -10}, [](int, int) { return false; }},
      {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, [](int, int) { return false; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.zone.X1 << "," << r.zone.Y1 << "," << r.zone.X2 << "," << r.zone.Y2);
    const QImage before = Pattern(40, 30, QImage::Format_BGR888);
    QImage after = before;
    npk::DrawZoneOutline(after, r.zone);
    ExpectOutline(before, after, r.onLine);
  }
  QImage empty;
  npk::DrawZoneOutline(empty, ZoneRect{0, 0, 10, 10});
  EXPECT_TRUE(empty.isNull());
}

TEST(FlipGraphic, BothFlagsTurnThePictureHalfway) {
  for (QImage::Format format : {QImage::Format_BGR888, QImage::Format_Indexed8}) {
    SCOPED_TRACE(format);
    // Odd sizes give the turn a centre pixel that maps to itself, and the padded BGR rows reveal a
    // turn that moves padding along with pixels. The top left pixel must come from (4, 2).
    const QImage source = Pattern(5, 3, format);
    const QImage turned = npk::FlipGraphic(true, true, source);
    ASSERT_EQ(turned.size(), source.size());
    EXPECT_EQ(turned.format(), source.format());
    EXPECT_EQ(turned.colorTable(), source.colorTable());
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(turned.pixel(x, y), source.pixel(4 - x, 2 - y)) << x << "," << y;
    EXPECT_TRUE(npk::FlipGraphic(false, false, source) == source);
  }
}

}  // namespace
