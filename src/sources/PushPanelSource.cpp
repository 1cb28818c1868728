#include "sources/PushPanelSource.h"

#include <algorithm>
#include <chrono>

#include "net/UrlModel.h"
#include "pipeline/mwajpeg.h"
#include "platform/Clock.h"
#include "platform/TextConv.h"

namespace npk {

bool IsPushCameraScheme(std::string_view url) {
  const std::string head = LowerCase(std::string(url.substr(0, 8)));
  return head.starts_with("http://") || head.starts_with("https://");
}

bool IsPushCameraUrl(std::string_view url) {
  if (!IsPushCameraScheme(url) || UrlHasControlCharacter(url)) return false;
  // The host as the connection will read it: what is left once the scheme
  // and a userinfo are gone, up to the path.
  TStreamUrl parsed;
  parsed.URLText = std::string(url);
  ReadStreamUrl(parsed);
  SplitStreamPort(parsed);
  return !parsed.HostText.empty();
}

TPushPanelSource::TPushPanelSource(TSourceConfig config, IPanelSourceHost& host)
    : config_(std::move(config)), host_(host), live_(config_.live) {
  url_.URLText = config_.url;
  const std::optional<UrlUserInfo> userInfo = ReadStreamUrl(url_);
  SplitStreamPort(url_);
  pathState_.DecodeScale = config_.decodeScale;
  pathState_.MaxPixels = config_.maxPixels;
  pathState_.FrameLoopBudgetMs = config_.frameLoopBudgetMs;
  IConnectionSink& connectionSink = *this;
  IPanelTargets& targets = *this;
  IFramePathSink& pathSink = *this;
  connection_ = std::make_unique<TServerPushConnection>(url_, live_, connectionSink);
  // The URL's credentials are this camera's alone; nobody is asked for others.
  connection_->ScopeLoginToUrl(userInfo);
  path_ = std::make_unique<TFramePath>(pathState_, targets, pathSink);
  TJPEGFileDecompressor& decoder = path_->Decoder();
  ConfigureForLiveVideo(decoder);
  decoder.GrayScaleOutput = config_.greyOutput;
  decoder.MaxPixels = config_.maxPixels;
  decoder.MaxMemoryToUse = config_.maxMemoryToUse;
}

TPushPanelSource::~TPushPanelSource() {
  RequestStop();
}

void TPushPanelSource::Start() {
  stopped_ = false;
  host_.SourceAttempt();
  Connect();
}

bool TPushPanelSource::Connect() {
  connection_->ResetBuffer();
  if (connection_->Connect()) return true;
  TSourceFailure f;
  f.reason = kInvalidUrlText;
  host_.SourceFailed(f);
  return false;
}

void TPushPanelSource::RequestStop() {
  // The socket is cut at once, after its callbacks and timers are stopped,
  // without running the event loop as the control's own stream's close does:
  // a stop comes in the middle of a layout change, a restart or the control's
  // destruction, and nothing of those may run meanwhile.
  stopped_ = true;
  connection_->Detach();
  connection_->Livesocket->Abort();
}

void TPushPanelSource::RetryNow() {
  if (stopped_ || connection_->Livesocket->State() != wsClosed) return;
  Reconnect();
}

TSourceStats TPushPanelSource::Stats() const {
  TSourceStats s;
  s.bytes = static_cast<uint64_t>(std::max<int64_t>(connection_->State.RecvCount, 0));
  s.framesDecoded = framesDecoded_;
  s.framesPerSecond = FramesPerSecond();
  return s;
}

double TPushPanelSource::FramesPerSecond() const {
  const size_t n = std::min(shownCount_, kRateSamples);
  if (n < 2) return 0;
  const int64_t last = shownAt_[(shownCount_ - 1) % kRateSamples];
  const int64_t first = shownAt_[(shownCount_ - n) % kRateSamples];
  if (TickCountMs() - last > 2000 || last <= first) return 0;
  return static_cast<double>(n - 1) * 1000.0 / static_cast<double>(last - first);
}

// ---- IConnectionSink ----

void TPushPanelSource::RunFrameLoop() {
  TServerPushConnection& k = *connection_;
  if (scanOf_ != k.BufferEmptied) {
    scan_ = TFrameScan{};
    scanOf_ = k.BufferEmptied;
  }
  const std::span<const uint8_t> filled(k.RecvBuffer.get(), static_cast<size_t>(std::max(k.BufLen, 0)));
  const TFramePath::TPass pass = path_->CutFrames(filled, config_.inputs, scan_);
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

void TPushPanelSource::ConnectionRunning(bool) {
  // Panel 1 of the status bar is the control's own stream's.
}

void TPushPanelSource::RequestSent(const std::string&) {}

void TPushPanelSource::ConnectionEnded(const std::string& reason, int64_t delayMs) {
  connection_->Abort();
  TSourceFailure f;
  f.reason = reason;
  f.peer = url_.HostText + ":" + url_.PortText;
  f.retryInMs = delayMs;
  host_.SourceFailed(f);
}

void TPushPanelSource::Reconnect() {
  connection_->Abort();
  host_.SourceAttempt();
  Connect();
}

void TPushPanelSource::CredentialsNeeded() {
  // No login panel for a panel's camera: the reason says what is wanted, and
  // the fix is in the camera's URL.
}

bool TPushPanelSource::CredentialsPending() const {
  return false;
}

void TPushPanelSource::StatusMessage(const std::string&) {
  // The panel's reason and its wait are the host's to show (SourceFailed),
  // kept by the panel's one liveness rule.
}

std::string TPushPanelSource::StatusMessageShown() const {
  return {};
}

void TPushPanelSource::Trace(const std::string& text) {
  host_.SourceTrace(text);
}

int64_t TPushPanelSource::WatchPanels(int64_t, int) {
  return -1;  // the panel's marks are its host's
}

// ---- IFramePathSink ----

void TPushPanelSource::ShowInPanel(int, const TPanelPicture& picture) {
  // A frame that did not decode changes nothing: the panel keeps its picture.
  if (picture.Kind != TPanelPicture::TKind::Composed || picture_.isNull()) return;
  ++framesDecoded_;
  shownAt_[shownCount_++ % kRateSamples] = TickCountMs();
  TSourcePicture shown;
  shown.picture = picture_;
  shown.info.wallClock = std::chrono::system_clock::now();
  shown.info.received = std::chrono::steady_clock::now();
  shown.info.sourceSize = picture.ComposedSize;
  shown.caption = picture.Caption;
  shown.hasCaption = true;
  if (picture.TitleComment) shown.titleComment = *picture.TitleComment;
  if (framesDecoded_ == 1 || shown.info.sourceSize != lastSize_) {
    lastSize_ = shown.info.sourceSize;
    host_.SourceOpened("mjpeg", lastSize_);
  }
  host_.SourcePicture(std::move(shown));
}

void TPushPanelSource::FrameCut(bool hadStart) {
  if (hadStart) connection_->FrameCut(TickCountMs());
}

void TPushPanelSource::FrameProcessed(std::span<const uint8_t>, const std::string&) {
  // A panel's server-push camera is not recorded.
}

bool TPushPanelSource::AlarmStripVisible(int) {
  return host_.SourceAlarmStripVisible();
}

void TPushPanelSource::AddPanelAlarmLine(int, std::string text, int number) {
  host_.SourceAlarmLine(std::move(text), number);
}

void TPushPanelSource::MergePanelAlarmLines(int) {
  host_.SourceAlarmLinesDone();
}

void TPushPanelSource::DecodeFailed(const std::string& what) {
  host_.SourceTrace("decompress error " + what);
}

void TPushPanelSource::DecodeWarning(const std::string& message) {
  host_.SourceTrace("decompress warning; " + message);
}

// ---- IPanelTargets ----

QImage& TPushPanelSource::NextPicture(int) {
  const QSize size = PanelSize(0);
  // The panel still shows the last picture: the next is drawn into a new
  // one rather than copied on write.
  if (picture_.size() != size || picture_.format() != QImage::Format_RGB32 || !picture_.isDetached())
    picture_ = size.isEmpty() ? QImage() : QImage(size, QImage::Format_RGB32);
  return picture_;
}

QSize TPushPanelSource::PanelSize(int) const {
  return host_.SourcePanelSize();
}

QImage& TPushPanelSource::StripPicture() {
  return strip_;
}

}  // namespace npk
