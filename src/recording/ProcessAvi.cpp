/*
 * Holds one static frame size and one static writer, built from that size on the first Avi() call.
 */
#include "recording/ProcessAvi.h"

#include "recording/avi.h"

namespace npk {

TAviFrameSize& AviFrameSize() {
  static TAviFrameSize size;
  return size;
}

TAviWriter& Avi() {
  static TAviWriter writer(AviFrameSize().AviWidth, AviFrameSize().AviHeight);
  return writer;
}

bool AviOpenFor(const void* owner) {
  return Avi().AviOpen && Avi().Owner == owner;
}

}  // namespace npk
