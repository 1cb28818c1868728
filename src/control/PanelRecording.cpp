// The recordings of the panels' cameras: the packets as received, remuxed
// into Matroska or MP4 by a TRemuxRecorder per panel (src/sources). Here, on
// the window's thread: which panel records what, the recorder handed from one
// source of the camera to the next (a reconnection goes on in the next part),
// its end, and its messages in the status bar.
#include <QJsonArray>
#include <QUrl>

#include "control/NPKaltoImpl.h"
#include "display/StatusMessages.h"
#include "sources/SourceFactory.h"
#include "sources/SourceReaper.h"
#include "control/PanelSources.h"
#include "platform/DisplayText.h"
#include "recording/RecordForms.h"
#include "recording/RecordingFolder.h"

namespace npk {

namespace {

size_t Index(int panel) {
  return static_cast<size_t>(panel);
}

// Where a panel's recordings go: the page's folder beneath the user's.
std::string RecordingDirectory(const TRecordingSettings& s) {
  return s.RecordingFolder + '\n' + s.DownloadDirectory;
}

// The file a name asks for, to tell two panels' recordings apart; empty for
// one the recorder refuses (and says why).
std::string RecordingPathOf(const TRecordingSettings& s, const std::string& filename) {
  const TPlacement p =
      PlaceRecording(s.RecordingFolder, s.DownloadDirectory, filename, kRemuxRecordingExtensions);
  return p.refusal.empty() ? p.place.Path() : std::string();
}

bool IsRecordingEvent(TSourceEventKind kind) {
  return kind == TSourceEventKind::RecordingStarted || kind == TSourceEventKind::RecordingContinues ||
         kind == TSourceEventKind::RecordingEnded;
}

}  // namespace

// What panel n is to record now, as a key that changes with its camera, its
// name or the directory; empty for nothing. filename: the name asked for.
std::string TPanelSources::WantedRecording(int panel, std::string& filename) const {
  filename.clear();
  if (!OwnsPanel(panel)) return {};
  const size_t n = Index(panel);
  const std::string& camera = c_.Cameras.Camera[n].empty() ? c_.Url.URLText : c_.Cameras.Camera[n];
  filename = c_.Cameras.CameraFilename[n];
  // "filename" records the control's own stream: here, panel 1's camera.
  if (filename.empty() && panel == 1 && ControlUrlIsCamera() && c_.Recording.Downloading &&
      !c_.RecordingSettings.RecordingFolder.empty())
    filename = c_.RecordingSettings.DownloadFilename;
  if (filename.empty()) return {};
  return camera + '\n' + filename + '\n' + RecordingDirectory(c_.RecordingSettings);
}

void TPanelSources::SyncRecordings() {
  for (int n = 1; n <= kSourcePanels; ++n) {
    std::string filename;
    const std::string key = WantedRecording(n, filename);
    if (key == panels_[Index(n)].RecordingKey) continue;
    EndRecording(n, true);
    if (!key.empty()) BeginRecording(n, key, filename);
  }
}

void TPanelSources::BeginRecording(int panel, const std::string& key, const std::string& filename) {
  TPanelSource& p = panels_[Index(panel)];
  p.RecordingKey = key;
  // Said once for these settings; the pictures go on.
  const int owner = kStatusOwnerPanelRecording + panel;
  if (const auto why = RtspRecordingRefusal(filename)) return c_.SetMessage(owner, *why);
  // A panel's server-push camera has no packets to remux and no recorder of
  // its own: said once, instead of a recording that never starts.
  const std::string& camera =
      c_.Cameras.Camera[Index(panel)].empty() ? c_.Url.URLText : c_.Cameras.Camera[Index(panel)];
  if (SourceKindOf(camera) == TSourceKind::ServerPush)
    return c_.SetMessage(owner, "Download terminated: " + Label(panel) +
                      " is a server-push camera; a panel records RTSP cameras only");

  // Two cameras into one file would each replace the other's.
  const std::string path = RecordingPathOf(c_.RecordingSettings, filename);
  for (int m = 1; m <= kSourcePanels && !WantsGeneratedName(filename); ++m) {
    const TPanelSource& q = panels_[Index(m)];
    if (m == panel || !q.Recorder || !q.Recorder->Recording()) continue;
    std::string other;
    WantedRecording(m, other);
    if (!path.empty() && RecordingPathOf(c_.RecordingSettings, other) == path)
      return c_.SetMessage(owner, "Download terminated: " + path + " is recorded by " + Label(m));
  }

  TRecordingSettings s;
  s.DownloadFilename = filename;
  s.DownloadDirectory = c_.RecordingSettings.DownloadDirectory;
  s.RecordingFolder = c_.RecordingSettings.RecordingFolder;
  s.MinDiskSpace = c_.RecordingSettings.MinDiskSpace;
  s.MaxFileSize = c_.RecordingSettings.MaxFileSize;
  s.FileNameLimit = c_.RecordingSettings.FileNameLimit;
  TRemuxOptions o;
  o.segmentMinutes = c_.Cameras.SegmentMinutes;
  o.address = QUrl(QString::fromStdString(camera)).host().toStdString();
  o.tag = panel;
  o.camera = Label(panel);  // the parts say whose they are (review's index)
  p.Recorder = std::make_shared<TRemuxRecorder>(std::move(s), std::move(o), recordingEvents_);
  c_.TryDbug("Panel " + std::to_string(panel) + " records into " + filename);

  // The panel's source takes it (again with the camera's audio, when it ran
  // without); else its next source does.
  if (p.Source) p.Source->SetRecorder(p.Recorder);
}

void TPanelSources::EndRecording(int panel, bool forget) {
  TPanelSource& p = panels_[Index(panel)];
  if (p.Recorder) {
    // Detached first: the source feeds it no more; then the part closes
    // cleanly, on the reaper's thread (a slow disk holds nobody here).
    if (p.Source) p.Source->SetRecorder(nullptr);
    p.Recorder->RequestStop();
    Reap([recorder = p.Recorder] { recorder->Stop(); });
  }
  if (!forget) return;
  if (p.Recorder) {
    const std::vector<std::string> paths = p.Recorder->Paths();
    p.RecordedBefore.insert(p.RecordedBefore.end(), paths.begin(), paths.end());
  }
  p.Recorder.reset();
  p.RecordingKey.clear();
}

void TPanelSources::EndRecordings() {
  for (int n = 1; n <= kSourcePanels; ++n) EndRecording(n, false);
}

void TPanelSources::DrainRecordingEvents() {
  for (const TSourceEvent& e : recordingEvents_->TakeAll())
    if (IsRecordingEvent(e.kind) && e.tag >= 1 && e.tag <= kSourcePanels)
      c_.SetMessage(kStatusOwnerPanelRecording + e.tag, e.text, RecordingMessageKind(e.text));
}

QJsonArray TPanelSources::RecordingPaths(int panel) const {
  const TPanelSource& p = panels_[Index(panel)];
  QJsonArray out;
  for (const std::string& path : p.RecordedBefore) out.append(DisplayText(path));
  if (p.Recorder)
    for (const std::string& path : p.Recorder->Paths()) out.append(DisplayText(path));
  return out;
}

}  // namespace npk
