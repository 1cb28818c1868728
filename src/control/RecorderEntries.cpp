// The control's recording entry points: each hands the recorder what it must
// know of the stream (src/recording/Recorder.h).
#include "control/NPKaltoImpl.h"
#include "control/PanelSources.h"
#include "platform/Paths.h"
#include "recording/RecordingFolder.h"

namespace npk {

// An empty folder is refused before either field changes, so the earlier setting stays. Otherwise
// the host's text is kept as given, next to the folder resolved from it.
HRESULT TNPKaltoPlugin::SetRecordingFolder(const std::string& folder) {
  if (folder.empty()) return E_INVALIDARG;
  HostRecordingFolder = folder;
  RecordingSettings.RecordingFolder =
      UserRecordingFolder(folder, DefaultRecordingFolder(), CurrentDirectory());
  return S_OK;
}

void TNPKaltoPlugin::TRecorderLink::RecorderMessage(const std::string& text) {
  control_.SetMessage(kStatusOwnerRecorder, text, RecordingMessageKind(text));
}

void TNPKaltoPlugin::TRecorderLink::RecorderFailure(const std::string& where, const std::string& what,
                                                    const std::string& userText) noexcept {
  control_.ReportFailure(where, what, userText);
}

// Received is a view into RecvBuffer, not a copy, so the result must be used before that buffer is
// refilled or replaced. A negative BufLen counts as 0; cast to size_t it would become a huge
// length.
TRecorderStream TNPKaltoPlugin::RecorderStream() const {
  return {.RemoteAddress = Connection.Livesocket->Addr,
          .FrameCount = FramePath.FrameCount,
          .Closed = Connection.Livesocket->State() == wsClosed,
          .Received = std::span<const uint8_t>(Connection.RecvBuffer.get(),
                                               static_cast<size_t>(std::max(Connection.BufLen, 0))),
          .ReceivedBytes = Connection.State.RecvCount};
}

bool TNPKaltoPlugin::AviOpenHere() const {
  return Recorder.AviOpenHere();
}

void TNPKaltoPlugin::InitialiseDownloadFile() {
  if (Sources->ControlUrlIsCamera()) return CameraRecording();
  Recorder.InitialiseDownloadFile(Connection.Livesocket->Addr);
}

void TNPKaltoPlugin::BeginRecording() {
  if (Sources->ControlUrlIsCamera()) {
    // Set before the call, because CameraRecording saves this flag and puts it back after closing
    // an open file.
    Recording.Downloading = true;
    return CameraRecording();
  }
  Recorder.BeginRecording(Connection.Livesocket->Addr);
}

// Moves recording from the control's own recorder to the panel sources: whatever the recorder
// still has open or under way is closed first, then SyncRecordings begins or ends the camera
// recordings.
void TNPKaltoPlugin::CameraRecording() {
  if (Recorder.AviOpenHere() || Recording.DownloadStream || Recording.DownloadFileOpen) {
    // Closed as a restart closes it, without beginning the next part.
    const bool wanted = Recording.Downloading;
    Recording.Downloading = false;
    Recorder.InitialiseDownloadFile(Connection.Livesocket->Addr);
    // Put back before SyncRecordings, so that the temporary false lasts only for the closing and
    // the user's wish to record survives it.
    Recording.Downloading = wanted;
  }
  Sources->SyncRecordings();
}

void TNPKaltoPlugin::CheckDownloadFilename() {
  Recorder.CheckDownloadFilename(Connection.Livesocket->Addr);
}

void TNPKaltoPlugin::OpenDownloadFile() {
  Recorder.OpenDownloadFile();
}

void TNPKaltoPlugin::CloseAllDownloadFiles(TConnectionEnd end) {
  Recorder.CloseAllDownloadFiles(end, FramePath.FrameCount);
}

void TNPKaltoPlugin::InterruptRecording() {
  Recorder.InterruptRecording(FramePath.FrameCount);
}

// Judged from the bytes now in the receive buffer, so it must be asked before they are discarded.
TConnectionEnd TNPKaltoPlugin::HowConnectionEnded() {
  return Recorder.HowConnectionEnded(RecorderStream().Received);
}

std::string TNPKaltoPlugin::RecordingStatusText() const {
  return Recorder.RecordingStatusText();
}

bool TNPKaltoPlugin::CheckDiskSpace() {
  return Recorder.CheckDiskSpace(Connection.State.RecvCount);
}

// Frames that arrive while BwTest is set are not recorded. The recorder learns only whether there
// is a comment text, not the text itself.
void TNPKaltoPlugin::RecordFrame(std::span<const uint8_t> frame, const std::string& caption) {
  if (!Display.BwTest) Recorder.RecordFrame(frame, caption, !FramePath.CommentText.empty(), RecorderStream());
}

}  // namespace npk
