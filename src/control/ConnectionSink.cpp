// The control's side of the server-push connection: the entry points that
// forward to it, the stream URL laid out on the panels, and what the
// connection tells the control (IConnectionSink): the frame loop, panel 1,
// the stop routine between attempts, the login panel, the message panel and
// the frozen-picture marks.
#include <QAction>
#include <QLineEdit>
#include <algorithm>

#include "control/NPKaltoImpl.h"
#include "display/HSListBox.h"
#include "net/UrlModel.h"
#include "platform/Clock.h"
#include "sources/PanelCaption.h"

namespace npk {

// ---- Entry points ----

void TNPKaltoPlugin::StartLivin() {
  Recording.DownloadFileOpen = false;
  Connection.State.SocketClosed = false;
  Recording.StopRequested = false;
  FramePath.FrameCount = 0;
  try {
    AbortLivin();
    if (Automation.RestartPending)
      for (int n = 1; n <= kPanels; ++n) lstVisible[n]->ClearItems();
    // A control whose own URL is a camera, or that has only panels' cameras,
    // opens no server-push connection.
    if (Sources->ControlUrlIsCamera() || (Url.URLText.empty() && Sources->HighestPanel() > 0)) return;
    CheckforPort();
    if (!Connection.Connect()) {
      StatMsg(kInvalidUrlText);
      DisplayStats();
    }
  } catch (const std::exception& e) {
    // A start that fails leaves the stream stopped, and says why.
    ReportFailure("StartLivin", e.what(), std::string("Cannot start the stream: ") + e.what());
  }
}

void TNPKaltoPlugin::AbortLivin() {
  // Frames cut before the restart, and any cut while the close pumps
  // events, never show.
  framePath_->DropDecodes();
  Connection.Abort();
  framePath_->DropDecodes();
  cutFrom_ = 0;
}

void TNPKaltoPlugin::LivesocketSessionConnected(TWSocket& sender, uint16_t error) {
  Connection.LivesocketSessionConnected(sender, error);
}

void TNPKaltoPlugin::LivesocketDataAvailable(TWSocket& sender, uint16_t error) {
  Connection.LivesocketDataAvailable(sender, error);
}

void TNPKaltoPlugin::LivesocketChangeState(TWSocket& sender, TSocketState oldState, TSocketState newState) {
  Connection.LivesocketChangeState(sender, oldState, newState);
}

void TNPKaltoPlugin::ProctimerTimer() {
  Connection.ProctimerTimer();
}

void TNPKaltoPlugin::ScheduleFrameLoop() {
  Connection.ScheduleFrameLoop();
}

void TNPKaltoPlugin::RestartAfterClose() {
  Connection.RestartAfterClose();
}

void TNPKaltoPlugin::WatchdogSettingsChanged() {
  if (Live.StallTime == 0)
    for (int i = 1; i <= kPanels; ++i) {
      TPanelWatch& watch = Layout.Watch[static_cast<size_t>(i)];
      if (!watch.Marked()) continue;
      watch.Check(TickCountMs(), 0, true);
      ShowPanelMark(i);
    }
  Connection.RearmWatchdog();
  Sources->Watch();
}

// ---- The stream URL ----

void TNPKaltoPlugin::CheckURL() {
  // An RTSP camera's URL is no server-push stream's: none of it (its
  // credentials least) goes into the stream's host and path.
  std::optional<UrlUserInfo> userInfo;
  if (Sources->ControlUrlIsCamera()) {
    std::string camera = std::move(Url.URLText);
    Url.URLText.clear();
    userInfo = ReadStreamUrl(Url);
    Url.URLText = std::move(camera);
  } else {
    userInfo = ReadStreamUrl(Url);
  }
  if (Connection.ScopeLoginToUrl(userInfo)) {
    // Another camera: what the login panel asked for the old one goes.
    UserIDedit->clear();
    Passwordedit->clear();
    Authpanel->hide();
  }
  if (PanelsInUse() > 1)
    Showpanels(PanelsInUse());
  else
    Singlepanel();
  InitialiseListBoxs();
  Sources->LayoutChanged();
}

int TNPKaltoPlugin::PanelsInUse() const {
  return std::max(Url.MultiCamera ? Url.SeqCount : 1, Sources->HighestPanel());
}

void TNPKaltoPlugin::PanelCameraChanged(int panel) {
  CheckURL();
  Sources->Restart(panel);
}

void TNPKaltoPlugin::CheckforPort() {
  SplitStreamPort(Url);
}

namespace {
// "cam=" and "res=" are the server-push stream's query keys: an RTSP camera's
// URL would only be broken by them.
constexpr const char* kNoStreamKeysText = "An RTSP camera has no camera or resolution to choose";
}  // namespace

void TNPKaltoPlugin::ChangeURLcam(const std::string& value) {
  if (Sources->ControlUrlIsCamera()) return StatMsg(kNoStreamKeysText);
  Url.URLText = ChangeUrlCam(Url.URLText, value);
}

void TNPKaltoPlugin::ChangeURLRes(const std::string& value) {
  if (Sources->ControlUrlIsCamera()) return StatMsg(kNoStreamKeysText);
  Url.URLText = ChangeUrlRes(Url.URLText, value);
}

void TNPKaltoPlugin::GetURLRes(std::string& result) {
  result = StreamResolutionText(Url);
}

void TNPKaltoPlugin::MarkResolution(UrlResolution resolution) {
  switch (resolution) {
    case UrlResolution::None:
      HIRes1->setChecked(false);
      MEDRes1->setChecked(false);
      LOWRes1->setChecked(false);
      break;
    case UrlResolution::Low:
    case UrlResolution::Medium:
    case UrlResolution::High:
      HIRes1->setChecked(resolution == UrlResolution::High);
      MEDRes1->setChecked(resolution == UrlResolution::Medium);
      LOWRes1->setChecked(resolution == UrlResolution::Low);
      break;
    case UrlResolution::Unknown:
      break;
  }
}

void TNPKaltoPlugin::RestartURL() {
  AbortLivin();
  EndUserStop();
  if (Display.StatLine) {
    MarkResolution(StreamResolution(Url));
    std::string res;
    GetURLRes(res);
    StatusBar1->SetPanelText(0, res);
  }
  Connection.ResetBuffer();
  Statistics.StartTick = TickCountMs();
  Statistics.Running = true;
  StartLivin();
  Sources->Sync();
  if (Display.StatLine && Sources->ControlUrlIsCamera())
    StatusBar1->SetPanelText(0, Sources->ShownSizeText());
  InitialiseDownloadFile();
}

// ---- The frozen-picture marks ----

void TNPKaltoPlugin::CountFrame() {
  const int64_t now = TickCountMs();
  Connection.FrameCut(now);
  std::array<int, kPanels> panels{};
  int count = 1;
  if (Display.BwTest) {
    panels[0] = 1;  // the speed test's own panel: the stream is alive
  } else {
    ++FramePath.TotalFrames;
    count = FramePanels(!FramePath.CommentText.empty(), FramePath.FrameCamera, panels);
  }
  for (int k = 0; k < count; ++k) {
    const int i = panels[static_cast<size_t>(k)];
    // A panel with a camera of its own: the stream's frame is counted, its
    // marks are the camera's.
    if (Sources->OwnsPanel(i)) {
      Sources->CountStreamFrame(i);
      continue;
    }
    TPanelWatch& watch = Layout.Watch[static_cast<size_t>(i)];
    const bool wasMarked = watch.Marked();
    watch.Picture(now);
    if (wasMarked) {
      ShowPanelMark(i);
      Connection.ArmWatchdog();  // its next stall is due again
    }
  }
}

void TNPKaltoPlugin::ShowPanelMark(int panel) {
  Companel[panel]->SetMark(PanelMarkText(Layout.Watch[static_cast<size_t>(panel)], TickCountMs()));
}

int64_t TNPKaltoPlugin::WatchPanels(int64_t nowMs, int stallTimeS) {
  int64_t nextMs = -1;
  for (int i = 1; i <= kPanels; ++i) {
    if (Sources->OwnsPanel(i)) continue;
    TPanelWatch& watch = Layout.Watch[static_cast<size_t>(i)];
    // The stream's panels are watched from its first start on.
    if (!watch.Watching()) watch.Begin(nowMs);
    const bool wasMarked = watch.Marked();
    const int64_t ms = watch.Check(nowMs, stallTimeS, !Panel[i]->isHidden());
    if (watch.Marked() != wasMarked) ShowPanelMark(i);
    if (ms >= 0 && (nextMs < 0 || ms < nextMs)) nextMs = ms;
  }
  return nextMs;
}

// ---- IConnectionSink ----

void TNPKaltoPlugin::ShowRunning(bool running) {
  Statistics.Running = running;
  StatusBar1->SetPanelText(1, Statistics.Running ? "Running" : "Stopped");
}

void TNPKaltoPlugin::RunFrameLoop() {
  Mainloop();
}

void TNPKaltoPlugin::ConnectionRunning(bool running) {
  // Panel 1 follows the socket: "Stopped" whenever no connection is open.
  ShowRunning(running);
  if (!running) StatusBar1->SetPanelText(2, " ");
}

void TNPKaltoPlugin::RequestSent(const std::string& requestPath) {
  Shared().ListForward = RequestRunsForward(requestPath);
}

void TNPKaltoPlugin::ConnectionEnded(const std::string& reason, int64_t delayMs) {
  // Each new reason once for the container's echo, not at every attempt.
  if (reason != echoedStreamReason_ && !reason.empty()) {
    echoedStreamReason_ = reason;
    EchoReason(ReconnectText(delayMs, reason));
  }
  StopLivin(HowConnectionEnded());
  CheckURL();
  Automation.RestartPending = false;
}

void TNPKaltoPlugin::Reconnect() {
  RestartURL();
}

void TNPKaltoPlugin::CredentialsNeeded() {
  ShowAuthPanel();
}

bool TNPKaltoPlugin::CredentialsPending() const {
  return !Authpanel->isHidden();
}

void TNPKaltoPlugin::StatusMessage(const std::string& text) {
  if (text.empty()) echoedStreamReason_.clear();  // the stream is back: a reason is news again
  SetMessage(kStatusOwnerStream, text);
}

std::string TNPKaltoPlugin::StatusMessageShown() const {
  return messages_.Of(kStatusOwnerStream);
}

void TNPKaltoPlugin::Trace(const std::string& text) {
  TryDbug(text);
}

}  // namespace npk
