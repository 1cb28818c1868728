// One control's recording: which file a recording goes to, the two guards,
// the parts a recording is split into after a fault or a restart, and the
// per-frame step for the three kinds (RecordingKinds). A failed write ends
// the recording with a message; it never stops the pictures. Runs on the
// window's thread, with the frames in stream order as they are cut.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "recording/RecordingKinds.h"
#include "recording/RecordingState.h"

namespace npk {

class TRecorder {
 public:
  // settings and sink outlive the recorder.
  TRecorder(TRecordingSettings& settings, IRecorderSink& sink);
  TRecorder(const TRecorder&) = delete;
  TRecorder& operator=(const TRecorder&) = delete;

  TRecordingState& State() { return state_; }
  const TRecordingState& State() const { return state_; }

  // At every start of the stream: an open part is closed (the recording goes
  // on in the next one), a wanted recording's name is checked, and an AVI
  // recording creates its file.
  void InitialiseDownloadFile(std::string_view remoteAddress);
  // The commands "filename" and "directory": a new recording.
  void BeginRecording(std::string_view remoteAddress);
  // The path of the next part (a generated name from remoteAddress when the
  // name asks for one); a file that is not a recording is never replaced.
  void CheckDownloadFilename(std::string_view remoteAddress);
  // A raw kind's file, at the recording's first frame.
  void OpenDownloadFile();
  // The recording ends. A stream's end, rather than the user, turns a file of
  // one picture (frameCount 1) into a ".jpg".
  void CloseAllDownloadFiles(TConnectionEnd end, int32_t frameCount);
  // A fault: the part is closed without a word, the recording goes on in the
  // next part once the viewer has reconnected.
  void InterruptRecording(int32_t frameCount);
  // How the connection that has just closed ended; received: what the
  // stream sent after its last frame.
  TConnectionEnd HowConnectionEnded(std::span<const uint8_t> received);
  // "Saving to: PATH", or the note about the file being recorded.
  std::string RecordingStatusText() const;
  // Free space and the size limit (receivedBytes against MaxFileSize).
  bool CheckDiskSpace(int64_t receivedBytes);
  // frame: the frame's bytes, start-of-image through end-of-image marker;
  // caption: what an AVI keeps beside it when the frame had a comment.
  void RecordFrame(std::span<const uint8_t> frame, const std::string& caption, bool hasComment,
                   const TRecorderStream& stream);
  // The process's AVI writer has a file open for this recorder.
  bool AviOpenHere() const;
  // The control goes: the raw file is closed, the AVI file finished.
  void CloseForDestruction();
  // The directory whose file system the recording fills.
  std::string RecordingDirectory() const;

 private:
  struct TPartClosed {
    bool withFrames = false;  // a part that holds frames was closed (an empty AVI is removed)
    std::string failure;      // "cannot write PATH: REASON" when its last write failed
  };
  // A restart removes an AVI part that recorded nothing; the end of a recording keeps it.
  enum class TEmptyAvi { Invalid, Keep, Remove };
  TPartClosed CloseDownloadPart(TConnectionEnd end, TEmptyAvi empty, int32_t frameCount);
  bool JpegNameFree(const std::string& path) const;
  void MakeSingleJpeg();
  void SetRecordingNotice(const std::string& text);
  // The raw kind the open file's name asks for.
  TRawRecordingKind& RawKind();
  bool WriteRawPicture(std::span<const uint8_t> picture);
  void RecordAviFrame(const std::vector<std::span<const uint8_t>>& pictures, const std::string& text);
  void RecordRawFrame(const std::vector<std::span<const uint8_t>>& pictures, std::span<const uint8_t> frame,
                      const TRecorderStream& stream);
  void ContinuedAfterFault();

  TRecordingSettings& settings_;
  IRecorderSink& sink_;
  TRecordingState state_;
  TJpegSequenceKind jpegs_{state_};
  TMjpKind mjp_{state_};
  TAviKind avi_{this};
};

}  // namespace npk
