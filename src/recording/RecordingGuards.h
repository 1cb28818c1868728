// What every recording kind shares when it picks a file and while it writes
// one: the next part's name that replaces nothing of the user's, and the
// guards of free disk space and "maxfilesize" with their messages.
#pragma once

#include <optional>
#include <set>
#include <string>

namespace npk {

// The file a recording part goes to: `chosen` for part 1, else name-N. Paths
// this recorder recorded already and every other name that is taken (a file
// of whatever kind, a folder, a link) are stepped over: a recording never
// replaces a file. The first taken name that is not the recorder's own is
// `kept`, which the status bar names. found is false when no free name turned
// up within the limit.
struct TPartChoice {
  std::string path;
  int part = 1;
  std::string kept;
  bool found = false;
};
TPartChoice ChooseRecordingPart(const std::string& chosen, int firstPart,
                                const std::set<std::string>& recorded);

// The message that ends a recording when the directory's file system has less
// than minDiskSpace bytes free or `written` has passed maxFileSize (0: no
// limit); nullopt while both hold.
std::optional<std::string> RecordingGuardMessage(const std::string& directory, double minDiskSpace,
                                                 double written, double maxFileSize);

}  // namespace npk
