#include "control/PanelSources.h"

#include <QJsonObject>
#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

#include "control/NPKaltoImpl.h"
#include "platform/Clock.h"
#include "platform/DisplayText.h"
#include "platform/FormatSettings.h"
#include "platform/ThreadWakeUp.h"
#include "sources/SourceUrl.h"

namespace npk {

namespace {

TCivilTime CivilTimeOf(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  return TCivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour,        local.tm_min,     local.tm_sec};
}

size_t Index(int panel) {
  return static_cast<size_t>(panel);
}

}  // namespace

bool IsCameraUrl(std::string_view value) {
  return !CameraUrlRefusal(value);
}

const char* PanelSourceStateText(TPanelSourceState state) {
  switch (state) {
    case TPanelSourceState::Opening:
      return "opening";
    case TPanelSourceState::Playing:
      return "playing";
    case TPanelSourceState::Waiting:
      return "waiting";
    case TPanelSourceState::Stopped:
      return "stopped";
    case TPanelSourceState::Invalid:
      break;
  }
  return "none";
}

TPanelSources::TPanelSources(TNPKaltoPlugin& control)
    : c_(control), wakeUp_(std::make_unique<TThreadWakeUp>([this] { Drain(); })) {
  watchdog_.setSingleShot(true);
  connect(&watchdog_, &QTimer::timeout, this, [this] { Watch(); });
  for (int n = 1; n <= kSourcePanels; ++n) {
    TPanelSource& p = panels_[Index(n)];
    p.Slot = std::make_unique<TPictureSlot>([this] { Wake(); });
    p.Events = std::make_unique<TSourceEventQueue>([this] { Wake(); });
    p.RetryTimer = std::make_unique<QTimer>();
    p.RetryTimer->setSingleShot(true);
    connect(p.RetryTimer.get(), &QTimer::timeout, this, [this, n] {
      TPanelSource& q = panels_[Index(n)];
      if (q.State == TPanelSourceState::Waiting) Start(n, q.Url, q.Main);
    });
  }
}

TPanelSources::~TPanelSources() {
  // Every thread is joined before the slots and queues it writes go; a wake-up
  // still queued dies with this object.
  RequestStopAll();
  for (int n = 1; n <= kSourcePanels; ++n) {
    if (panels_[Index(n)].Source) panels_[Index(n)].Source->Stop();
    if (panels_[Index(n)].Recorder) panels_[Index(n)].Recorder->Stop();
  }
}

void TPanelSources::RequestStopAll() {
  // All asked first, then joined one by one: they end side by side, so
  // sixteen dead cameras take one camera's stop, not sixteen.
  for (int n = 1; n <= kSourcePanels; ++n)
    if (panels_[Index(n)].Source) panels_[Index(n)].Source->RequestStop();
}

bool TPanelSources::ControlUrlIsCamera() const {
  return RtspSchemeOf(c_.Url.URLText) != TRtspScheme::Invalid;
}

std::string TPanelSources::WantedUrl(int panel) const {
  if (panel < 1 || panel > kSourcePanels) return {};
  const TCameraSettings& s = c_.Cameras;
  const std::string& camera = s.Camera[Index(panel)];
  if (camera.empty()) return panel == 1 && ControlUrlIsCamera() ? c_.Url.URLText : std::string();
  const std::string& main = s.CameraMain[Index(panel)];
  return !main.empty() && ShownAlone(panel) ? main : camera;
}

bool TPanelSources::OwnsPanel(int panel) const {
  if (panel < 1 || panel > kSourcePanels) return false;
  return !c_.Cameras.Camera[Index(panel)].empty() || (panel == 1 && ControlUrlIsCamera());
}

int TPanelSources::HighestPanel() const {
  for (int n = kSourcePanels; n >= 1; --n)
    if (OwnsPanel(n)) return n;
  return 0;
}

bool TPanelSources::IsMain(int panel, const std::string& url) const {
  return url == c_.Cameras.CameraMain[Index(panel)] && url != c_.Cameras.Camera[Index(panel)];
}

bool TPanelSources::ShownAlone(int panel) const {
  return c_.EnlargedPanel() == panel || (panel == 1 && c_.PanelsInUse() <= 1);
}

TRtspConfig TPanelSources::ConfigFor(int panel, const std::string& url) const {
  TRtspConfig config;
  config.url = url;
  config.transport = c_.Cameras.RtspTransport;
  // The server-push stream's watchdog: no data for stalltimeout ends the
  // attempt (0: only a stop ends it).
  config.readTimeoutMs = c_.Live.StallTimeout * 1000;
  config.openTimeoutMs = c_.Live.StallTimeout > 0 ? c_.Live.StallTimeout * 1000 : 10000;
  config.maxPixels = c_.FramePath.MaxPixels;
  config.tag = panel;
  return config;
}

void TPanelSources::Start(int panel, const std::string& url, bool main) {
  TPanelSource& p = panels_[Index(panel)];
  Stop(panel);
  if (p.Url != url) {
    p.Policy = ReconnectPolicy();
    p.Attempts = 0;
    p.Reason.clear();
    p.Status = 0;
  }
  p.Url = url;
  p.Main = main;
  p.State = TPanelSourceState::Opening;
  ++p.Attempts;
  if (IsPushCameraScheme(url)) return StartPush(panel, url);
  TRtspConfig config = ConfigFor(panel, url);
  // A recording takes the camera's audio too; it goes on in this source.
  config.audio = p.Recorder && p.Recorder->Recording();
  p.Audio = config.audio;
  p.Source = std::make_unique<TRtspSource>(std::move(config), *p.Slot, *p.Events);
  if (p.Audio) p.Source->AttachRecorder(p.Recorder);
  const QSize wanted = c_.Image[panel]->size();
  p.Source->SetWantedSize(wanted.width() > 0 && wanted.height() > 0 ? wanted : QSize());
  const int64_t now = TickCountMs();
  p.Policy.ConnectionStarted(now);
  // The frozen mark counts from the start of the wait, as the stream's does.
  if (c_.Layout.PanelFrameTick[Index(panel)] == 0 || !c_.Layout.PanelHadFrame[Index(panel)])
    c_.Layout.PanelFrameTick[Index(panel)] = now;
  c_.TryDbug("Panel " + std::to_string(panel) + " opens " + RedactSourceUrl(url));
  p.Source->Start();
  Watch();
}

void TPanelSources::StartPush(int panel, const std::string& url) {
  TPanelSource& p = panels_[Index(panel)];
  p.Push = std::make_unique<TPanelPushSource>(c_, *this, p, panel, url);
  // The frozen mark counts from the start of the wait, as the stream's does;
  // the connection's own watchdog times it.
  if (c_.Layout.PanelFrameTick[Index(panel)] == 0 || !c_.Layout.PanelHadFrame[Index(panel)])
    c_.Layout.PanelFrameTick[Index(panel)] = TickCountMs();
  c_.TryDbug("Panel " + std::to_string(panel) + " opens " + RedactSourceUrl(url));
  p.Push->Start();
}

void TPanelSources::HandOver(int panel, const TPanelPicture& picture) {
  handOver_ = true;
  c_.ShowInPanel(panel, picture);
  handOver_ = false;
}

void TPanelSources::Stop(int panel) {
  TPanelSource& p = panels_[Index(panel)];
  p.RetryTimer->stop();
  if (p.Push) {
    p.Push->Stop();
    p.BytesBefore += p.Push->BytesReceived();
    p.Push.reset();
  }
  if (!p.Source) return;
  p.Source->Stop();
  p.BytesBefore += p.Source->Stats().bytes;
  p.Source.reset();
  // What the joined thread left is of a stream no longer shown (its last
  // picture stays in the panel until the next stream's first); what its
  // recording said still counts.
  for (const TSourceEvent& e : p.Events->TakeAll()) RecordingEvent(panel, e);
  p.Slot->Take();
}

void TPanelSources::Sync() {
  stopped_ = false;
  SyncRecordings();
  for (int n = 1; n <= kSourcePanels; ++n) {
    TPanelSource& p = panels_[Index(n)];
    const std::string wanted = WantedUrl(n);
    if (wanted.empty()) {
      if (p.State != TPanelSourceState::Invalid) {
        Stop(n);
        p.Url.clear();
        p.Main = false;
        p.State = TPanelSourceState::Invalid;
        p.Codec.clear();
        p.Size = QSize();
        p.Reason.clear();
        p.Status = 0;
        p.Attempts = 0;
        p.FramesShown = p.StreamFrames = 0;
        p.DelayCount = 0;
        c_.SetPanelStalled(n, false);
      }
      continue;
    }
    if (p.State == TPanelSourceState::Invalid || p.State == TPanelSourceState::Stopped || p.Url != wanted)
      Start(n, wanted, IsMain(n, wanted));
  }
}

void TPanelSources::Restart(int panel) {
  if (panel < 1 || panel > kSourcePanels) return;
  TPanelSource& p = panels_[Index(panel)];
  Stop(panel);
  p.Url.clear();  // a new attempt from the start: the policy begins again
  if (!stopped_) {
    p.State = TPanelSourceState::Invalid;
    Sync();
  }
}

void TPanelSources::RestartAll() {
  RequestStopAll();
  for (int n = 1; n <= kSourcePanels; ++n)
    if (panels_[Index(n)].State != TPanelSourceState::Invalid) Restart(n);
}

void TPanelSources::StopAll() {
  stopped_ = true;
  watchdog_.stop();
  RequestStopAll();
  for (int n = 1; n <= kSourcePanels; ++n) {
    TPanelSource& p = panels_[Index(n)];
    EndRecording(n, true);
    if (p.State == TPanelSourceState::Invalid) continue;
    Stop(n);
    p.State = TPanelSourceState::Stopped;
    c_.SetPanelStalled(n, false);
  }
}

void TPanelSources::LayoutChanged() {
  if (stopped_) return;
  for (int n = 1; n <= kSourcePanels; ++n) {
    TPanelSource& p = panels_[Index(n)];
    if (p.State == TPanelSourceState::Invalid || p.State == TPanelSourceState::Stopped) continue;
    const std::string wanted = WantedUrl(n);
    if (!wanted.empty() && wanted != p.Url) {
      // Sub-stream to main stream or back: the panel keeps its last picture
      // until the other stream's first.
      Start(n, wanted, IsMain(n, wanted));
      continue;
    }
    const QSize size = c_.Image[n]->size();
    if (p.Source && size.width() > 0 && size.height() > 0) p.Source->SetWantedSize(size);
  }
}

void TPanelSources::CountStreamFrame(int panel) {
  if (panel >= 1 && panel <= kSourcePanels) ++panels_[Index(panel)].StreamFrames;
}

void TPanelSources::Wake() {
  // On a source's thread: one write to the window thread's wake-up; the
  // slots' flags keep it to one per hand-over until Drain takes.
  wakeUp_->Post();
}

void TPanelSources::Drain() {
  bool shown = false;
  for (int n = 1; n <= kSourcePanels; ++n) {
    TPanelSource& p = panels_[Index(n)];
    bool ended = false;
    for (const TSourceEvent& e : p.Events->TakeAll()) {
      if (e.kind == TSourceEventKind::Ended)
        ended = true;
      else
        Handle(n, e);
    }
    if (auto picture = p.Slot->Take()) {
      if (p.Source) {
        Show(n, std::move(*picture));
        shown = true;
      }
    }
    if (ended && p.Source) Ended(n);
  }
  if (shown) c_.DisplayStats();
}

void TPanelSources::Handle(int panel, const TSourceEvent& e) {
  TPanelSource& p = panels_[Index(panel)];
  RecordingEvent(panel, e);
  if (!p.Source) return;
  if (e.kind == TSourceEventKind::Opened) {
    p.Codec = e.codec;
    p.Size = e.size;
    c_.TryDbug("Panel " + std::to_string(panel) + " plays " + e.codec + " " + std::to_string(e.size.width()) +
               "x" + std::to_string(e.size.height()));
    if (!c_.Url.MultiCamera && c_.Display.StatLine && ControlUrlIsCamera())
      c_.StatusBar1->SetPanelText(0, ShownSizeText());
  } else if (e.kind == TSourceEventKind::Error) {
    p.Reason = e.text;
    p.Status = e.status;
  }
}

void TPanelSources::Ended(int panel) {
  TPanelSource& p = panels_[Index(panel)];
  Stop(panel);
  if (p.Reason.empty()) p.Reason = kReasonServerClosed;
  p.RetryDelayMs = p.Policy.ConnectionEnded(p.Reason, TickCountMs());
  p.State = TPanelSourceState::Waiting;
  c_.StatMsg(ReconnectText(p.RetryDelayMs, PanelLabel(panel) + ": " + p.Reason));
  c_.TryDbug("Panel " + std::to_string(panel) + " ended: " + p.Reason);
  p.RetryTimer->start(static_cast<int>(std::min<int64_t>(p.RetryDelayMs, ReconnectPolicy::kMaxDelayMs * 2)));
  c_.DisplayStats();
}

void TPanelSources::Show(int panel, TSlotPicture&& picture) {
  TPanelSource& p = panels_[Index(panel)];
  const auto n = Index(panel);
  const int64_t now = TickCountMs();
  const bool first = p.State != TPanelSourceState::Playing;
  p.State = TPanelSourceState::Playing;
  if (first && !p.Reason.empty()) {
    // Back after a failure: its reason no longer holds.
    p.Reason.clear();
    p.Status = 0;
    c_.StatMsg("");
  }
  p.Policy.FrameReceived(now);
  ++p.FramesShown;
  ++c_.Statistics.StatFrames;
  c_.Layout.PanelFrameTick[n] = now;
  c_.Layout.PanelHadFrame[n] = true;
  if (c_.Layout.PanelStalled[n]) {
    c_.SetPanelStalled(panel, false);
    Watch();
  }
  // A picture converted for another size (the layout changed since): the
  // next ones come at the panel's size.
  const QSize size = c_.Image[panel]->size();
  if (size.width() > 0 && size.height() > 0 && picture.picture.size() != size) p.Source->SetWantedSize(size);

  TPanelPicture shown;
  shown.Kind = TPanelPicture::TKind::Whole;
  shown.Whole = std::move(picture.picture);
  shown.Caption = Caption(panel, picture.info);
  handOver_ = true;
  c_.ShowInPanel(panel, shown);
  handOver_ = false;
  // ShowInPanel paints at once (repaint): the delay the viewer adds ends here.
  const std::chrono::duration<float, std::milli> delay =
      std::chrono::steady_clock::now() - picture.info.received;
  p.DelayMs[p.DelayCount++ % TPanelSource::kDelaySamples] = delay.count();
}

std::string TPanelSources::Caption(int panel, const TPictureInfo& info) const {
  const TFormatSettings& f = FormatSettings();
  const TCivilTime t = CivilTimeOf(info.wallClock);
  return c_.Cameras.CameraName[Index(panel)] + " " + FormatDateTime(f.ShortDateFormat, t) + " " +
         FormatDateTime(f.LongTimeFormat, t);
}

std::string TPanelSources::PanelLabel(int panel) const {
  const std::string& name = c_.Cameras.CameraName[Index(panel)];
  return name.empty() ? "Camera " + std::to_string(panel) : name;
}

void TPanelSources::Watch() {
  watchdog_.stop();
  const int stallTimeS = c_.Live.StallTime;
  if (stopped_ || stallTimeS <= 0) return;
  const int64_t now = TickCountMs();
  int64_t nextMs = -1;
  for (int n = 1; n <= kSourcePanels; ++n) {
    const TPanelSource& p = panels_[Index(n)];
    const auto i = Index(n);
    if (p.State == TPanelSourceState::Invalid || p.State == TPanelSourceState::Stopped || p.Push) continue;
    if (c_.Panel[n]->isHidden() || c_.Layout.PanelStalled[i]) continue;
    if (c_.Layout.PanelFrameTick[i] == 0) c_.Layout.PanelFrameTick[i] = now;
    if (WatchdogDue(c_.Layout.PanelFrameTick[i], now, stallTimeS)) {
      c_.SetPanelStalled(n, true, now);
    } else {
      const int64_t ms = WatchdogRemainingMs(c_.Layout.PanelFrameTick[i], now, stallTimeS);
      if (ms >= 0 && (nextMs < 0 || ms < nextMs)) nextMs = ms;
    }
  }
  if (nextMs >= 0) watchdog_.start(static_cast<int>(std::min<int64_t>(nextMs + 1, 24LL * 3600 * 1000)));
}

bool TPanelSources::AnyPlaying() const {
  for (int n = 1; n <= kSourcePanels; ++n)
    if (panels_[Index(n)].State == TPanelSourceState::Playing) return true;
  return false;
}

uint64_t TPanelSources::BytesReceived() const {
  uint64_t bytes = 0;
  for (int n = 1; n <= kSourcePanels; ++n) {
    const TPanelSource& p = panels_[Index(n)];
    bytes +=
        p.BytesBefore + (p.Source ? p.Source->Stats().bytes : 0) + (p.Push ? p.Push->BytesReceived() : 0);
  }
  return bytes;
}

std::string TPanelSources::ShownSizeText() const {
  for (int n = 1; n <= kSourcePanels; ++n) {
    const TPanelSource& p = panels_[Index(n)];
    if ((p.Source || p.Push) && !p.Size.isEmpty() && !c_.Panel[n]->isHidden())
      return std::to_string(p.Size.width()) + "x" + std::to_string(p.Size.height());
  }
  return {};
}

namespace {
// The median and the 95th percentile of a panel's delay samples.
std::pair<double, double> DelayPercentiles(const TPanelSource& p) {
  const size_t n = std::min(p.DelayCount, TPanelSource::kDelaySamples);
  if (n == 0) return {0, 0};
  std::vector<float> v(p.DelayMs.begin(), p.DelayMs.begin() + static_cast<std::ptrdiff_t>(n));
  std::sort(v.begin(), v.end());
  auto at = [&](double q) {
    return static_cast<double>(v[static_cast<size_t>(q * static_cast<double>(n - 1) + 0.5)]);
  };
  return {at(0.5), at(0.95)};
}
}  // namespace

QJsonArray TPanelSources::Dump() const {
  QJsonArray out;
  for (int n = 1; n <= kSourcePanels; ++n) {
    const TPanelSource& p = panels_[Index(n)];
    if (p.State == TPanelSourceState::Invalid && !OwnsPanel(n)) continue;
    TRtspStats stats = p.Source ? p.Source->Stats() : TRtspStats{};
    if (p.Push) {
      stats.framesDecoded = p.Push->FramesDecoded();
      stats.framesPerSecond = p.Push->FramesPerSecond();
    }
    QJsonObject o;
    o["Panel"] = n;
    o["Url"] = DisplayText(RedactSourceUrl(p.Url.empty() ? WantedUrl(n) : p.Url));
    o["Stream"] = p.Main ? "main" : "sub";
    o["Name"] = DisplayText(c_.Cameras.CameraName[Index(n)]);
    o["Codec"] = QString::fromStdString(p.Codec);
    o["Width"] = p.Size.width() > 0 ? p.Size.width() : 0;
    o["Height"] = p.Size.height() > 0 ? p.Size.height() : 0;
    o["Frames"] = static_cast<double>(p.FramesShown);
    o["FramesDecoded"] = static_cast<double>(stats.framesDecoded);
    o["FramesDropped"] = static_cast<double>(p.Slot->Overwritten());
    o["StreamFramesCounted"] = static_cast<double>(p.StreamFrames);
    o["Rate"] = stats.framesPerSecond;
    o["State"] = PanelSourceStateText(p.State);
    o["Reason"] = DisplayText(p.Reason);
    o["Status"] = p.Status;
    o["Attempts"] = p.Attempts;
    const auto [delayMedian, delay95] = DelayPercentiles(p);
    o["DelayMedianMs"] = delayMedian;
    o["Delay95Ms"] = delay95;
    o["RetryInMs"] = static_cast<double>(p.State == TPanelSourceState::Waiting ? p.RetryDelayMs : 0);
    o["Recording"] = p.Recorder && p.Recorder->Recording();
    o["RecordingPaths"] = RecordingPaths(n);
    out.append(o);
  }
  return out;
}

}  // namespace npk
