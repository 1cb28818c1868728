// Stretching a picture to a panel's size for painting.
#pragma once

#include <QImage>
#include <QSize>
#include <vector>

namespace npk {

// The picture stretched to `size` by picking the nearest source pixel (the
// platform's plain stretch mode), as an opaque 32-bit image that paints as a
// straight copy. BGR888 and Indexed8 are read directly; other formats are
// converted first. A null picture or an empty size gives a null image.
QImage StretchForDisplay(const QImage& picture, QSize size);
// The same into `out`, reusing its memory when it already has that size.
void StretchForDisplay(const QImage& picture, QSize size, QImage& out);

// The nearest-pixel rule itself: for each of `to` destination columns (or
// rows), the source one under the destination's centre. Reuses map's memory.
void SampleMap(int from, int to, std::vector<int>& map);

}  // namespace npk
