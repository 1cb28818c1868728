// The index of a recording directory: each camera's parts with their first
// and last picture on the wall clock and their gaps, kept beside the
// recordings in ".npkalto-index" so that finding a time opens no file but
// the one that holds it. Refresh() brings it up to date with the directory:
// a file that is new, or whose size or modification time differ from what
// the index says, is read again (a recording whose index disagrees with it is
// re-indexed); a file that is gone leaves it; a missing or unreadable index
// is rebuilt from the files. Only the index is ever written, never a
// recording; a directory that cannot be written keeps its index in memory.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "review/IndexFile.h"
#include "review/RecordingPart.h"

namespace npk {

inline constexpr const char* kIndexFileName = ".npkalto-index";

struct TIndexRefresh {
  int files = 0;    // files of the directory looked at
  int scanned = 0;  // read again: new, changed, or not in the index
  int kept = 0;     // as the index said
  int removed = 0;  // in the index, no longer in the directory
  int dropped = 0;  // lines of the index that did not read
  bool written = false;
  std::string writeError;             // the index could not be saved (it is used from memory)
  std::vector<std::string> problems;  // files that look like recordings but cannot be read
  std::string error;                  // the directory itself cannot be read
};

// A stretch of time a camera has pictures for.
struct TRecordedSpan {
  TWallUs startUs = 0, endUs = 0;
};

class TRecordingIndex {
 public:
  explicit TRecordingIndex(std::string directory, TReaderLimits limits = {});

  // progress(name) before each file that is read.
  TIndexRefresh Refresh(const std::function<void(const std::string&)>& progress = {});

  const std::string& Directory() const { return directory_; }
  std::vector<std::string> Cameras() const;
  // A camera's parts in time order, with their paths.
  std::vector<TPartFacts> Parts(const std::string& camera) const;
  // The part holding t, if any.
  std::optional<TPartFacts> PartAt(const std::string& camera, TWallUs t) const;
  // What the camera has: its parts' spans, split at their gaps, joined where
  // one part follows another within a second.
  std::vector<TRecordedSpan> Spans(const std::string& camera) const;

 private:
  std::string directory_;
  TReaderLimits limits_;
  std::vector<TIndexEntry> entries_;  // by name
};

}  // namespace npk
