// The panels' cameras of their own: one RTSP source per panel that has one,
// each reading and decoding on its own thread and handing its latest picture
// to the window's thread through its slot. Everything here but the sources'
// threads runs on the window's thread: the wake-up is a queued call that takes
// every slot that changed and shows it through the control's ShowInPanel, and
// drains the sources' events into the panel's state and the status bar.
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

#include "control/PanelPushSource.h"
#include "net/ReconnectPolicy.h"
#include "pipeline/FrameSource.h"
#include "sources/PictureSlot.h"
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

// Whether value may be a panel's camera: empty (none), an rtsp:// or
// rtsps:// URL that can be opened, or an http:// or https:// server-push
// camera.
bool IsCameraUrl(std::string_view value);

enum class TPanelSourceState {
  Invalid,
  Opening,  // the source runs, no picture yet
  Playing,  // pictures come
  Waiting,  // the source ended; the next attempt is due after the policy's wait
  Stopped,  // stopped by the user (STOP, reset); RestartURL starts it again
};
const char* PanelSourceStateText(TPanelSourceState state);

// One panel's source and what the window's thread knows of it. The slot and
// the event queue outlive the source that writes them (the source is stopped
// and joined first).
struct TPanelSource {
  std::string Url;    // the stream it runs: cameraN, or cameraNmain while shown alone
  bool Main = false;  // Url is the main stream
  std::unique_ptr<TPictureSlot> Slot;
  std::unique_ptr<TSourceEventQueue> Events;
  std::unique_ptr<TRtspSource> Source;
  std::unique_ptr<TPanelPushSource> Push;  // instead of Source for an http(s):// camera
  ReconnectPolicy Policy;
  std::unique_ptr<QTimer> RetryTimer;
  TPanelSourceState State = TPanelSourceState::Invalid;  // Invalid: no source
  std::string Codec;
  QSize Size;          // the stream's own picture size
  std::string Reason;  // why the last attempt ended (never a password)
  int Status = 0;      // its RTSP status, when the server gave one
  int Attempts = 0;    // sources started for this URL
  int64_t RetryDelayMs = 0;
  uint64_t FramesShown = 0;   // pictures shown in the panel
  uint64_t StreamFrames = 0;  // frames of the control's own stream meant for the panel (not shown)
  uint64_t BytesBefore = 0;   // bytes of the ended sources of this panel
  // From a picture's last packet to its paint, of the last pictures shown (ms).
  static constexpr size_t kDelaySamples = 256;
  std::array<float, kDelaySamples> DelayMs{};
  size_t DelayCount = 0;  // samples taken so far (the ring holds the last kDelaySamples)
  // The recording of the panel's camera (PanelRecording.cpp): attached to
  // every source of that camera in turn, so that it outlives reconnections.
  // Kept after it ended (a guard, "stop") so that it is not begun again
  // until its settings change; RecordingKey is what it was begun for.
  std::shared_ptr<TRemuxRecorder> Recorder;
  std::string RecordingKey;
  std::vector<std::string> RecordedBefore;  // the files of the panel's earlier recordings
  bool Audio = false;                       // the running source takes the camera's audio
};

class TPanelSources final : public QObject {
 public:
  explicit TPanelSources(TNPKaltoPlugin& control);
  // Stops and joins every source.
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
  // STOP and reset: every source stopped and joined, shown as stopped.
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
  // While the hand-over shows a picture: ShowInPanel lets it through.
  bool InHandOver() const { return handOver_; }
  // A camera's picture for its own panel, let through that check.
  void HandOver(int panel, const TPanelPicture& picture);

  bool AnyPlaying() const;
  uint64_t BytesReceived() const;
  // The stream's picture size of the first playing source ("1280x720"); empty without one.
  std::string ShownSizeText() const;
  // Per panel with a camera: source URL (no password), codec, size, frames, rate, state.
  QJsonArray Dump() const;
  const TPanelSource& Panel(int panel) const { return panels_[static_cast<size_t>(panel)]; }

 private:
  void Start(int panel, const std::string& url, bool main);
  // The rest of Start for a server-push camera: its connection is its own.
  void StartPush(int panel, const std::string& url);
  void Stop(int panel);
  void RequestStopAll();
  void Wake();   // any thread: one queued call to Drain
  void Drain();  // the window's thread
  void Handle(int panel, const TSourceEvent& event);
  void Ended(int panel);
  void Show(int panel, TSlotPicture&& picture);
  // Recording (PanelRecording.cpp).
  std::string WantedRecording(int panel, std::string& filename) const;
  void BeginRecording(int panel, const std::string& key, const std::string& filename);
  // Detaches and stops the panel's recording (the file closes cleanly);
  // forget: begun again at the next SyncRecordings while wanted.
  void EndRecording(int panel, bool forget);
  void RecordingEvent(int panel, const TSourceEvent& event);
  QJsonArray RecordingPaths(int panel) const;
  std::string Caption(int panel, const TPictureInfo& info) const;
  std::string PanelLabel(int panel) const;
  bool ShownAlone(int panel) const;
  bool IsMain(int panel, const std::string& url) const;
  TRtspConfig ConfigFor(int panel, const std::string& url) const;
  // The frozen-picture marks of the panels with cameras (the server-push
  // watchdog's fields); armed for the next deadline only.
  void Watch();

  TNPKaltoPlugin& c_;
  // Declared before the panels: it goes after their sources are joined.
  std::unique_ptr<TThreadWakeUp> wakeUp_;
  std::array<TPanelSource, kSourcePanels + 1> panels_;
  QTimer watchdog_;
  bool handOver_ = false;
  bool stopped_ = false;  // StopAll until the next Sync
};

}  // namespace npk
