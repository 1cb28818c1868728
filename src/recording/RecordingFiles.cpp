// The control's recording: which file a recording goes to, the two guards,
// and the per-frame step for the three kinds (JPEG frames back to back,
// length-prefixed Motion-JPEG, AVI). A failed write ends the recording with
// a message; it never stops the pictures.
#include <cctype>
#include <cstring>
#include <filesystem>

#include "control/NPKaltoImpl.h"
#include "display/StatusText.h"
#include "pipeline/FrameScanner.h"
#include "platform/Clock.h"
#include "platform/FormatSettings.h"
#include "recording/DiskSpaceKludge.h"
#include "recording/RecordForms.h"
#include "recording/RecordingFile.h"
#include "recording/RecordingReader.h"
#include "recording/avi.h"

namespace npk {

TAviWriter& Avi() {
  static TAviWriter writer(Shared().AviWidth, Shared().AviHeight);
  return writer;
}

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

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool TNPKaltoPlugin::AviOpenHere() const {
  return Avi().AviOpen && Avi().Owner == this;
}

void TNPKaltoPlugin::InitialiseDownloadFile() {
  const bool wanted = Downloading;
  if (AviOpenHere() || DownloadStream || DownloadFileOpen) {
    // A restart closes the part; the recording goes on in the next one. A
    // part that recorded nothing leaves nothing behind.
    const std::string path = DownloadPath;
    const TPartClosed closed = CloseDownloadPart(TConnectionEnd::ByUser, TEmptyAvi::Remove);
    if (closed.withFrames && wanted && !path.empty()) StatMsg("Downloaded file " + path);
    if (!closed.failure.empty())
      ReportFailure("InitialiseDownloadFile", closed.failure, "Download terminated: " + closed.failure);
  }
  Downloading = wanted;
  if (!Downloading || AviOpenHere() || DownloadStream) return;
  DownloadKind = DownloadKindOf(DownloadFilename);
  // Said at once, before any frame: the name is not used at all.
  if (const auto why = FileNameRefusal(DownloadFilename)) {
    Downloading = false;
    StatMsg("Download terminated: " + *why);
    return;
  }
  if (DownloadKind != "avi") return;  // the other kinds create their file at the first frame
  TAviWriter& avi = Avi();
  if (avi.AviOpen) {
    // One AVI file per process: another control of this process records one.
    Downloading = false;
    StatMsg("Download terminated: another viewer in this program is recording an AVI file");
    return;
  }
  CheckDownloadFilename();
  if (!Downloading) return;
  avi.AviFileName = DownloadPath;
  Downloading = avi.AviCreateFile();
  if (Downloading) Downloading = avi.AviWriteHeader();
  if (Downloading) {
    avi.Owner = this;
    RecordedPaths.insert(DownloadPath);
  } else
    StatMsg("Download terminated: " + avi.LastError());
}

void TNPKaltoPlugin::BeginRecording() {
  RecordingInterrupted = false;
  Downloading = true;
  InitialiseDownloadFile();
}

void TNPKaltoPlugin::CheckDownloadFilename() {
  if (DownloadFileOpen || AviOpenHere() || DownloadStream) return;
  if (WantsGeneratedName(DownloadFilename))
    DownloadFilename = GeneratedFileName(Livesocket->Addr, FileNameLimit, LocalNow(), DownloadKind);
  if (const auto why = FileNameRefusal(DownloadFilename)) {
    Downloading = false;
    StatMsg("Download terminated: " + *why);
    return;
  }
  std::string kept;  // the first file in the way that is not a recording
  if (!DownloadFilename.empty()) {
    // A restart (another camera, a reconnection) never deletes what this
    // control recorded before, which the status bar called "Downloaded", nor
    // a file that is not a recording at all: the recording takes the next
    // part's name instead.
    const std::string chosen = RecordingPath(DownloadDirectory, DownloadFilename);
    int part = chosen == DownloadPartBase ? DownloadPartNumber : 1;
    int skipped = 0;
    for (;; ++part) {
      DownloadPath = part == 1 ? chosen : SplitPartName(chosen, part);
      if (RecordedPaths.contains(DownloadPath)) continue;
      if (WhatPathHolds(DownloadPath) != TPathHolds::OtherFile) break;
      if (kept.empty()) kept = DownloadPath;
      if (++skipped > kMaxPartSkips) {
        Downloading = false;
        StatMsg("Download terminated: no free name for " + chosen);
        return;
      }
    }
    DownloadPartBase = chosen;
    DownloadPartNumber = part;
  }
  DownloadDrive = DriveLetterToNumber(DownloadPath.empty() ? '\0' : DownloadPath[0]);
  // Only a recording of an earlier run can be here: it is replaced.
  RemoveExistingFile(DownloadPath);
  if (!kept.empty())
    SetRecordingNotice("Recording to " + DownloadPath + ": " + kept + " is not a recording and is kept");
}

void TNPKaltoPlugin::OpenDownloadFile() {
  if (DownloadStream || AviOpenHere()) return;
  int error = 0;
  DownloadStream = OutputFileFactory()(DownloadPath, error);
  if (!DownloadStream) {
    // Said at once: a recording that silently records nothing is worse.
    Downloading = false;
    StatMsg("Download terminated: cannot create " + DownloadPath + ": " + std::strerror(error));
    return;
  }
  DownloadFileOpen = true;
  DownloadPictures = 0;
  DownloadFirstPicture.clear();
  RecordedPaths.insert(DownloadPath);
}

bool TNPKaltoPlugin::JpegNameFree(const std::string& path) const {
  return !RecordedPaths.contains(path) && WhatPathHolds(path) != TPathHolds::OtherFile;
}

void TNPKaltoPlugin::MakeSingleJpeg() {
  // The connection ended after one picture: a file of one picture is an
  // ordinary JPEG, named so. Made beside the recording before the recording
  // goes, so that the picture is on disk at every moment.
  const std::string target = ChangeFileExtension(DownloadPath, ".jpg");
  if (Lower(FileExtension(DownloadPath)) == ".jpg" || !JpegNameFree(target)) return;
  RemoveExistingFile(target);
  int error = 0;
  std::unique_ptr<TOutputFile> out = OutputFileFactory()(target, error);
  if (!out) return;  // the recording stays as it is
  std::error_code ec;
  if (!out->Append({TBytes(DownloadFirstPicture)}) || !out->Close()) {
    out->Close();
    std::filesystem::remove(target, ec);
    return;
  }
  std::filesystem::remove(DownloadPath, ec);
  RecordedPaths.insert(target);
  DownloadPath = target;
}

TNPKaltoPlugin::TPartClosed TNPKaltoPlugin::CloseDownloadPart(TConnectionEnd end, TEmptyAvi empty) {
  TPartClosed closed;
  if (AviOpenHere()) {
    TAviWriter& avi = Avi();
    const std::string path = avi.AviFileName;
    avi.AviClose();
    avi.Owner = nullptr;
    closed.withFrames = avi.AviFrames > 0;
    if (!closed.withFrames && empty == TEmptyAvi::Remove) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
      RecordedPaths.erase(path);  // free for the next part
    }
  }
  if (DownloadStream) {
    if (end != TConnectionEnd::ByUser && DownloadPictures == 1 && FramePath.FrameCount == 1) MakeSingleJpeg();
    closed.withFrames = closed.withFrames || DownloadPictures > 0;
    // The last sync can still fail (a full disk, a network file system):
    // then the last frames may not be on disk, and the user is told.
    if (!DownloadStream->Close())
      closed.failure = "cannot write " + DownloadPath + ": " + DownloadStream->ErrorText();
    DownloadStream.reset();
  }
  Shared().AviWidth = 0;
  Shared().AviHeight = 0;
  DownloadFileOpen = false;
  DownloadPictures = 0;
  DownloadFirstPicture.clear();
  return closed;
}

void TNPKaltoPlugin::CloseAllDownloadFiles(TConnectionEnd end) {
  try {
    const bool open = AviOpenHere() || DownloadStream;
    TPartClosed closed;
    if (open) closed = CloseDownloadPart(end, TEmptyAvi::Keep);
    if (Downloading && !DownloadPath.empty()) StatMsg("Downloaded file " + DownloadPath);
    if (open) {
      Downloading = false;
      RecordingInterrupted = false;
      RecordingNotice.clear();
      RecordingNoticePath.clear();
      if (!closed.failure.empty())
        ReportFailure("CloseAllDownloadFiles", closed.failure, "Download terminated: " + closed.failure);
    }
  } catch (const std::exception& e) {
    // Closing never fails the caller.
    ReportFailure("CloseAllDownloadFiles", e.what(), "");
  }
}

void TNPKaltoPlugin::InterruptRecording() {
  // A fault: the part is closed without a word, the recording goes on in the
  // next part once the viewer has reconnected.
  try {
    if (!AviOpenHere() && !DownloadStream) return;
    const TPartClosed closed = CloseDownloadPart(TConnectionEnd::Fault, TEmptyAvi::Remove);
    if (closed.withFrames) RecordingInterrupted = true;
    if (!closed.failure.empty()) {
      Downloading = false;
      ReportFailure("InterruptRecording", closed.failure, "Download terminated: " + closed.failure);
    }
  } catch (const std::exception& e) {
    ReportFailure("InterruptRecording", e.what(), "");
  }
}

TConnectionEnd TNPKaltoPlugin::HowConnectionEnded() {
  if (StopRequested) {
    StopRequested = false;
    return TConnectionEnd::ByUser;
  }
  // What the stream sent after its last frame is still in the buffer.
  const std::span<const uint8_t> tail(RecvBuffer.get(), static_cast<size_t>(std::max(BufLen, 0)));
  return EndsWithClosingBoundary(tail) ? TConnectionEnd::StreamEnded : TConnectionEnd::Fault;
}

void TNPKaltoPlugin::SetRecordingNotice(const std::string& text) {
  RecordingNotice = text;
  RecordingNoticePath = DownloadPath;
  StatMsg(text);
}

std::string TNPKaltoPlugin::RecordingStatusText() const {
  if (!RecordingNotice.empty() && RecordingNoticePath == DownloadPath) return RecordingNotice;
  return "Saving to: " + DownloadPath;
}

bool TNPKaltoPlugin::CheckDiskSpace() {
  if (DiskFree(DownloadDrive) < MinDiskSpace) {
    StatMsg("Download terminated: not enough disk space (must be " + NumberOfBytes(MinDiskSpace) + ")");
    return false;
  }
  if (MaxFileSize > 0 && static_cast<double>(RecvCount) > MaxFileSize) {
    StatMsg("Download terminated: file size has reached limit of " + NumberOfBytes(MaxFileSize));
    return false;
  }
  return true;
}

int32_t TNPKaltoPlugin::DriveLetterToNumber(char letter) {
  return npk::DriveLetterToNumber(letter);
}

double TNPKaltoPlugin::DiskFree(int32_t) {
  // There are no drives here: the free space is that of the recording's directory.
  std::string directory = DownloadDirectory;
  if (!DownloadPath.empty()) directory = std::filesystem::path(DownloadPath).parent_path().string();
  if (directory.empty()) directory = ".";
  return npk::DiskFree(directory);
}

bool TNPKaltoPlugin::WriteRawPicture(std::span<const uint8_t> picture) {
  std::array<uint8_t, 6> head{};
  const size_t headSize =
      Lower(FileExtension(DownloadPath)) == ".mjp" ? MjpRecordHeader(picture.size(), head) : 0;
  const int64_t complete = DownloadStream->Length();
  std::string error;
  if (!DownloadStream->Append({TBytes(head.data(), headSize), picture})) {
    error = "cannot write " + DownloadPath + ": " + DownloadStream->ErrorText();
    DownloadStream->Truncate(complete);  // only complete pictures stay
  } else if (DownloadStream->Removed()) {
    error = DownloadPath + " was removed while recording";
  } else if (!DownloadStream->SyncIfDue(TickCountMs(), kRecordingSyncIntervalMs)) {
    error = "cannot write " + DownloadPath + ": " + DownloadStream->ErrorText();
  }
  if (!error.empty()) {
    CloseAllDownloadFiles();
    StatMsg("Download terminated: " + error);
    return false;
  }
  if (++DownloadPictures == 1)
    DownloadFirstPicture.assign(picture.begin(), picture.end());
  else
    DownloadFirstPicture.clear();
  return true;
}

void TNPKaltoPlugin::RecordFrame(std::span<const uint8_t> frame, const std::string& caption) {
  // Not Running: the frames still in the buffer after the server has closed
  // were received on the open connection and are shown, so they are recorded.
  if (!Downloading || BwTest) return;
  const bool ok = CheckDiskSpace();
  Downloading = ok;
  if (ok) CheckDownloadFilename();
  // Each picture of the frame is a frame of the file, as the reader reads it;
  // the bytes a stream put between them (when the cut took greyscale
  // pictures along) are not recorded.
  const std::vector<std::span<const uint8_t>> pictures = PicturesOf(frame);
  // The first part of a recording after a fault says that it goes on.
  const auto continued = [this] {
    if (!RecordingInterrupted) return;
    RecordingInterrupted = false;
    SetRecordingNotice("Recording continues in " + DownloadPath);
  };

  if (DownloadKind == "avi") {
    // The frame at which a guard failed is still written. A frame without a
    // comment gets the writer's caption, made from the last comment.
    TAviWriter& avi = Avi();
    const bool mine = AviOpenHere();
    for (size_t k = 0; k < pictures.size(); ++k) {
      avi.AviResize = Shared().AviWidth > 0 || Shared().AviHeight > 0;
      const std::string part = avi.AviFileName;
      const std::string text = k == 0 && !FramePath.CommentText.empty() ? caption : std::string();
      if (!mine || !avi.AviWriteFrame(pictures[k]) || !avi.AviWriteText(text)) {
        const std::string error = mine ? avi.LastError() : std::string();
        CloseAllDownloadFiles();
        Downloading = false;  // also when the writer had to close the file itself
        if (!error.empty()) StatMsg("Download terminated: " + error);
        return;
      }
      if (avi.AviFileName != part) {
        DownloadPath = avi.AviFileName;
        RecordedPaths.insert(DownloadPath);
        SetRecordingNotice("Recording continues in " + DownloadPath);
      }
      continued();
    }
    // A guard ended the recording; the file stays open until the next
    // close, so make it readable as it stands.
    if (!Downloading) avi.AviRefresh();
    return;
  }

  // One picture and a close: a .jpg. The close is seen before the frames
  // still in the buffer are cut, so those frames mean a stream. (A close seen
  // after the picture was written makes the .jpg when the part is closed.)
  if (Downloading && !DownloadStream && Livesocket->State() == wsClosed && FramePath.FrameCount == 1 &&
      pictures.size() == 1 &&
      !AnotherFrameFollows(
          std::span<const uint8_t>(RecvBuffer.get(), static_cast<size_t>(std::max(BufLen, 0))), frame)) {
    const std::string jpg = ChangeFileExtension(DownloadPath, ".jpg");
    if (Lower(FileExtension(DownloadPath)) != ".jpg" && JpegNameFree(jpg)) {
      RecordedPaths.insert(DownloadPath);  // the part's number stays taken
      DownloadPath = jpg;
      RemoveExistingFile(jpg);
    }
  }
  if (Downloading) OpenDownloadFile();
  if (DownloadFileOpen && Downloading) {
    for (const auto& picture : pictures)
      if (!WriteRawPicture(picture)) return;
    continued();
  }
  if (!Downloading && DownloadFileOpen) CloseAllDownloadFiles();
}

}  // namespace npk
