// Reading the cameras file (cameras.toml): [[camera]], [[view]] and [[tour]]
// entries. A fault is one "NAME:LINE: what is wrong" line and costs only its
// own entry or key; everything else in the file still loads.
#pragma once

#include <string>
#include <string_view>

#include "wall/WallConfig.h"

namespace npk {

// Where the cameras file is when the command line names none:
// SettingsDirectory() + "/cameras.toml".
std::string DefaultCamerasFilePath();

// A cameras file larger than this is not one a person wrote.
inline constexpr size_t kMaxCamerasFileBytes = 4 * 1024 * 1024;

// The file's text; `fileName` is how its lines are named ("cameras.toml").
// readableByOthers: the file's mode lets its group or others read it. Such a
// file's passwords (in a URL's userinfo or a password key) are not taken,
// as ssh refuses such a key: the cameras load without them and the refusal
// is the first problem.
TWallConfig ReadCamerasText(std::string_view text, const std::string& fileName, bool readableByOthers);

struct TCamerasLoad {
  std::string Path;
  bool Found = false;  // the file is there (read or not)
  TWallConfig Config;  // a file that cannot be read is one problem
};

// Reads the file at path; its mode comes from the open file itself.
TCamerasLoad LoadCamerasFile(const std::string& path);

}  // namespace npk
