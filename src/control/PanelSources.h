// The panels' cameras of their own: one panel source per panel that has one
// (made by the source factory from the camera's URL, whatever its kind),
// each talking back through its panel's link (IPanelSourceHost) on the
// window's thread. Here: which panel runs what, the panels' state for the
// dump, their liveness (the control's one rule per panel, TPanelWatch), their
// messages, captions and recordings.
#pragma once

#include <QJsonArray>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/FrameSource.h"
#include "sources/PanelSource.h"
#include "sources/SourceFactory.h"
#include "sources/RemuxRecorder.h"
#include "sources/RtspSource.h"
#include "sources/SourceEvents.h"

namespace npk {

class TNPKaltoPlugin;
class TThreadWakeUp;

// The settings of the panels' cameras (camera1 ... camera16, their main
// streams, names and recordings, the RTSP transport, the recordings' parts).
struct TCameraSettings {
  std::array<std::string, kSourcePanels + 1> Camera{}, CameraMain{}, CameraName{}, CameraFilename{};
  TRtspTransport RtspTransport = TRtspTransport::Tcp;
  int32_t SegmentMinutes = 0;  // a recording's part ends after this many minutes; 0: only by size
};

enum class TPanelSourceState {
  Invalid,
  Opening,  // the source runs, no picture yet
  Playing,  // pictures come
  Waiting,  // the attempt ended; the next is due after the policy's wait
  Stopped,  // stopped by the user (STOP, reset); RestartURL starts it again
};
const char* PanelSourceStateText(TPanelSourceState state);

// One panel's source and what the window's thread knows of it.
struct TPanelSource {
  std::string Url;    // the stream it runs: cameraN, or cameraNmain while shown alone
  bool Main = false;  // Url is the main stream
  std::unique_ptr<IPanelSource> Source;
  TPanelSourceState State = TPanelSourceState::Invalid;  // Invalid: no source
  std::string Codec;
  QSize Size;       // the stream's own picture size
  int Status = 0;   // the last failure's status, when the server gave one
  int Attempts = 0;  // attempts for this URL
  int64_t RetryDelayMs = 0;
  uint64_t FramesShown = 0;   // pictures shown in the panel
  uint64_t StreamFrames = 0;  // frames of the control's own stream meant for the panel (not shown)
  uint64_t BytesBefore = 0;   // bytes of the panel's earlier sources
  // From a picture's last packet to its paint, of the last pictures shown (ms).
  static constexpr size_t kDelaySamples = 256;
  std::array<float, kDelaySamples> DelayMs{};
  size_t DelayCount = 0;  // samples taken so far (the ring holds the last kDelaySamples)
  // The recording of the panel's camera (PanelRecording.cpp): given to every
  // source of that camera in turn, so that it outlives reconnections. Kept
  // after it ended (a guard, "stop") so that it is not begun again until its
  // settings change; RecordingKey is what it was begun for.
  std::shared_ptr<TRemuxRecorder> Recorder;
  std::string RecordingKey;
  std::vector<std::string> RecordedBefore;  // the files of the panel's earlier recordings
};

class TPanelSources final : public QObject {
 public:
  explicit TPanelSources(TNPKaltoPlugin& control);
  // Lets every source go (the reaper ends their threads).
  ~TPanelSources() override;

  // The URL panel n should run now: its main stream while it is shown alone
  // and has one, else its camera; for panel 1 without a camera, the control's
  // URL when that is an RTSP URL. Empty: the panel has no camera of its own.
  std::string WantedUrl(int panel) const;
  // Panel n shows a camera of its own (the control's stream is not shown there).
  bool OwnsPanel(int panel) const;
  // The highest panel with a camera of its own; 0 for none.
  int HighestPanel() const;
  // The control's own stream is a camera here, not a server-push stream.
  bool ControlUrlIsCamera() const;

  // Starts what the settings ask for and is not running, stops what they no
  // longer ask for; running sources go on.
  void Sync();
  // Stops panel n's source and starts it again from its settings.
  void Restart(int panel);
  void RestartAll();
  // STOP and reset: every source let go, shown as stopped.
  void StopAll();
  // After a layout change: the wanted sizes, and main or sub-stream.
  void LayoutChanged();
  // Begins the recordings the settings ask for ("filename" for panel 1 of
  // a control whose URL is a camera, cameraNfilename) and ends those they no
  // longer ask for. Also called from Sync.
  void SyncRecordings();
  // The command "stop": every recording ends; it is not begun again until
  // its settings change.
  void EndRecordings();
  // A frame of the control's own stream for a panel with its own camera.
  void CountStreamFrame(int panel);
  // While a panel's camera shows its picture: ShowInPanel lets it through.
  bool InHandOver() const { return handOver_; }

  bool AnyPlaying() const;
  uint64_t BytesReceived() const;
  // The stream's picture size of the first playing source ("1280x720"); empty without one.
  std::string ShownSizeText() const;
  // Per panel with a camera: source URL (no password), codec, size, frames, rate, state.
  QJsonArray Dump() const;
  const TPanelSource& Panel(int panel) const { return panels_[static_cast<size_t>(panel)]; }
  // The panels' frozen marks, armed for the next deadline only.
  void Watch();

 private:
  class TLink;
  friend class TLink;

  void Start(int panel, const std::string& url, bool main);
  void Stop(int panel);
  TSourceConfig ConfigFor(int panel, const std::string& url) const;
  // What the panel's source says (its link calls these).
  void Attempt(int panel);
  void Opened(int panel, const std::string& codec, QSize size);
  void Show(int panel, TSourcePicture&& picture);
  void Failed(int panel, const TSourceFailure& failure);
  // The panel's message in the status bar follows its reason.
  void ShowReason(int panel);
  // Recording (PanelRecording.cpp).
  std::string WantedRecording(int panel, std::string& filename) const;
  void BeginRecording(int panel, const std::string& key, const std::string& filename);
  // Detaches and stops the panel's recording (the file closes cleanly, off
  // the window's thread); forget: begun again at the next SyncRecordings.
  void EndRecording(int panel, bool forget);
  void DrainRecordingEvents();
  QJsonArray RecordingPaths(int panel) const;
  bool ShownAlone(int panel) const;
  // "Camera N", or the camera's name.
  std::string Label(int panel) const;
  bool IsMain(int panel, const std::string& url) const;

  TNPKaltoPlugin& c_;
  std::array<std::unique_ptr<TLink>, kSourcePanels + 1> links_;
  std::array<TPanelSource, kSourcePanels + 1> panels_;
  // The recordings' messages, from whichever thread feeds them.
  std::unique_ptr<TThreadWakeUp> recordingWake_;
  std::shared_ptr<TSourceEventQueue> recordingEvents_;
  QTimer watchdog_;
  bool handOver_ = false;
  bool stopped_ = false;  // StopAll until the next Sync
};

}  // namespace npk
