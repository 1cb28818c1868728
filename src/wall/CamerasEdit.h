// Writing the cameras file back (a view saved, a camera added) without
// losing what the user wrote: toml++ drops comments when it writes a
// document out, so the file's text is edited in place instead. A saved view
// changes the values of its own keys where they stand (the rest of each line,
// its comments and every other line stay as they are), a key it lacks is
// added after its last one, and a new entry is a block of its own after the
// last entry of its kind. Every edit is read back before it is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wall/WallConfig.h"

namespace npk {

// The text with `view` saved: the [[view]] of its name takes the view's
// layout, cells (or group), screen and keepaspect; without one, a new
// [[view]] follows the last. Nothing, with the reason, when the edit would
// not read back as the view.
std::optional<std::string> WithViewSaved(std::string_view text, const TView& view, std::string* error);

// The text with a new [[camera]] after the last one; nothing when a camera
// of that name is there already.
std::optional<std::string> WithCameraAdded(std::string_view text, const TCamera& camera, std::string* error);

// The file at path read anew (another program may have changed it), edited
// and written back atomically, mode 600. A missing file is made.
bool SaveViewToFile(const std::string& path, const TView& view, std::string* error);
bool AddCameraToFile(const std::string& path, const TCamera& camera, std::string* error);

// A string as TOML writes it: in double quotes, with escapes.
std::string TomlQuoted(std::string_view s);

}  // namespace npk
