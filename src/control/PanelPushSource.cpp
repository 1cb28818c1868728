#include "control/PanelPushSource.h"

#include <algorithm>

#include "control/NPKaltoImpl.h"
#include "control/PanelSources.h"
#include "net/UrlModel.h"
#include "pipeline/mwajpeg.h"
#include "platform/Clock.h"
#include "platform/TextConv.h"
#include "sources/SourceUrl.h"

namespace npk {

bool IsPushCameraScheme(std::string_view url) {
  const std::string head = LowerCase(std::string(url.substr(0, 8)));
  return head.starts_with("http://") || head.starts_with("https://");
}

bool IsPushCameraUrl(std::string_view url) {
  return IsPushCameraUrlText(url);
}

TPanelPushSource::TPanelPushSource(TNPKaltoPlugin& control, TPanelSources& owner, TPanelSource& state,
                                   int panel, const std::string& url)
    : c_(control), owner_(owner), p_(state), panel_(panel), live_(control.Live) {
  url_.URLText = url;
  const std::optional<UrlUserInfo> userInfo = ReadStreamUrl(url_);
  SplitStreamPort(url_);
  pathState_.DecodeScale = c_.FramePath.DecodeScale;
  pathState_.MaxPixels = c_.FramePath.MaxPixels;
  pathState_.FrameLoopBudgetMs = c_.FramePath.FrameLoopBudgetMs;
  IConnectionSink& connectionSink = *this;
  IPanelTargets& targets = *this;
  IFramePathSink& pathSink = *this;
  connection_ = std::make_unique<TServerPushConnection>(url_, live_, connectionSink);
  // The URL's credentials are this camera's alone; nobody is asked for others.
  connection_->ScopeLoginToUrl(userInfo);
  path_ = std::make_unique<TFramePath>(pathState_, targets, pathSink);
  TJPEGFileDecompressor& decoder = path_->Decoder();
  ConfigureForLiveVideo(decoder);
  decoder.GrayScaleOutput = c_.JPEGFileDecompressor1->GrayScaleOutput;
  decoder.MaxPixels = c_.JPEGFileDecompressor1->MaxPixels;
  decoder.MaxMemoryToUse = c_.JPEGFileDecompressor1->MaxMemoryToUse;
}

TPanelPushSource::~TPanelPushSource() {
  Stop();
}

bool TPanelPushSource::Start() {
  connection_->ResetBuffer();
  if (connection_->Connect()) return true;
  p_.Reason = kInvalidUrlText;
  StatusMessage(kInvalidUrlText);
  return false;
}

void TPanelPushSource::Stop() {
  // The socket is cut at once, after its callbacks and timers are stopped,
  // without running the event loop as the control's own stream's close does:
  // a stop comes in the middle of a layout change, a restart or the control's
  // destruction, and nothing of those may run meanwhile. The source is
  // thrown away after it.
  connection_->Detach();
  connection_->Livesocket->Abort();
}

uint64_t TPanelPushSource::BytesReceived() const {
  return static_cast<uint64_t>(std::max<int64_t>(connection_->State.RecvCount, 0));
}

double TPanelPushSource::FramesPerSecond() const {
  const size_t n = std::min(shownCount_, kRateSamples);
  if (n < 2) return 0;
  const int64_t last = shownAt_[(shownCount_ - 1) % kRateSamples];
  const int64_t first = shownAt_[(shownCount_ - n) % kRateSamples];
  if (TickCountMs() - last > 2000 || last <= first) return 0;
  return static_cast<double>(n - 1) * 1000.0 / static_cast<double>(last - first);
}

std::string TPanelPushSource::Label() const {
  const std::string& name = c_.Cameras.CameraName[static_cast<size_t>(panel_)];
  return name.empty() ? "Camera " + std::to_string(panel_) : name;
}

TFramePathInputs TPanelPushSource::Inputs() const {
  TFramePathInputs in = c_.FrameInputs();
  // One camera, one panel: a "seq=" in its URL routes nothing elsewhere.
  in.Routing = TCameraRouting{};
  in.BwTest = false;
  return in;
}

// ---- IConnectionSink ----

void TPanelPushSource::RunFrameLoop() {
  TServerPushConnection& k = *connection_;
  if (scanOf_ != k.BufferEmptied) {
    scan_ = TFrameScan{};
    scanOf_ = k.BufferEmptied;
  }
  const std::span<const uint8_t> filled(k.RecvBuffer.get(), static_cast<size_t>(std::max(k.BufLen, 0)));
  const TFramePath::TPass pass = path_->CutFrames(filled, Inputs(), scan_);
  if (pass.consumed > 0)
    k.BufLen = static_cast<int32_t>(
        CompactAfter(std::span(k.RecvBuffer.get(), static_cast<size_t>(k.RecvBufferSize)),
                     static_cast<size_t>(std::max(k.BufLen, 0)), pass.consumed - 1));
  if (pass.outOfTime) {
    k.ScheduleFrameLoop();
    return;
  }
  if (k.State.SocketClosed && !k.InAbortLivin()) k.RestartAfterClose();
}

void TPanelPushSource::ConnectionRunning(bool) {
  // Panel 1 of the status bar is the control's own stream's.
}

void TPanelPushSource::RequestSent(const std::string&) {}

void TPanelPushSource::ConnectionEnded(const std::string& reason, int64_t delayMs) {
  connection_->Abort();
  p_.Reason = reason;
  p_.RetryDelayMs = delayMs;
  p_.State = TPanelSourceState::Waiting;
  c_.TryDbug("Panel " + std::to_string(panel_) + " ended: " + reason);
  c_.DisplayStats();
}

void TPanelPushSource::Reconnect() {
  connection_->Abort();
  p_.State = TPanelSourceState::Opening;
  ++p_.Attempts;
  Start();
}

void TPanelPushSource::CredentialsNeeded() {
  // No login panel for a panel's camera: the reason says what is wanted, and
  // the fix is in cameraN's URL.
}

bool TPanelPushSource::CredentialsPending() const {
  return false;
}

void TPanelPushSource::StatusMessage(const std::string& text) {
  if (text.empty()) {
    if (c_.StatusBar1->Panels()[3].Text == message_) c_.StatMsg("");
    message_.clear();
    return;
  }
  message_ = Label() + ": " + text;
  c_.StatMsg(message_);
}

std::string TPanelPushSource::StatusMessageShown() const {
  // The connection compares this with its own text, which has no label.
  const std::string& shown = c_.StatusBar1->Panels()[3].Text;
  const std::string prefix = Label() + ": ";
  return !message_.empty() && shown == message_ ? shown.substr(prefix.size()) : std::string();
}

void TPanelPushSource::Trace(const std::string& text) {
  c_.TryDbug("Panel " + std::to_string(panel_) + ": " + text);
}

int64_t TPanelPushSource::WatchPanels(int64_t nowMs, int stallTimeS) {
  const auto i = static_cast<size_t>(panel_);
  if (c_.Panel[panel_]->isHidden() || c_.Layout.PanelStalled[i]) return -1;
  if (c_.Layout.PanelFrameTick[i] == 0) c_.Layout.PanelFrameTick[i] = nowMs;
  if (WatchdogDue(c_.Layout.PanelFrameTick[i], nowMs, stallTimeS)) {
    c_.SetPanelStalled(panel_, true, nowMs);
    return -1;
  }
  return WatchdogRemainingMs(c_.Layout.PanelFrameTick[i], nowMs, stallTimeS);
}

// ---- IFramePathSink ----

void TPanelPushSource::ShowInPanel(int, const TPanelPicture& picture) {
  TPanelPicture shown;
  const std::string& name = c_.Cameras.CameraName[static_cast<size_t>(panel_)];
  shown.Caption = name.empty() ? picture.Caption : name;
  shown.TitleComment = picture.TitleComment;
  if (picture.Kind == TPanelPicture::TKind::Composed && !picture_.isNull()) {
    shown.Kind = TPanelPicture::TKind::Whole;
    shown.Whole = picture_;
    ++framesDecoded_;
    p_.Codec = "mjpeg";
    p_.Size = picture.ComposedSize;
    if (p_.State != TPanelSourceState::Playing) {
      p_.State = TPanelSourceState::Playing;
      p_.Reason.clear();
      p_.Status = 0;
    }
    ++p_.FramesShown;
    ++c_.Statistics.StatFrames;
    shownAt_[shownCount_++ % kRateSamples] = TickCountMs();
  }
  owner_.HandOver(panel_, shown);
  if (shown.Kind == TPanelPicture::TKind::Whole) c_.DisplayStats();
}

void TPanelPushSource::FrameCut(bool hadStart) {
  if (!hadStart) return;
  const int64_t now = TickCountMs();
  connection_->FrameCut(now);
  const auto i = static_cast<size_t>(panel_);
  c_.Layout.PanelFrameTick[i] = now;
  c_.Layout.PanelHadFrame[i] = true;
  if (c_.Layout.PanelStalled[i]) {
    c_.SetPanelStalled(panel_, false);
    connection_->ArmWatchdog();  // its next stall is due again
  }
}

void TPanelPushSource::FrameProcessed(std::span<const uint8_t>, const std::string&) {
  // The control's recorder records its own stream only.
}

bool TPanelPushSource::AlarmStripVisible(int) {
  return c_.AlarmStripVisible(panel_);
}

void TPanelPushSource::AddPanelAlarmLine(int, std::string text, int number) {
  c_.AddPanelAlarmLine(panel_, std::move(text), number);
}

void TPanelPushSource::MergePanelAlarmLines(int) {
  c_.MergePanelAlarmLines(panel_);
}

void TPanelPushSource::DecodeFailed(const std::string& what) {
  c_.TryDbug("Panel " + std::to_string(panel_) + ": decompress error " + what);
}

void TPanelPushSource::DecodeWarning(const std::string& message) {
  c_.TryDbug("Panel " + std::to_string(panel_) + ": decompress warning; " + message);
}

// ---- IPanelTargets ----

QImage& TPanelPushSource::NextPicture(int) {
  const QSize size = PanelSize(panel_);
  // The panel still shows the last picture: the next is drawn into a new
  // one rather than copied on write.
  if (picture_.size() != size || picture_.format() != QImage::Format_RGB32 || !picture_.isDetached())
    picture_ = size.isEmpty() ? QImage() : QImage(size, QImage::Format_RGB32);
  return picture_;
}

QSize TPanelPushSource::PanelSize(int) const {
  return c_.Image[panel_]->size();
}

QImage& TPanelPushSource::StripPicture() {
  return strip_;
}

}  // namespace npk
