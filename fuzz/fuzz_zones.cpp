// A zone value from a frame's comment, outlined on a picture of every pixel
// format that the decoder and the turning produce (and the others the outline
// knows), then the picture turned. Outlining inverts each pixel under the
// line once, so outlining twice gives the picture back; turning twice too.
#include <fuzzer/FuzzedDataProvider.h>

#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pipeline/FlipReverseRotateLibrary.h"
#include "pipeline/ZoneOverlay.h"
#include "pipeline/mwajpeg.h"

namespace {

struct Format {
  QImage::Format format;
  bool inverts;  // inverting twice is exact for this format
};

// BGR888 and the 64-entry grey Indexed8 are what the decoder produces; the
// rest are the other branches of the outline.
const Format kFormats[] = {
    {QImage::Format_BGR888, true},     {QImage::Format_Indexed8, true}, {QImage::Format_RGB888, true},
    {QImage::Format_Grayscale8, true}, {QImage::Format_RGB32, true},    {QImage::Format_ARGB32, true},
    {QImage::Format_RGB16, false},
};

// Pixel bytes alike. QImage's own comparison looks indices up in the palette,
// and a hostile index may lie beyond it.
bool Same(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.format() != b.format()) return false;
  const size_t used = static_cast<size_t>(a.width()) * static_cast<size_t>(a.depth()) / 8;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.constScanLine(y), b.constScanLine(y), used) != 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  const Format& f = kFormats[fdp.ConsumeIntegralInRange<size_t>(0, std::size(kFormats) - 1)];
  const int width = fdp.ConsumeIntegralInRange(1, 96);
  const int height = fdp.ConsumeIntegralInRange(1, 96);
  // A palette shorter than 64 entries, as a hostile picture could carry.
  const int colours = fdp.ConsumeIntegralInRange(1, 64);
  const uint8_t seed = fdp.ConsumeIntegral<uint8_t>();
  const std::string zone = fdp.ConsumeRemainingBytesAsString();

  QImage picture(width, height, f.format);
  if (picture.isNull()) std::abort();
  if (f.format == QImage::Format_Indexed8) {
    QList<QRgb> table = npk::JpegGreyPalette();
    table.resize(colours);
    picture.setColorTable(table);
  }
  for (int y = 0; y < height; ++y) {
    uchar* row = picture.scanLine(y);
    for (qsizetype i = 0; i < picture.bytesPerLine(); ++i)
      row[i] = static_cast<uchar>((seed + 7 * y + 13 * i) % (f.format == QImage::Format_Indexed8 ? 70 : 256));
  }
  const QImage before = picture;

  const auto rect = npk::ParseZone(zone, width, height);
  if (rect) {
    npk::DrawZoneOutline(picture, *rect);
    if (picture.size() != before.size() || picture.format() != before.format()) std::abort();
    if (f.inverts) {
      npk::DrawZoneOutline(picture, *rect);
      if (!Same(picture, before)) std::abort();
    }
  }
  const QImage turned = npk::FlipGraphic(true, true, picture);
  if (turned.size() != picture.size() || turned.format() != picture.format()) std::abort();
  if (!Same(npk::FlipGraphic(true, true, turned), picture)) std::abort();
  return 0;
}
