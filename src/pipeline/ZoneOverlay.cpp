#include "pipeline/ZoneOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/TextConv.h"

namespace npk {

namespace {

constexpr int kGridColumns = 80;
constexpr int kGridRows = 64;
// Far beyond any picture, far inside int: clamping to it leaves the clipped
// outline unchanged (its edges are axis-parallel).
constexpr double kCoordLimit = 1 << 30;

int Scale(int size, int grid, int32_t value) {
  const double scaled = std::nearbyint(static_cast<double>(size) / grid * value);
  return static_cast<int>(std::clamp(scaled, -kCoordLimit, kCoordLimit));
}

// Inverts pixels x0..x1 (inclusive, already clipped) of a row of a raw
// format; false for a format that needs the picture's own pixel access.
bool InvertSpan(uchar* row, QImage::Format format, int colourCount, int x0, int x1) {
  if (x0 > x1) return true;
  switch (format) {
    case QImage::Format_BGR888:
    case QImage::Format_RGB888:
      for (int i = x0 * 3; i < (x1 + 1) * 3; ++i) row[i] = static_cast<uchar>(~row[i]);
      return true;
    case QImage::Format_Indexed8:
      for (int x = x0; x <= x1; ++x)
        if (row[x] < colourCount) row[x] = static_cast<uchar>(colourCount - 1 - row[x]);
      return true;
    case QImage::Format_Grayscale8:
      for (int x = x0; x <= x1; ++x) row[x] = static_cast<uchar>(255 - row[x]);
      return true;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: {
      auto* pixels = reinterpret_cast<uint32_t*>(row);
      for (int x = x0; x <= x1; ++x) pixels[x] ^= 0x00FFFFFFu;
      return true;
    }
    default:
      return false;
  }
}

void InvertSpan(QImage& picture, int y, int x0, int x1) {
  if (InvertSpan(picture.scanLine(y), picture.format(), picture.colorCount(), x0, x1)) return;
  for (int x = x0; x <= x1; ++x) {
    const QColor c = picture.pixelColor(x, y);
    picture.setPixelColor(x, y, QColor(255 - c.red(), 255 - c.green(), 255 - c.blue(), c.alpha()));
  }
}

}  // namespace

std::optional<ZoneRect> ParseZone(std::string_view value, int width, int height) {
  std::string rest(value);
  rest += ',';
  int32_t fields[5];
  int count = 0;
  while (count < 5 && !rest.empty()) {
    const size_t comma = rest.find(',');
    const auto field = StrToIntStrict(std::string_view(rest).substr(0, comma));
    if (!field) return std::nullopt;
    fields[count++] = *field;
    rest.erase(0, comma + 1);
  }
  if (count < 5) return std::nullopt;
  return ZoneRect{Scale(width, kGridColumns, fields[1]), Scale(height, kGridRows, fields[2]),
                  Scale(width, kGridColumns, fields[3]), Scale(height, kGridRows, fields[4])};
}

ZoneRowSpans ZoneSpansOnRow(const ZoneRect& zone, int width, int height, int y) {
  ZoneRowSpans spans;
  const int64_t left = std::min(zone.X1, zone.X2), right = std::max(zone.X1, zone.X2);
  const int64_t top = std::min(zone.Y1, zone.Y2), bottom = std::max(zone.Y1, zone.Y2);
  // Outer bounds of the line, clipped; the interior [left+1, right-2] x
  // [top+1, bottom-2] stays untouched.
  const int64_t x0 = std::max<int64_t>(left - 1, 0), x1 = std::min<int64_t>(right, int64_t{width} - 1);
  const int64_t y0 = std::max<int64_t>(top - 1, 0), y1 = std::min<int64_t>(bottom, int64_t{height} - 1);
  if (x0 > x1 || y < y0 || y > y1) return spans;
  const bool hollow = left + 1 <= right - 2;
  const bool interiorRow = hollow && y >= top + 1 && y <= bottom - 2;
  if (!interiorRow) {
    spans.span[spans.count++] = {static_cast<int>(x0), static_cast<int>(x1)};
    return spans;
  }
  spans.span[spans.count++] = {static_cast<int>(x0), static_cast<int>(std::min(left, x1))};
  spans.span[spans.count++] = {static_cast<int>(std::max(right - 1, x0)), static_cast<int>(x1)};
  return spans;
}

void DrawZoneOutline(QImage& picture, const ZoneRect& zone) {
  if (picture.isNull()) return;
  // Only the rows the outline can reach.
  const int first =
      static_cast<int>(std::clamp<int64_t>(int64_t{std::min(zone.Y1, zone.Y2)} - 1, 0, picture.height()));
  const int last =
      static_cast<int>(std::clamp<int64_t>(std::max(zone.Y1, zone.Y2), -1, picture.height() - 1));
  for (int y = first; y <= last; ++y) {
    const ZoneRowSpans spans = ZoneSpansOnRow(zone, picture.width(), picture.height(), y);
    for (int i = 0; i < spans.count; ++i) InvertSpan(picture, y, spans.span[i].x0, spans.span[i].x1);
  }
}

bool DrawZoneOutlineOnRow(uint8_t* row, QImage::Format format, int colourCount, int width, int height, int y,
                          const ZoneRect& zone) {
  const ZoneRowSpans spans = ZoneSpansOnRow(zone, width, height, y);
  for (int i = 0; i < spans.count; ++i)
    if (!InvertSpan(row, format, colourCount, spans.span[i].x0, spans.span[i].x1)) return false;
  return true;
}

}  // namespace npk
