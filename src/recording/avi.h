// The Motion-JPEG AVI writer: a fixed 2048-byte header area, a video chunk
// and a text chunk per frame, the index kept in memory and written at the
// end, and the header fields that depend on the whole recording filled in at
// close. The rate comes from the date and time in the frames' comments.
//
// Beyond the plain layout the writer keeps every file readable: it refreshes
// the close fields at least once a second while recording (a file cut by a
// crash then reads up to that refresh), checks every write and, on a failure,
// cuts the file back to its last complete frame before closing it, and
// continues in "name-2.avi", "name-3.avi", ... before a file would pass
// SplitLimit. At a clean close the file is exactly the plain layout.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recording/RecordingFile.h"

namespace npk {

class TJPEGFileCompressor;
class TJPEGFileDecompressor;

// What the marker walk finds between a frame's start-of-image marker and its
// start-of-scan marker.
struct TFrameMarkers {
  std::optional<std::string> comment;  // body of the last COM segment
  int32_t width = 0, height = 0;       // from the frame header; 0 when none
  bool hasSize = false;
};
// Walks the marker segments by their lengths; never reads past the frame's
// bytes, whatever the lengths say. Stops at SOS, at the end of the data or at
// anything that is not a marker.
TFrameMarkers ReadFrameMarkers(std::span<const uint8_t> frame);

// The value of `key` in a comment: after the first occurrence of the key
// (any case) and the one character that follows it, past blanks and ":",
// up to the next CR, LF or the end. Empty when the key does not occur.
std::string AviCommentValue(std::string_view comment, std::string_view key);

// The frame's time stamp in milliseconds on a continuous scale (since
// 1970-01-01): Date and Time, plus MSec when present. nullopt when Date or
// Time is missing or a value does not parse.
std::optional<int64_t> AviFrameStamp(std::string_view comment);

// Site-Id, Number, Name and the printed date and time of a comment: the text
// of a frame whose caption is empty.
std::string AviDefaultText(std::string_view comment);

// The layout's constants.
inline constexpr int64_t kAviHeaderSize = 2048;
inline constexpr int64_t kAviMoviBase = 2044;  // index offsets count from "movi"
inline constexpr int64_t kAviSplitLimit = int64_t{1} << 30;
// Part names tried past files that are not recordings before giving up.
inline constexpr int kMaxPartSkips = 1000;
inline constexpr uint32_t kAviFlagsHasIndex = 0x00000810;
inline constexpr uint32_t kAviFlagsNoIndex = 0x00000800;

// The 2048-byte header area with the template's values in the close fields.
std::vector<uint8_t> AviHeaderTemplate();

// The header's close fields for a file of `frames` frames of width x height
// whose time stamps span durationUs (0 when fewer than two distinct stamps).
struct TAviCloseFields {
  uint32_t riffSize = 0, moviSize = 0, frames = 0;
  int32_t width = 0, height = 0;
  double durationUs = 0;
  uint32_t flags = kAviFlagsHasIndex;
};
// Writes the fields into a header area; also the derived microseconds per
// frame, scale and rate (1 frame per second when frames or duration is 0;
// every value kept within its field).
void AviFillCloseFields(std::span<uint8_t> header, const TAviCloseFields& fields);

// The process has one writer (one AVI recording at a time); the control
// owns it and binds its size to the shared "aviwidth" and "aviheight".
class TAviWriter {
 public:
  TAviWriter(int32_t& width, int32_t& height);
  ~TAviWriter();  // finishes an open file
  TAviWriter(const TAviWriter&) = delete;
  TAviWriter& operator=(const TAviWriter&) = delete;

  bool AviCreateFile();
  bool AviWriteHeader();
  // frame: one JPEG image, start-of-image through end-of-image marker.
  bool AviWriteFrame(std::span<const uint8_t> frame);
  bool AviWriteText(const std::string& text);
  void AviClose();

  bool AviOpen = false;
  std::string AviFileName;
  // A recording's files are new files beneath the user's recording folder
  // (TFilePlace); an existing file is never replaced, a part steps over every
  // taken name. Empty: AviFileName as it stands.
  std::string AviFolder;
  // The command line named AviFileName itself (a tool's output): a file there
  // is replaced.
  bool ReplaceExisting = false;
  bool AviResize = false;
  int32_t& AviWidth;
  int32_t& AviHeight;
  int32_t AviSourceWidth = 0, AviSourceHeight = 0;
  std::string AviComment;                              // kept across frames and recordings
  std::optional<int64_t> AviFirstStamp, AviLastStamp;  // milliseconds
  double AviDuration = 0;                              // microseconds, at close
  uint32_t AviFrames = 0;                              // video chunks in the current file
  uint32_t AviMoviSize = 0;
  int32_t AviQuality = 75, AviSmoothing = 75;

  // A file is closed and the recording goes on in the next part before the
  // file (with its index) would pass this many bytes. Lowered by tests.
  int64_t SplitLimit = kAviSplitLimit;
  // Close fields are refreshed (and the data synced) when this much time
  // has passed since the last refresh, at the next frame.
  int64_t RefreshIntervalMs = 1000;
  // 1 for the first file of a recording, 2 for "name-2.avi", ...
  int AviPart = 1;
  // The control that opened the current file.
  const void* Owner = nullptr;

  // The last failure, e.g. "cannot write /rec/cam.avi: No space left on
  // device"; empty when none. Cleared by AviCreateFile.
  const std::string& LastError() const { return lastError_; }
  // Refreshes the close fields now (no-op when no file is open).
  bool AviRefresh();

 private:
  bool OpenFile(const std::string& path);
  bool WriteHeaderArea();
  bool Commit(const std::string* text);
  bool NextPart();
  void Finish(bool withPending);
  void ResetFigures();
  bool Fail(const std::string& what);
  TAviCloseFields Fields(int64_t fileLength, bool hasIndex) const;
  std::vector<uint8_t> Reencode(std::span<const uint8_t> frame, int width, int height);

  std::unique_ptr<TOutputFile> file_;
  std::vector<uint8_t> header_;
  std::vector<uint8_t> index_;
  // The frame of AviWriteFrame, written together with its text.
  std::vector<uint8_t> pendingData_;
  std::optional<int64_t> pendingStamp_;
  bool hasPending_ = false;
  int64_t goodEnd_ = 0;  // end of the last complete chunk
  int64_t lastRefreshMs_ = 0;
  bool failed_ = false;
  std::string baseName_;
  std::string lastError_;
  std::unique_ptr<TJPEGFileDecompressor> decoder_;
  std::unique_ptr<TJPEGFileCompressor> encoder_;
};

}  // namespace npk
