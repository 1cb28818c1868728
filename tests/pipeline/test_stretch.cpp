// Stretching pictures for painting: every destination pixel is the nearest
// source pixel, whatever the format, the scale or the row padding.
#include "pipeline/Stretch.h"

#include <gtest/gtest.h>

using npk::StretchForDisplay;

namespace {
// Maps the centre of the destination pixel back to the source: (x + 0.5) * from / to, doubled so
// that it stays in integers. Halving 704 to 352 sends x = 0 to 704 / 704 = column 1, and shrinking
// 5 to 1 gives 5 / 2 = column 2, the middle. The alpha bits are forced on because the stretched
// picture is RGB32, whose pixels read back as opaque.
QRgb Expected(const QImage& src, QSize size, int x, int y) {
  const int sx = static_cast<int>((2LL * x + 1) * src.width() / (2LL * size.width()));
  const int sy = static_cast<int>((2LL * y + 1) * src.height() / (2LL * size.height()));
  return src.pixel(sx, sy) | 0xFF000000u;
}
}  // namespace

TEST(Stretch, NearestSourcePixelForEveryFormatAndScale) {
  struct Row {
    QImage::Format format;
    QSize from, to;
  } rows[] = {
      {QImage::Format_BGR888, {704, 576}, {352, 288}},  // rows without padding
      {QImage::Format_BGR888, {33, 7}, {70, 20}},       // padded rows, enlarged
      {QImage::Format_BGR888, {5, 5}, {1, 1}},         {QImage::Format_Indexed8, {17, 9}, {8, 30}},
      {QImage::Format_ARGB32, {10, 10}, {7, 3}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(QString("%1 %2x%3").arg(r.format).arg(r.to.width()).arg(r.to.height()).toStdString());
    QImage src(r.from, r.format);
    // The colour table has to be set before the pixels: setPixel refuses an index outside the
    // table, so the indices are kept modulo its 64 entries.
    if (r.format == QImage::Format_Indexed8) {
      QList<QRgb> table;
      for (int i = 0; i < 64; ++i) table.append(qRgb(i * 4, i * 4, i * 4));
      src.setColorTable(table);
      for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) src.setPixel(x, y, static_cast<uint>((x * 7 + y * 3) % 64));
    } else {
      for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
          src.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x + y) % 256));
    }
    const QImage out = StretchForDisplay(src, r.to);
    // The size must match before the loop below may read the result at each target coordinate.
    ASSERT_EQ(out.size(), r.to);
    EXPECT_EQ(out.format(), QImage::Format_RGB32);
    for (int y = 0; y < r.to.height(); ++y)
      for (int x = 0; x < r.to.width(); ++x)
        ASSERT_EQ(out.pixel(x, y), Expected(src, r.to, x, y)) << x << "," << y;
  }
  EXPECT_TRUE(StretchForDisplay(QImage(), {4, 4}).isNull());
  EXPECT_TRUE(StretchForDisplay(QImage(4, 4, QImage::Format_BGR888), {0, 4}).isNull());
}
