// What a panel that shows a camera says in its caption bar, the same for the
// control's panels and the wall's cells: the caption rule for a picture, and
// the frozen mark's text with the wall-clock time of its tick.
#pragma once

#include <cstdint>
#include <string>

#include "sources/PanelSource.h"
#include "sources/PanelWatch.h"

namespace npk {

// The camera's name where it has one, else the source's own caption (a
// server-push frame's comment); a picture without a caption of its own gets
// the name and the picture's date and time in the process's formats.
std::string PanelCaption(const std::string& name, const TSourcePicture& picture);

// The watch's mark ("No picture since hh:mm:ss", ...) with the local time of
// its tick, nowMs being the monotonic clock's now; empty when it is not marked.
std::string PanelMarkText(const TPanelWatch& watch, int64_t nowMs);

}  // namespace npk
