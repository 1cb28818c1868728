// What the recorder is given and keeps: its settings, its state, what it is
// told of the stream, and the sink for what it tells the control.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recording/RecordingFile.h"

namespace npk {

// How a connection ended, as its recording sees it: by the user or a script
// (the recording ends), by the stream's own closing boundary (it ends too), or
// by a fault (a break, the stall timeout, an oversized frame, ...), after which
// the viewer reconnects and the recording goes on in the next part.
enum class TConnectionEnd { Invalid, ByUser, StreamEnded, Fault };

// Settings "filename", "directory", "mindiskspace", "maxfilesize",
// "filenamelimit". A generated name replaces DownloadFilename.
// RecordingFolder is the user's (the settings file's "directory", the
// command line's); DownloadDirectory is the page's or a script's folder
// beneath it (RecordingFolder.h).
struct TRecordingSettings {
  std::string DownloadFilename, DownloadDirectory, RecordingFolder;
  double MinDiskSpace = 10000000, MaxFileSize = 0;
  int32_t FileNameLimit = 15;
};

struct TRecordingState {
  bool Downloading = false, DownloadFileOpen = false;
  std::string DownloadPath, DownloadKind;
  int32_t DownloadDrive = 0;
  std::unique_ptr<TOutputFile> DownloadStream;  // the raw recording file, or null
  // Every file this control has recorded into: a restart never deletes one.
  std::set<std::string> RecordedPaths;
  // The recording path the last part was chosen for, and its part number:
  // the next part is looked for from there.
  std::string DownloadPartBase;
  int32_t DownloadPartNumber = 1;
  // Pictures in the open raw file; the first is kept while it is the only one.
  int32_t DownloadPictures = 0;
  std::vector<uint8_t> DownloadFirstPicture;
  // A fault closed the last part: the next one says that the recording continues.
  bool RecordingInterrupted = false;
  // The command "stop" ended the connection: its recording ends with it.
  bool StopRequested = false;
  // What the status bar says instead of "Saving to: " while RecordingNoticePath is recorded.
  std::string RecordingNotice, RecordingNoticePath;
};

// What the recorder is told of the stream with a frame or a close.
struct TRecorderStream {
  std::string_view RemoteAddress;     // the camera's address, for generated names
  int32_t FrameCount = 0;             // frames cut on this connection
  bool Closed = false;                // the server has closed the connection
  std::span<const uint8_t> Received;  // what the receive buffer holds
  int64_t ReceivedBytes = 0;          // bytes received (the size limit)
};

// What the recorder tells the control.
class IRecorderSink {
 public:
  // A message for the status bar.
  virtual void RecorderMessage(const std::string& text) = 0;
  // A failure caught where it happened: to the log as "<where> failed:
  // <what>" and, when userText is not empty, userText in the status bar.
  virtual void RecorderFailure(const std::string& where, const std::string& what,
                               const std::string& userText) noexcept = 0;

 protected:
  ~IRecorderSink() = default;
};

}  // namespace npk
