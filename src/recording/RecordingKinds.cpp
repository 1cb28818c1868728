/*
 * Puts pictures into a file in one of two ways. The raw kinds append to the recording state's
 * DownloadStream, which counts as open while that pointer is set; a subclass supplies just the
 * bytes in front of a picture. The AVI kind goes through the writer that Avi() returns, shared by
 * the process, and marks it with an owner so that controls can tell whose file is open. Create
 * must have succeeded before a raw Write or Close, which use the stream unchecked.
 */
#include "recording/RecordingKinds.h"

#include "platform/Clock.h"
#include "recording/ProcessAvi.h"
#include "recording/RecordForms.h"
#include "recording/avi.h"

namespace npk {

bool TRawRecordingKind::IsOpen() const {
  return state_.DownloadStream != nullptr;
}

std::string TRawRecordingKind::FilePath() const {
  return state_.DownloadPath;
}

bool TRawRecordingKind::Create(const TFilePlace& place, std::string& error) {
  int code = 0;
  state_.DownloadStream = OutputFileFactory()(place, code);
  if (state_.DownloadStream) return true;
  error = "cannot create " + place.path + ": " + CreationErrorText(code);
  return false;
}

bool TRawRecordingKind::Write(std::span<const uint8_t> picture, const std::string&, std::string& error) {
  TOutputFile& file = *state_.DownloadStream;
  std::array<uint8_t, 6> head{};
  const size_t headSize = RecordHeader(picture.size(), head);
  // Taken before the append, so that a half-written picture can be cut off again: in a file of
  // 5000 bytes, a failed append goes back to 5000.
  const int64_t complete = file.Length();
  if (!file.Append({TBytes(head.data(), headSize), picture})) {
    error = "cannot write " + state_.DownloadPath + ": " + file.ErrorText();
    file.Truncate(complete);  // only complete pictures stay
  } else if (file.Removed()) {
    error = state_.DownloadPath + " was removed while recording";
  } else if (!file.SyncIfDue(TickCountMs(), kRecordingSyncIntervalMs)) {
    error = "cannot write " + state_.DownloadPath + ": " + file.ErrorText();
  }
  // The result is read from error, so the caller must pass it in empty.
  return error.empty();
}

void TRawRecordingKind::Close(std::string& failure) {
  // The last sync can still fail (a full disk, a network file system):
  // then the last frames may not be on disk, and the user is told.
  if (!state_.DownloadStream->Close())
    failure = "cannot write " + state_.DownloadPath + ": " + state_.DownloadStream->ErrorText();
  state_.DownloadStream.reset();
}

size_t TMjpKind::RecordHeader(size_t size, std::array<uint8_t, 6>& head) const {
  return MjpRecordHeader(size, head);
}

bool TAviKind::IsOpen() const {
  return AviOpenFor(owner_);
}

std::string TAviKind::FilePath() const {
  return Avi().AviFileName;
}

bool TAviKind::InUseElsewhere() const {
  return Avi().AviOpen && Avi().Owner != owner_;
}

uint32_t TAviKind::Frames() const {
  return Avi().AviFrames;
}

bool TAviKind::Create(const TFilePlace& place, std::string& error) {
  TAviWriter& avi = Avi();
  avi.AviFileName = place.path;
  avi.AviFolder = place.folder;
  if (avi.AviCreateFile() && avi.AviWriteHeader()) {
    // Set once both the file and its header are written, so a failed Create leaves Owner as it
    // was.
    avi.Owner = owner_;
    return true;
  }
  error = avi.LastError();
  return false;
}

bool TAviKind::Write(std::span<const uint8_t> picture, const std::string& text, std::string& error) {
  TAviWriter& avi = Avi();
  avi.AviResize = AviFrameSize().AviWidth > 0 || AviFrameSize().AviHeight > 0;
  if (!IsOpen()) {
    error.clear();  // another control's file, or none: nothing to tell
    return false;
  }
  // The text follows its picture and is skipped when the picture failed.
  if (avi.AviWriteFrame(picture) && avi.AviWriteText(text)) return true;
  // Also when the writer had to close the file itself.
  error = avi.LastError();
  return false;
}

void TAviKind::Refresh() {
  Avi().AviRefresh();
}

void TAviKind::Close(std::string&) {
  Avi().AviClose();
  Avi().Owner = nullptr;
}

}  // namespace npk
