// Programs the recording tests run to their end (ffprobe, ffmpeg,
// npkalto-rec), started with posix_spawn: the thread sanitizer loses track of
// QProcess's children. ProbeMedia is ffprobe's view of a recording.
#pragma once

#include <string>
#include <vector>

namespace npktest {

struct TProgramResult {
  int exitCode = -1;  // -1: it could not start, or did not exit by itself
  std::string out, err;
};

// args[0] is looked up on PATH; stdin is /dev/null.
TProgramResult RunProgram(const std::vector<std::string>& args);

struct TMediaProbe {
  bool ok = false;
  std::string error, codecs;  // codecs: "h264,aac"
  int videoPackets = 0, audioPackets = 0;
  std::string duration;
  double start = -1;  // the first packet's time
};

TMediaProbe ProbeMedia(const std::string& file);

}  // namespace npktest
