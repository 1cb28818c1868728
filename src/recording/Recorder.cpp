#include "recording/Recorder.h"

#include <filesystem>

#include "pipeline/FrameScanner.h"
#include "platform/Clock.h"
#include "platform/FormatSettings.h"
#include "platform/Paths.h"
#include "platform/TextConv.h"
#include "recording/ProcessAvi.h"
#include "recording/RecordForms.h"
#include "recording/RecordingFolder.h"
#include "recording/RecordingGuards.h"
#include "recording/RecordingReader.h"
#include "recording/avi.h"

namespace npk {

namespace {

// Whether another complete frame follows this one in the received bytes
// (frame lies in them, as the frame loop passes it).
bool AnotherFrameFollows(std::span<const uint8_t> received, std::span<const uint8_t> frame) {
  if (frame.empty() || frame.data() < received.data() ||
      frame.data() + frame.size() > received.data() + received.size())
    return false;
  const auto end = static_cast<size_t>(frame.data() + frame.size() - 1 - received.data());
  return FindFrame(received, end).has_value();
}

bool HasExtension(const std::string& path, std::string_view extension) {
  return LowerCase(FileExtension(path)) == extension;
}

}  // namespace

TRecorder::TRecorder(TRecordingSettings& settings, IRecorderSink& sink) : settings_(settings), sink_(sink) {}

bool TRecorder::AviOpenHere() const {
  return avi_.IsOpen();
}

void TRecorder::InitialiseDownloadFile(std::string_view remoteAddress) {
  TRecordingState& s = state_;
  const bool wanted = s.Downloading;
  if (AviOpenHere() || s.DownloadStream || s.DownloadFileOpen) {
    // A restart closes the part; the recording goes on in the next one. A
    // part that recorded nothing leaves nothing behind.
    const std::string path = s.DownloadPath;
    const TPartClosed closed = CloseDownloadPart(TConnectionEnd::ByUser, TEmptyAvi::Remove, 0);
    if (closed.withFrames && wanted && !path.empty()) sink_.RecorderMessage("Downloaded file " + path);
    if (!closed.failure.empty())
      sink_.RecorderFailure("InitialiseDownloadFile", closed.failure,
                            "Download terminated: " + closed.failure);
  }
  s.Downloading = wanted;
  if (!s.Downloading || AviOpenHere() || s.DownloadStream) return;
  s.DownloadKind = DownloadKindOf(settings_.DownloadFilename);
  // Said at once, before any frame: the name is not used at all.
  const TPlacement placed =
      WantsGeneratedName(settings_.DownloadFilename)
          ? PlaceGeneratedRecording(settings_.RecordingFolder, settings_.DownloadDirectory, s.DownloadKind,
                                    kJpegRecordingExtensions)
          : PlaceRecording(settings_.RecordingFolder, settings_.DownloadDirectory, settings_.DownloadFilename,
                           kJpegRecordingExtensions);
  if (!placed.refusal.empty()) {
    s.Downloading = false;
    sink_.RecorderMessage("Download terminated: " + placed.refusal);
    return;
  }
  if (s.DownloadKind != "avi") return;  // the other kinds create their file at the first frame
  if (avi_.InUseElsewhere()) {
    // One AVI file per process: another control of this process records one.
    s.Downloading = false;
    sink_.RecorderMessage("Download terminated: another viewer in this program is recording an AVI file");
    return;
  }
  CheckDownloadFilename(remoteAddress);
  if (!s.Downloading) return;
  std::string error;
  s.Downloading = avi_.Create({settings_.RecordingFolder, s.DownloadPath}, error);
  if (s.Downloading)
    s.RecordedPaths.insert(s.DownloadPath);
  else
    sink_.RecorderMessage("Download terminated: " + error);
}

void TRecorder::BeginRecording(std::string_view remoteAddress) {
  state_.RecordingInterrupted = false;
  state_.Downloading = true;
  InitialiseDownloadFile(remoteAddress);
}

void TRecorder::CheckDownloadFilename(std::string_view remoteAddress) {
  TRecordingState& s = state_;
  if (s.DownloadFileOpen || AviOpenHere() || s.DownloadStream) return;
  if (WantsGeneratedName(settings_.DownloadFilename))
    settings_.DownloadFilename =
        GeneratedFileName(std::string(remoteAddress), settings_.FileNameLimit, LocalNow(), s.DownloadKind);
  const TPlacement placed = PlaceRecording(settings_.RecordingFolder, settings_.DownloadDirectory,
                                           settings_.DownloadFilename, kJpegRecordingExtensions);
  if (!placed.refusal.empty()) {
    s.Downloading = false;
    sink_.RecorderMessage("Download terminated: " + placed.refusal);
    return;
  }
  // A restart (another camera, a reconnection) never deletes what this
  // control recorded before, which the status bar called "Downloaded", nor
  // any other file, whatever it holds: the recording takes the next part's
  // name instead.
  const std::string chosen = placed.place.Path();
  const TPartChoice choice =
      ChooseRecordingPart(chosen, chosen == s.DownloadPartBase ? s.DownloadPartNumber : 1, s.RecordedPaths);
  if (!choice.found) {
    s.Downloading = false;
    sink_.RecorderMessage("Download terminated: no free name for " + chosen);
    return;
  }
  s.DownloadPath = choice.path;
  s.DownloadPartBase = chosen;
  s.DownloadPartNumber = choice.part;
  s.DownloadDrive = DriveLetterToNumber(s.DownloadPath.empty() ? '\0' : s.DownloadPath[0]);
  if (!choice.kept.empty())
    SetRecordingNotice("Recording to " + s.DownloadPath + ": " + choice.kept + " exists and is kept");
}

void TRecorder::OpenDownloadFile() {
  TRecordingState& s = state_;
  if (s.DownloadStream || AviOpenHere()) return;
  std::string error;
  if (!RawKind().Create({settings_.RecordingFolder, s.DownloadPath}, error)) {
    // Said at once: a recording that silently records nothing is worse.
    s.Downloading = false;
    sink_.RecorderMessage("Download terminated: " + error);
    return;
  }
  s.DownloadFileOpen = true;
  s.DownloadPictures = 0;
  s.DownloadFirstPicture.clear();
  s.RecordedPaths.insert(s.DownloadPath);
}

bool TRecorder::JpegNameFree(const std::string& path) const {
  return !state_.RecordedPaths.contains(path) && !NameTaken(path);
}

void TRecorder::MakeSingleJpeg() {
  // The connection ended after one picture: a file of one picture is an
  // ordinary JPEG, named so. Made beside the recording before the recording
  // goes, so that the picture is on disk at every moment.
  TRecordingState& s = state_;
  const std::string target = ChangeFileExtension(s.DownloadPath, ".jpg");
  if (HasExtension(s.DownloadPath, ".jpg") || !JpegNameFree(target)) return;
  int error = 0;
  std::unique_ptr<TOutputFile> out = OutputFileFactory()({settings_.RecordingFolder, target}, error);
  if (!out) return;  // the recording stays as it is
  std::error_code ec;
  if (!out->Append({TBytes(s.DownloadFirstPicture)}) || !out->Close()) {
    out->Close();
    std::filesystem::remove(target, ec);
    return;
  }
  std::filesystem::remove(s.DownloadPath, ec);
  s.RecordedPaths.insert(target);
  s.DownloadPath = target;
}

TRecorder::TPartClosed TRecorder::CloseDownloadPart(TConnectionEnd end, TEmptyAvi empty, int32_t frameCount) {
  TRecordingState& s = state_;
  TPartClosed closed;
  if (avi_.IsOpen()) {
    const std::string path = avi_.FilePath();
    avi_.Close(closed.failure);
    closed.withFrames = avi_.Frames() > 0;
    if (!closed.withFrames && empty == TEmptyAvi::Remove) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
      s.RecordedPaths.erase(path);  // free for the next part
    }
  }
  if (s.DownloadStream) {
    if (end != TConnectionEnd::ByUser && s.DownloadPictures == 1 && frameCount == 1) MakeSingleJpeg();
    closed.withFrames = closed.withFrames || s.DownloadPictures > 0;
    RawKind().Close(closed.failure);
  }
  AviFrameSize() = {};
  s.DownloadFileOpen = false;
  s.DownloadPictures = 0;
  s.DownloadFirstPicture.clear();
  return closed;
}

void TRecorder::CloseAllDownloadFiles(TConnectionEnd end, int32_t frameCount) {
  TRecordingState& s = state_;
  try {
    const bool open = AviOpenHere() || s.DownloadStream;
    TPartClosed closed;
    if (open) closed = CloseDownloadPart(end, TEmptyAvi::Keep, frameCount);
    if (s.Downloading && !s.DownloadPath.empty()) sink_.RecorderMessage("Downloaded file " + s.DownloadPath);
    if (open) {
      s.Downloading = false;
      s.RecordingInterrupted = false;
      s.RecordingNotice.clear();
      s.RecordingNoticePath.clear();
      if (!closed.failure.empty())
        sink_.RecorderFailure("CloseAllDownloadFiles", closed.failure,
                              "Download terminated: " + closed.failure);
    }
  } catch (const std::exception& e) {
    // Closing never fails the caller.
    sink_.RecorderFailure("CloseAllDownloadFiles", e.what(), "");
  }
}

void TRecorder::InterruptRecording(int32_t frameCount) {
  TRecordingState& s = state_;
  try {
    if (!AviOpenHere() && !s.DownloadStream) return;
    const TPartClosed closed = CloseDownloadPart(TConnectionEnd::Fault, TEmptyAvi::Remove, frameCount);
    if (closed.withFrames) s.RecordingInterrupted = true;
    if (!closed.failure.empty()) {
      s.Downloading = false;
      sink_.RecorderFailure("InterruptRecording", closed.failure, "Download terminated: " + closed.failure);
    }
  } catch (const std::exception& e) {
    sink_.RecorderFailure("InterruptRecording", e.what(), "");
  }
}

TConnectionEnd TRecorder::HowConnectionEnded(std::span<const uint8_t> received) {
  if (state_.StopRequested) {
    state_.StopRequested = false;
    return TConnectionEnd::ByUser;
  }
  return EndsWithClosingBoundary(received) ? TConnectionEnd::StreamEnded : TConnectionEnd::Fault;
}

void TRecorder::SetRecordingNotice(const std::string& text) {
  state_.RecordingNotice = text;
  state_.RecordingNoticePath = state_.DownloadPath;
  sink_.RecorderMessage(text);
}

std::string TRecorder::RecordingStatusText() const {
  if (!state_.RecordingNotice.empty() && state_.RecordingNoticePath == state_.DownloadPath)
    return state_.RecordingNotice;
  return "Saving to: " + state_.DownloadPath;
}

std::string TRecorder::RecordingDirectory() const {
  // There are no drives here: the free space is that of the recording's own
  // folder (another file system may be mounted beneath the recording folder),
  // or of the nearest folder above it while it is still to be made.
  std::filesystem::path directory = state_.DownloadPath.empty()
                                        ? std::filesystem::path(settings_.RecordingFolder)
                                        : std::filesystem::path(state_.DownloadPath).parent_path();
  while (!directory.empty() && directory != directory.root_path() && !DirectoryExists(directory.string()))
    directory = directory.parent_path();
  return directory.empty() ? std::string(".") : directory.string();
}

bool TRecorder::CheckDiskSpace(int64_t receivedBytes) {
  const auto ended = RecordingGuardMessage(RecordingDirectory(), settings_.MinDiskSpace,
                                           static_cast<double>(receivedBytes), settings_.MaxFileSize);
  if (ended) sink_.RecorderMessage(*ended);
  return !ended;
}

TRawRecordingKind& TRecorder::RawKind() {
  // By the file's own name: a name without ".mjp" (a ".jpg", one without an
  // extension) holds the pictures back to back.
  if (HasExtension(state_.DownloadPath, ".mjp")) return mjp_;
  return jpegs_;
}

bool TRecorder::WriteRawPicture(std::span<const uint8_t> picture) {
  TRecordingState& s = state_;
  std::string error;
  if (!RawKind().Write(picture, {}, error)) {
    CloseAllDownloadFiles(TConnectionEnd::ByUser, 0);
    sink_.RecorderMessage("Download terminated: " + error);
    return false;
  }
  // Kept only while it may become a .jpg of its own: a second picture lets it go.
  if (++s.DownloadPictures == 1)
    s.DownloadFirstPicture.assign(picture.begin(), picture.end());
  else if (s.DownloadPictures == 2)
    std::vector<uint8_t>().swap(s.DownloadFirstPicture);
  return true;
}

void TRecorder::ContinuedAfterFault() {
  // The first part of a recording after a fault says that it goes on.
  if (!state_.RecordingInterrupted) return;
  state_.RecordingInterrupted = false;
  SetRecordingNotice("Recording continues in " + state_.DownloadPath);
}

void TRecorder::RecordFrame(std::span<const uint8_t> frame, const std::string& caption, bool hasComment,
                            const TRecorderStream& stream) {
  // Not Running: the frames still in the buffer after the server has closed
  // were received on the open connection and are shown, so they are recorded.
  TRecordingState& s = state_;
  if (!s.Downloading) return;
  const bool ok = CheckDiskSpace(stream.ReceivedBytes);
  s.Downloading = ok;
  if (ok) CheckDownloadFilename(stream.RemoteAddress);
  // Each picture of the frame is a frame of the file, as the reader reads it;
  // the bytes a stream put between them (when the cut took greyscale
  // pictures along) are not recorded.
  const std::vector<std::span<const uint8_t>> pictures = PicturesOf(frame);
  if (s.DownloadKind == "avi")
    RecordAviFrame(pictures, hasComment ? caption : std::string());
  else
    RecordRawFrame(pictures, frame, stream);
}

void TRecorder::RecordAviFrame(const std::vector<std::span<const uint8_t>>& pictures,
                               const std::string& text) {
  // The frame at which a guard failed is still written. A frame without a
  // comment gets the writer's caption, made from the last comment.
  TRecordingState& s = state_;
  for (size_t k = 0; k < pictures.size(); ++k) {
    const std::string part = avi_.FilePath();
    std::string error;
    if (!avi_.Write(pictures[k], k == 0 ? text : std::string(), error)) {
      CloseAllDownloadFiles(TConnectionEnd::ByUser, 0);
      s.Downloading = false;  // also when the writer had to close the file itself
      if (!error.empty()) sink_.RecorderMessage("Download terminated: " + error);
      return;
    }
    if (avi_.FilePath() != part) {
      s.DownloadPath = avi_.FilePath();
      s.RecordedPaths.insert(s.DownloadPath);
      SetRecordingNotice("Recording continues in " + s.DownloadPath);
    }
    ContinuedAfterFault();
  }
  // A guard ended the recording; the file stays open until the next
  // close, so make it readable as it stands.
  if (!s.Downloading) avi_.Refresh();
}

void TRecorder::RecordRawFrame(const std::vector<std::span<const uint8_t>>& pictures,
                               std::span<const uint8_t> frame, const TRecorderStream& stream) {
  // One picture and a close: a .jpg. The close is seen before the frames
  // still in the buffer are cut, so those frames mean a stream. (A close seen
  // after the picture was written makes the .jpg when the part is closed.)
  TRecordingState& s = state_;
  if (s.Downloading && !s.DownloadStream && stream.Closed && stream.FrameCount == 1 && pictures.size() == 1 &&
      !AnotherFrameFollows(stream.Received, frame)) {
    const std::string jpg = ChangeFileExtension(s.DownloadPath, ".jpg");
    if (!HasExtension(s.DownloadPath, ".jpg") && JpegNameFree(jpg)) {
      s.RecordedPaths.insert(s.DownloadPath);  // the part's number stays taken
      s.DownloadPath = jpg;
    }
  }
  if (s.Downloading) OpenDownloadFile();
  if (s.DownloadFileOpen && s.Downloading) {
    for (const auto& picture : pictures)
      if (!WriteRawPicture(picture)) return;
    ContinuedAfterFault();
  }
  if (!s.Downloading && s.DownloadFileOpen) CloseAllDownloadFiles(TConnectionEnd::ByUser, 0);
}

void TRecorder::CloseForDestruction() {
  TRecordingState& s = state_;
  if (s.DownloadFileOpen) {
    if (s.DownloadStream) s.DownloadStream->Close();
    s.DownloadStream.reset();
    s.DownloadFileOpen = false;
  }
  // A complete AVI file, index and header, also when the page goes away.
  std::string unused;  // the writer says nothing of its close
  if (AviOpenHere()) avi_.Close(unused);
}

}  // namespace npk
