/*
 * Picks a free file name for the next recording part and words the message that ends a recording
 * when disk space or the size limit runs out.
 */
#include "recording/RecordingGuards.h"

#include "platform/TextConv.h"
#include "recording/DiskSpaceKludge.h"
#include "recording/RecordForms.h"
#include "recording/RecordingFile.h"
#include "recording/avi.h"

namespace npk {

TPartChoice ChooseRecordingPart(const std::string& chosen, int firstPart,
                                const std::set<std::string>& recorded) {
  TPartChoice choice;
  int skipped = 0;
  for (int part = std::max(firstPart, 1);; ++part) {
    const std::string path = part == 1 ? chosen : SplitPartName(chosen, part);
    if (recorded.contains(path)) continue;
    if (!NameTaken(path)) {
      choice.path = path;
      choice.part = part;
      choice.found = true;
      return choice;
    }
    // Recorded paths do not count as skips. Once more than kMaxPartSkips other names were taken
    // the search gives up, with found still false and path empty, but kept naming the first of
    // them.
    if (choice.kept.empty()) choice.kept = path;
    if (++skipped > kMaxPartSkips) return choice;
  }
}

std::optional<std::string> RecordingGuardMessage(const std::string& directory, double minDiskSpace,
                                                 double written, double maxFileSize) {
  if (DiskFree(directory) < minDiskSpace)
    return "Download terminated: not enough disk space (must be " + NumberOfBytes(minDiskSpace) + ")";
  if (maxFileSize > 0 && written > maxFileSize)
    return "Download terminated: file size has reached limit of " + NumberOfBytes(maxFileSize);
  return std::nullopt;
}

}  // namespace npk
