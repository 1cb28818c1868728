// Motion-detection zones: reading a zone value from a frame's comment and
// outlining it on the decoded picture.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <string_view>

namespace npk {

// Picture coordinates of a zone's corners; corner 2 may lie left of or above corner 1.
struct ZoneRect {
  int X1, Y1, X2, Y2;
};

// Reads "n,x1,y1,x2,y2[,...]" (zone number, then corners on an 80 x 64 grid
// spanning the picture) and scales it to a width x height picture, halves to
// even. Fewer than five fields, or a field among the first five that is not an
// integer (an empty one included): nullopt. Further fields are ignored.
// Scaled values are clamped far outside any picture so that hostile values
// cannot overflow; the clipped outline is the same.
std::optional<ZoneRect> ParseZone(std::string_view value, int width, int height);

// Outlines the zone with a 2-pixel line that inverts the pixels under it, so
// it shows on dark and light scenes alike. The line along coordinate c covers
// pixels c - 1 and c; the outline is clipped to the picture, and each pixel is
// inverted at most once. BGR888/RGB888 invert their bytes; Indexed8 with n
// palette entries (a grey ramp) maps index i to n - 1 - i.
void DrawZoneOutline(QImage& picture, const ZoneRect& zone);

// The same outline, one row at a time: the pixels of row y of a width x
// height picture that it inverts, as at most two spans x0..x1 (inclusive).
struct ZoneRowSpans {
  struct Span {
    int x0, x1;
  };
  int count = 0;
  Span span[2];
};
ZoneRowSpans ZoneSpansOnRow(const ZoneRect& zone, int width, int height, int y);
// Outlines the zone on row y of such a picture held as raw bytes of format
// (RGB32 and the other formats DrawZoneOutline inverts by their bytes);
// false for a format that needs a picture's own pixel access.
bool DrawZoneOutlineOnRow(uint8_t* row, QImage::Format format, int colourCount, int width, int height, int y,
                          const ZoneRect& zone);

}  // namespace npk
