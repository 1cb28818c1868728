// One AVI recording at a time in the process: the writer every control's
// recorder shares, the frame size the settings "aviwidth" and "aviheight"
// give it (shared by every control), and which recorder has its file open.
#pragma once

#include <cstdint>

namespace npk {

class TAviWriter;

struct TAviFrameSize {
  int32_t AviWidth = 0;
  int32_t AviHeight = 0;
};
TAviFrameSize& AviFrameSize();

// The process's one AVI writer, sized by AviFrameSize().
TAviWriter& Avi();

// The writer has a file open, and owner opened it.
bool AviOpenFor(const void* owner);

}  // namespace npk
