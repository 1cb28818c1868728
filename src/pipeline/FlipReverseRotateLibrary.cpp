#include "pipeline/FlipReverseRotateLibrary.h"

namespace npk {

QImage FlipGraphic(bool vertical, bool horizontal, const QImage& graphic) {
  // mirrored() keeps the format and palette; with no flag it is a plain copy.
  return graphic.mirrored(horizontal, vertical);
}

}  // namespace npk
