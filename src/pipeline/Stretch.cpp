#include "pipeline/Stretch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace npk {

void SampleMap(int from, int to, std::vector<int>& map) {
  // The centre of the destination pixel mapped back, so both edges are
  // sampled evenly.
  map.resize(static_cast<size_t>(std::max(to, 0)));
  for (int i = 0; i < to; ++i)
    map[static_cast<size_t>(i)] = static_cast<int>((int64_t{2} * i + 1) * from / (int64_t{2} * to));
}

namespace {
std::vector<int> SampleMapOf(int from, int to) {
  std::vector<int> map;
  SampleMap(from, to, map);
  return map;
}
}  // namespace

QImage StretchForDisplay(const QImage& picture, QSize size) {
  QImage out;
  StretchForDisplay(picture, size, out);
  return out;
}

void StretchForDisplay(const QImage& picture, QSize size, QImage& out) {
  if (picture.isNull() || size.width() <= 0 || size.height() <= 0) {
    out = QImage();
    return;
  }
  QImage src = picture;
  if (src.format() != QImage::Format_BGR888 && src.format() != QImage::Format_Indexed8)
    src = src.convertToFormat(QImage::Format_RGB32);

  if (out.size() != size || out.format() != QImage::Format_RGB32) out = QImage(size, QImage::Format_RGB32);
  const std::vector<int> xs = SampleMapOf(src.width(), size.width());
  const std::vector<int> ys = SampleMapOf(src.height(), size.height());

  if (src.format() == QImage::Format_Indexed8) {
    QList<QRgb> table = src.colorTable();
    table.resize(256, qRgb(0, 0, 0));
    for (int y = 0; y < size.height(); ++y) {
      const uchar* s = src.constScanLine(ys[static_cast<size_t>(y)]);
      auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < size.width(); ++x) d[x] = table[s[xs[static_cast<size_t>(x)]]] | 0xFF000000u;
    }
  } else if (src.format() == QImage::Format_BGR888) {
    std::vector<int> offsets(xs.size());
    for (size_t i = 0; i < xs.size(); ++i) offsets[i] = xs[i] * 3;
    // Blue, green, red in memory read as one little-endian word is 0x??RRGGBB,
    // the 32-bit layout itself. Only columns whose 4-byte read stays inside
    // the row take that path; the last ones are read byte by byte.
    const int rowBytes = static_cast<int>(src.bytesPerLine());
    int wide = size.width();
    while (wide > 0 && offsets[static_cast<size_t>(wide - 1)] + 4 > rowBytes) --wide;
    for (int y = 0; y < size.height(); ++y) {
      const uchar* s = src.constScanLine(ys[static_cast<size_t>(y)]);
      auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
      int x = 0;
      for (; x < wide; ++x) {
        uint32_t word;
        std::memcpy(&word, s + offsets[static_cast<size_t>(x)], 4);
        d[x] = word | 0xFF000000u;
      }
      for (; x < size.width(); ++x) {
        const uchar* p = s + offsets[static_cast<size_t>(x)];
        d[x] = 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
      }
    }
  } else {
    for (int y = 0; y < size.height(); ++y) {
      const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(ys[static_cast<size_t>(y)]));
      auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < size.width(); ++x) d[x] = s[xs[static_cast<size_t>(x)]] | 0xFF000000u;
    }
  }
}

}  // namespace npk
