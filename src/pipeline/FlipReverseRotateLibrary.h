// Picture turning for the frame loop.
#pragma once

#include <QImage>

namespace npk {

// A new picture of the same size and pixel format, mirrored top to bottom when
// vertical is set and left to right when horizontal is set (both: a 180° turn).
QImage FlipGraphic(bool vertical, bool horizontal, const QImage& graphic);

}  // namespace npk
