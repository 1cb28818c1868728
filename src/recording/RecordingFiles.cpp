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
  if (AviOpenHere() || DownloadStream || DownloadFileOpen) CloseAllDownloadFiles();
  Downloading = wanted;
  if (!Downloading || AviOpenHere() || DownloadStream) return;
  DownloadKind = DownloadKindOf(DownloadFilename);
  if (DownloadKind != "avi") return;  // the other kinds create their file at the first frame
  TAviWriter& avi = Avi();
  if (avi.AviOpen) {
    // One AVI file per process: another control of this process records one.
    Downloading = false;
    StatMsg("Download terminated: another viewer in this program is recording an AVI file");
    return;
  }
  CheckDownloadFilename();
  avi.AviFileName = DownloadPath;
  Downloading = avi.AviCreateFile();
  if (Downloading) Downloading = avi.AviWriteHeader();
  if (Downloading) {
    avi.Owner = this;
    RecordedPaths.insert(DownloadPath);
  } else
    StatMsg("Download terminated: " + avi.LastError());
}

void TNPKaltoPlugin::CheckDownloadFilename() {
  if (DownloadFileOpen || AviOpenHere() || DownloadStream) return;
  if (WantsGeneratedName(DownloadFilename))
    DownloadFilename = GeneratedFileName(Livesocket->Addr, FileNameLimit, LocalNow(), DownloadKind);
  if (!DownloadFilename.empty()) {
    // A restart (another camera, a reconnection) never deletes what this
    // control recorded before, which the status bar called "Downloaded": the
    // new recording takes the next part's name instead.
    const std::string chosen = RecordingPath(DownloadDirectory, DownloadFilename);
    DownloadPath = chosen;
    for (int part = 2; RecordedPaths.contains(DownloadPath); ++part)
      DownloadPath = SplitPartName(chosen, part);
  }
  DownloadDrive = DriveLetterToNumber(DownloadPath.empty() ? '\0' : DownloadPath[0]);
  RemoveExistingFile(DownloadPath);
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
  RecordedPaths.insert(DownloadPath);
}

void TNPKaltoPlugin::CloseAllDownloadFiles() {
  try {
    if (Downloading && !DownloadPath.empty()) StatMsg("Downloaded file " + DownloadPath);
    if (AviOpenHere() || DownloadStream) {
      if (AviOpenHere()) {
        Avi().AviClose();
        Avi().Owner = nullptr;
      }
      Shared().AviWidth = 0;
      Shared().AviHeight = 0;
      Downloading = false;
      DownloadFileOpen = false;
      // The last sync can still fail (a full disk, a network file system):
      // then the last frames may not be on disk, and the user is told.
      if (DownloadStream && !DownloadStream->Close()) {
        const std::string why = "cannot write " + DownloadPath + ": " + DownloadStream->ErrorText();
        ReportFailure("CloseAllDownloadFiles", why, "Download terminated: " + why);
      }
      DownloadStream.reset();
    }
  } catch (const std::exception& e) {
    // Closing never fails the caller.
    ReportFailure("CloseAllDownloadFiles", e.what(), "");
  }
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

void TNPKaltoPlugin::RecordFrame(std::span<const uint8_t> frame, const std::string& caption) {
  // Not Running: the frames still in the buffer after the server has closed
  // were received on the open connection and are shown, so they are recorded.
  if (!Downloading || BwTest) return;
  const bool ok = CheckDiskSpace();
  Downloading = ok;
  if (ok) CheckDownloadFilename();

  if (DownloadKind == "avi") {
    // The frame at which a guard failed is still written.
    TAviWriter& avi = Avi();
    avi.AviResize = Shared().AviWidth > 0 || Shared().AviHeight > 0;
    const std::string part = avi.AviFileName;
    const bool mine = AviOpenHere();
    if (!mine || !avi.AviWriteFrame(frame) || !avi.AviWriteText(caption)) {
      const std::string error = mine ? avi.LastError() : std::string();
      CloseAllDownloadFiles();
      Downloading = false;  // also when the writer had to close the file itself
      if (!error.empty()) StatMsg("Download terminated: " + error);
      return;
    }
    if (avi.AviFileName != part) {
      DownloadPath = avi.AviFileName;
      RecordedPaths.insert(DownloadPath);
      StatMsg("Recording continues in " + DownloadPath);
    }
    // A guard ended the recording; the file stays open until the next
    // close, so make it readable as it stands.
    if (!Downloading) avi.AviRefresh();
    return;
  }

  // One picture and a close: a .jpg. The close is seen before the frames
  // still in the buffer are cut, so those frames mean a stream.
  if (Livesocket->State() == wsClosed && FrameCount == 1 &&
      !AnotherFrameFollows(
          std::span<const uint8_t>(RecvBuffer.get(), static_cast<size_t>(std::max(BufLen, 0))), frame))
    DownloadPath = ChangeFileExtension(DownloadPath, ".jpg");
  if (Downloading) OpenDownloadFile();
  if (DownloadFileOpen && Downloading) {
    std::array<uint8_t, 6> head{};
    const size_t headSize =
        Lower(FileExtension(DownloadPath)) == ".mjp" ? MjpRecordHeader(frame.size(), head) : 0;
    const int64_t complete = DownloadStream->Length();
    std::string error;
    if (!DownloadStream->Append({TBytes(head.data(), headSize), frame})) {
      error = "cannot write " + DownloadPath + ": " + DownloadStream->ErrorText();
      DownloadStream->Truncate(complete);  // only complete frames stay
    } else if (DownloadStream->Removed()) {
      error = DownloadPath + " was removed while recording";
    } else if (!DownloadStream->SyncIfDue(TickCountMs(), kRecordingSyncIntervalMs)) {
      error = "cannot write " + DownloadPath + ": " + DownloadStream->ErrorText();
    }
    if (!error.empty()) {
      CloseAllDownloadFiles();
      StatMsg("Download terminated: " + error);
      return;
    }
  }
  if (!Downloading && DownloadFileOpen) CloseAllDownloadFiles();
}

}  // namespace npk
