// A clip of a camera's recording, exported without re-encoding: the packets
// as recorded, copied across part boundaries into one new file, from the key
// frame at or before the start (so that its first picture decodes) to the
// last picture at or before the end. Matroska and MP4 recordings (and an
// instant replay) go into ".mp4" or ".mkv" through libavformat; the JPEG
// recordings (AVI, ".mjp", JPEG frames) stay Motion-JPEG, in ".avi" (our AVI
// writer, each frame as recorded, with its caption). The file is written
// under a temporary name beside the output and renamed when it is whole; it
// never replaces a file, and never is one of the recordings it reads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "review/RecordingPart.h"

namespace npk {

struct TExportRequest {
  std::vector<TPartFacts> parts;  // one camera's, in any order
  TWallUs fromUs = 0, toUs = 0;
  std::string outPath;  // ".mp4", ".mkv"; ".avi" for a Motion-JPEG recording
  int64_t maxPixels = 16777216;
  // fraction 0 ... 1 of the span written, now and then.
  std::function<void(double fraction)> progress;
};

struct TExportResult {
  bool ok = false;
  std::string error;                // why nothing was written
  TWallUs startUs = 0, lastUs = 0;  // the first and the last picture written
  TWallUs earlierUs = 0;            // how much before fromUs the first (key) picture lies
  int64_t videoPackets = 0, audioPackets = 0, bytes = 0;
  int parts = 0;                   // parts it was taken from
  std::vector<std::string> files;  // what was written (an AVI past 1 GiB goes on in OUT-2.avi)
  std::string note;                // what was left out, and why
};

TExportResult ExportRecording(const TExportRequest& request);

// The parts of a list that hold something of [fromUs, toUs], in time order.
std::vector<TPartFacts> PartsBetween(std::vector<TPartFacts> parts, TWallUs fromUs, TWallUs toUs);

}  // namespace npk
