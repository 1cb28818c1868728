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

// Inverts pixels x0..x1 (inclusive, already clipped) of row y.
void InvertSpan(QImage& picture, int y, int x0, int x1) {
  if (x0 > x1) return;
  switch (picture.format()) {
    case QImage::Format_BGR888:
    case QImage::Format_RGB888: {
      uchar* row = picture.scanLine(y);
      for (int i = x0 * 3; i < (x1 + 1) * 3; ++i) row[i] = static_cast<uchar>(~row[i]);
      break;
    }
    case QImage::Format_Indexed8: {
      const int n = picture.colorCount();
      uchar* row = picture.scanLine(y);
      for (int x = x0; x <= x1; ++x)
        if (row[x] < n) row[x] = static_cast<uchar>(n - 1 - row[x]);
      break;
    }
    case QImage::Format_Grayscale8: {
      uchar* row = picture.scanLine(y);
      for (int x = x0; x <= x1; ++x) row[x] = static_cast<uchar>(255 - row[x]);
      break;
    }
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: {
      auto* row = reinterpret_cast<uint32_t*>(picture.scanLine(y));
      for (int x = x0; x <= x1; ++x) row[x] ^= 0x00FFFFFFu;
      break;
    }
    default:
      for (int x = x0; x <= x1; ++x) {
        const QColor c = picture.pixelColor(x, y);
        picture.setPixelColor(x, y, QColor(255 - c.red(), 255 - c.green(), 255 - c.blue(), c.alpha()));
      }
      break;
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

void DrawZoneOutline(QImage& picture, const ZoneRect& zone) {
  if (picture.isNull()) return;
  const int64_t width = picture.width(), height = picture.height();
  const int64_t left = std::min(zone.X1, zone.X2), right = std::max(zone.X1, zone.X2);
  const int64_t top = std::min(zone.Y1, zone.Y2), bottom = std::max(zone.Y1, zone.Y2);

  // Outer bounds of the line, clipped; the interior [left+1, right-2] x
  // [top+1, bottom-2] stays untouched.
  const int64_t x0 = std::max<int64_t>(left - 1, 0), x1 = std::min<int64_t>(right, width - 1);
  const int64_t y0 = std::max<int64_t>(top - 1, 0), y1 = std::min<int64_t>(bottom, height - 1);
  if (x0 > x1 || y0 > y1) return;
  const bool hollow = left + 1 <= right - 2;

  for (int64_t y = y0; y <= y1; ++y) {
    const bool interiorRow = hollow && y >= top + 1 && y <= bottom - 2;
    if (!interiorRow) {
      InvertSpan(picture, static_cast<int>(y), static_cast<int>(x0), static_cast<int>(x1));
      continue;
    }
    InvertSpan(picture, static_cast<int>(y), static_cast<int>(x0), static_cast<int>(std::min(left, x1)));
    InvertSpan(picture, static_cast<int>(y), static_cast<int>(std::max(right - 1, x0)), static_cast<int>(x1));
  }
}

}  // namespace npk
