/*
 * Keeps one camera source for each panel in step with the settings and the layout. Sync compares
 * the URL a panel wants with the one its entry in panels_ has, and Start builds the configuration
 * and a source, which reports back through the panel's TLink to Attempt, Opened, Show and Failed.
 * These update the entry and the panel's watch in c_.Layout.Watch, from which the status bar, the
 * stall mark and Dump are filled. One timer serves the stall checks of all panels. StopAll sets
 * stopped_, which holds off LayoutChanged, Restart's new attempt and the timer until Sync clears
 * it.
 */
#include "control/PanelSources.h"

#include <QJsonObject>
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "control/NPKaltoImpl.h"
#include "display/StatusMessages.h"
#include "net/ReconnectPolicy.h"
#include "platform/Clock.h"
#include "platform/DisplayText.h"
#include "platform/ThreadWakeUp.h"
#include "pipeline/mwajpeg.h"
#include "sources/PanelCaption.h"
#include "sources/SourceFactory.h"
#include "sources/SourceReaper.h"
#include "sources/SourceUrl.h"

namespace npk {

namespace {

// Panel numbers start at 1 and index the arrays directly, with nothing subtracted. Nothing is
// checked here, so a number from outside has to be range-checked before.
size_t Index(int panel) {
  return static_cast<size_t>(panel);
}

}  // namespace

// The panel a source fills, as the source sees it: every call lands in its
// panel's entry, and a failure inside one is the panel's reason.
class TPanelSources::TLink final : public IPanelSourceHost {
 public:
  TLink(TPanelSources& owner, int panel) : o_(owner), n_(panel) {}

  void SourceAttempt() override {
    Guard([&] { o_.Attempt(n_); });
  }
  void SourceOpened(const std::string& codec, QSize size) override {
    Guard([&] { o_.Opened(n_, codec, size); });
  }
  void SourcePicture(TSourcePicture&& picture) override {
    Guard([&] { o_.Show(n_, std::move(picture)); });
  }
  void SourceFailed(const TSourceFailure& failure) override {
    Guard([&] { o_.Failed(n_, failure); });
  }
  // Uses the same message owner as DrainRecordingEvents, so the panel's newest recording message
  // replaces the last one, while the camera's own reason stands apart under kStatusOwnerPanel.
  void SourceRecordingMessage(const std::string& text) override {
    o_.c_.SetMessage(kStatusOwnerPanelRecording + n_, text, RecordingMessageKind(text));
  }
  bool SourceAlarmStripVisible() const override { return o_.c_.AlarmStripVisible(n_); }
  void SourceAlarmLine(std::string text, int number) override {
    o_.c_.AddPanelAlarmLine(n_, std::move(text), number);
  }
  void SourceAlarmLinesDone() override { o_.c_.MergePanelAlarmLines(n_); }
  QSize SourcePanelSize() const override { return o_.c_.Image[n_]->size(); }
  void SourceTrace(const std::string& text) override {
    o_.c_.TryDbug("Panel " + std::to_string(n_) + ": " + text);
  }

 private:
  template <typename F>
  void Guard(F&& f) {
    // The exception ends here instead of travelling back into the source that made the call; it is
    // reported under the panel's number and label.
    try {
      f();
    } catch (const std::exception& e) {
      o_.c_.ReportFailure("Panel " + std::to_string(n_), e.what(),
                          o_.Label(n_) + ": internal error: " + e.what());
    }
  }

  TPanelSources& o_;
  const int n_;
};

// Invalid, the state of an entry without a camera, breaks out of the switch and reads "none".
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
    : c_(control), recordingWake_(std::make_unique<TThreadWakeUp>([this] { DrainRecordingEvents(); })) {
  // The queue needs the wake-up's poster, so recordingWake_ has to exist first; a posted event
  // then leads to DrainRecordingEvents.
  recordingEvents_ = std::make_shared<TSourceEventQueue>(recordingWake_->Poster());
  // Single shot, because Watch works out a new due time on each run and starts the timer again
  // itself.
  watchdog_.setSingleShot(true);
  connect(&watchdog_, &QTimer::timeout, this, [this] { Watch(); });
  for (int n = 1; n <= kSourcePanels; ++n) links_[Index(n)] = std::make_unique<TLink>(*this, n);
}

TPanelSources::~TPanelSources() {
  // Nothing here waits: the sources let their threads go to the reaper, and
  // the recordings close their parts there.
  for (int n = 1; n <= kSourcePanels; ++n) {
    TPanelSource& p = panels_[Index(n)];
    p.Source.reset();
    if (p.Recorder) {
      p.Recorder->RequestStop();
      // The pointer moves into the task, which keeps the recorder alive until its Stop has run,
      // after this object is gone.
      Reap([recorder = std::move(p.Recorder)] { recorder->Stop(); });
    }
  }
}

// Only an RTSP URL counts: then panel 1 shows the control's URL through a source here, unless
// camera 1 has a URL of its own.
bool TPanelSources::ControlUrlIsCamera() const {
  return SourceKindOf(c_.Url.URLText) == TSourceKind::Rtsp;
}

// Empty means the panel is to have no source. With a camera "a" and a main stream "b", a panel in
// the grid gets "a" and gets "b" while it is shown alone; without a main stream it stays with "a".
std::string TPanelSources::WantedUrl(int panel) const {
  if (panel < 1 || panel > kSourcePanels) return {};
  const TCameraSettings& s = c_.Cameras;
  const std::string& camera = s.Camera[Index(panel)];
  if (camera.empty()) return panel == 1 && ControlUrlIsCamera() ? c_.Url.URLText : std::string();
  const std::string& main = s.CameraMain[Index(panel)];
  return !main.empty() && ShownAlone(panel) ? main : camera;
}

// Asks the settings alone, not whether a source runs or the panel is visible.
bool TPanelSources::OwnsPanel(int panel) const {
  if (panel < 1 || panel > kSourcePanels) return false;
  return !c_.Cameras.Camera[Index(panel)].empty() || (panel == 1 && ControlUrlIsCamera());
}

// Gaps count: with cameras on panels 1 and 6 the answer is 6, not 2.
int TPanelSources::HighestPanel() const {
  for (int n = kSourcePanels; n >= 1; --n)
    if (OwnsPanel(n)) return n;
  return 0;
}

// A main stream with the same URL as the camera is no switch of streams, so it counts as the
// sub-stream.
bool TPanelSources::IsMain(int panel, const std::string& url) const {
  return url == c_.Cameras.CameraMain[Index(panel)] && url != c_.Cameras.Camera[Index(panel)];
}

bool TPanelSources::ShownAlone(int panel) const {
  return c_.EnlargedPanel() == panel || (panel == 1 && c_.PanelsInUse() <= 1);
}

std::string TPanelSources::Label(int panel) const {
  const std::string& name = c_.Cameras.CameraName[Index(panel)];
  return name.empty() ? "Camera " + std::to_string(panel) : name;
}

TSourceConfig TPanelSources::ConfigFor(int panel, const std::string& url) const {
  TSourceConfig config;
  config.url = url;
  config.panel = panel;
  config.maxPixels = c_.FramePath.MaxPixels;
  config.transport = c_.Cameras.RtspTransport;
  // The server-push stream's watchdog: no data for stalltimeout ends the
  // attempt (0: only a stop ends it).
  config.readTimeoutMs = c_.Live.StallTimeout * 1000;
  // Opening keeps a limit even when reading has none: a StallTimeout of 20 gives 20000 ms for
  // both, 0 gives no read limit but 10000 ms to open.
  config.openTimeoutMs = c_.Live.StallTimeout > 0 ? c_.Live.StallTimeout * 1000 : 10000;
  config.live = c_.Live;
  config.inputs = c_.FrameInputs();
  // One camera, one panel: a "seq=" in its URL routes nothing elsewhere.
  config.inputs.Routing = TCameraRouting{};
  config.inputs.BwTest = false;
  config.decodeScale = c_.FramePath.DecodeScale;
  config.frameLoopBudgetMs = c_.FramePath.FrameLoopBudgetMs;
  config.greyOutput = c_.JPEGFileDecompressor1->GrayScaleOutput;
  config.maxMemoryToUse = c_.JPEGFileDecompressor1->MaxMemoryToUse;
  return config;
}

void TPanelSources::Start(int panel, const std::string& url, bool main) {
  TPanelSource& p = panels_[Index(panel)];
  // Stop comes first so that the old source's bytes are counted before a new one takes its place.
  Stop(panel);
  TPanelWatch& watch = c_.Layout.Watch[Index(panel)];
  // Restart clears Url beforehand, so a restart also begins its counts at 0, but the reason
  // already shown stays. Only a change from one camera to another drops it.
  if (p.Url != url) {
    p.Attempts = 0;
    p.Status = 0;
    // Another camera: the old one's reason is no longer true.
    if (!p.Url.empty() && watch.Reason().size()) {
      watch.End(true);
      ShowReason(panel);
    }
  }
  p.Url = url;
  p.Main = main;
  p.State = TPanelSourceState::Opening;
  // What was said of the panel's camera before (a refused value) no longer holds.
  if (watch.Reason().empty()) c_.SetMessage(kStatusOwnerPanel + panel, "");
  p.Source = MakePanelSource(ConfigFor(panel, url), *links_[Index(panel)]);
  if (!p.Source) {
    // The -1 means no retry, so the panel becomes Stopped: LayoutChanged passes it over, and the
    // next Sync tries again.
    Failed(panel, TSourceFailure{"not a camera URL", {}, 0, -1});
    return;
  }
  watch.Begin(TickCountMs());
  const QSize wanted = c_.Image[panel]->size();
  // A panel not laid out yet has no usable size; the empty QSize says so, and LayoutChanged sends
  // the real one later.
  p.Source->SetWantedSize(wanted.width() > 0 && wanted.height() > 0 ? wanted : QSize());
  // A recording goes on in the camera's next source.
  if (p.Recorder && p.Recorder->Recording()) p.Source->SetRecorder(p.Recorder);
  c_.TryDbug("Panel " + std::to_string(panel) + " opens " + RedactSourceUrl(url));
  // Comes after the wanted size and the recorder are set, so the source has both from its first
  // packet on.
  p.Source->Start();
  // The new attempt may be due before whatever the timer is waiting for.
  Watch();
}

void TPanelSources::Stop(int panel) {
  TPanelSource& p = panels_[Index(panel)];
  if (!p.Source) return;
  // Never waits: what the source still runs ends on the reaper's thread.
  p.Source->RequestStop();
  // Read before the source goes, so that BytesReceived does not drop when a source is replaced.
  // State, Url and the other fields are left to the caller.
  p.BytesBefore += p.Source->Stats().bytes;
  p.Source.reset();
}

void TPanelSources::Sync() {
  stopped_ = false;
  // Recordings come first: one that no longer applies has ended, and a new recorder is in place,
  // before Start hands the panel's recorder to a new source.
  SyncRecordings();
  for (int n = 1; n <= kSourcePanels; ++n) {
    TPanelSource& p = panels_[Index(n)];
    const std::string wanted = WantedUrl(n);
    if (wanted.empty()) {
      // Invalid marks an entry already cleared, so repeated calls do not clear it and redraw its
      // mark again.
      if (p.State != TPanelSourceState::Invalid) {
        Stop(n);
        p.Url.clear();
        p.Main = false;
        p.State = TPanelSourceState::Invalid;
        p.Codec.clear();
        p.Size = QSize();
        p.Status = 0;
        p.Attempts = 0;
        p.FramesShown = p.StreamFrames = 0;
        p.DelayCount = 0;
        c_.Layout.Watch[Index(n)].End(true);
        c_.ShowPanelMark(n);
        ShowReason(n);
      }
      continue;
    }
    // A panel opening, playing or waiting on the wanted URL is left alone, so a settings change
    // elsewhere does not interrupt it.
    if (p.State == TPanelSourceState::Invalid || p.State == TPanelSourceState::Stopped || p.Url != wanted)
      Start(n, wanted, IsMain(n, wanted));
  }
}

void TPanelSources::Restart(int panel) {
  if (panel < 1 || panel > kSourcePanels) return;
  TPanelSource& p = panels_[Index(panel)];
  Stop(panel);
  p.Url.clear();  // a new attempt from the start: the policy begins again
  // Invalid makes Sync start the panel again. After StopAll nothing may start, so only the URL is
  // cleared and the next Sync does the rest.
  if (!stopped_) {
    p.State = TPanelSourceState::Invalid;
    Sync();
  }
}

void TPanelSources::RestartAll() {
  for (int n = 1; n <= kSourcePanels; ++n)
    if (panels_[Index(n)].State != TPanelSourceState::Invalid) Restart(n);
}

void TPanelSources::StopAll() {
  stopped_ = true;
  watchdog_.stop();
  for (int n = 1; n <= kSourcePanels; ++n) {
    TPanelSource& p = panels_[Index(n)];
    // Before Stop, because EndRecording detaches the recorder from a source that must still exist;
    // and before the Invalid check, so no panel's recording is passed over.
    EndRecording(n, true);
    if (p.State == TPanelSourceState::Invalid) continue;
    Stop(n);
    p.State = TPanelSourceState::Stopped;
    c_.Layout.Watch[Index(n)].End(false);
    c_.ShowPanelMark(n);
    // No attempt follows: "retrying in" no longer holds (the dump keeps the reason).
    c_.SetMessage(kStatusOwnerPanel + n, "");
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
    // Same stream, new panel size: the source is told the size and runs on without reconnecting.
    if (p.Source && size.width() > 0 && size.height() > 0) p.Source->SetWantedSize(size);
  }
  // Panels may have been hidden or shown, which the stall check takes into account.
  Watch();
}

void TPanelSources::CountStreamFrame(int panel) {
  if (panel >= 1 && panel <= kSourcePanels) ++panels_[Index(panel)].StreamFrames;
}

// ---- What the sources say ----

void TPanelSources::Attempt(int panel) {
  TPanelSource& p = panels_[Index(panel)];
  // A report that comes when the entry holds no source is dropped, so it cannot bring a stopped
  // panel back to life.
  if (!p.Source) return;
  ++p.Attempts;
  // A playing panel stays Playing through a new attempt; only a failure or a stop takes it out of
  // that state.
  if (p.State == TPanelSourceState::Waiting) p.State = TPanelSourceState::Opening;
  c_.Layout.Watch[Index(panel)].Attempt(TickCountMs());
}

// The state does not change here: the panel counts as playing from its first picture, in Show.
void TPanelSources::Opened(int panel, const std::string& codec, QSize size) {
  TPanelSource& p = panels_[Index(panel)];
  p.Codec = codec;
  p.Size = size;
  c_.TryDbug("Panel " + std::to_string(panel) + " plays " + codec + " " + std::to_string(size.width()) + "x" +
             std::to_string(size.height()));
  if (!c_.Url.MultiCamera && c_.Display.StatLine && ControlUrlIsCamera())
    c_.StatusBar1->SetPanelText(0, ShownSizeText());
}

void TPanelSources::Failed(int panel, const TSourceFailure& failure) {
  TPanelSource& p = panels_[Index(panel)];
  TPanelWatch& watch = c_.Layout.Watch[Index(panel)];
  // Compared before watch.Failed stores the new reason. A camera failing again for the same reason
  // gets a fresh retry time in its message but is not echoed again.
  const bool news = failure.reason != watch.Reason();
  watch.Failed(failure.reason);
  p.Status = failure.status;
  p.RetryDelayMs = std::max<int64_t>(failure.retryInMs, 0);
  // A retryInMs of 5000 gives Waiting with a delay of 5000, and 0 is still a retry; -1 gives
  // Stopped with the delay held at 0. ShowReason reads both fields, so they are set before it.
  p.State = failure.retryInMs >= 0 ? TPanelSourceState::Waiting : TPanelSourceState::Stopped;
  ShowReason(panel);
  if (news) c_.EchoReason(c_.Messages().Of(kStatusOwnerPanel + panel));
  c_.DisplayStats();
}

void TPanelSources::ShowReason(int panel) {
  const TPanelSource& p = panels_[Index(panel)];
  const std::string& reason = c_.Layout.Watch[Index(panel)].Reason();
  std::string text;
  // Without a reason the text stays empty, and setting it takes the panel's message away.
  if (!reason.empty()) {
    const std::string named = Label(panel) + ": " + ReasonMessage(reason);
    text = p.State == TPanelSourceState::Stopped ? named : ReconnectText(p.RetryDelayMs, named);
  }
  c_.SetMessage(kStatusOwnerPanel + panel, text);
}

void TPanelSources::Show(int panel, TSourcePicture&& picture) {
  TPanelSource& p = panels_[Index(panel)];
  if (!p.Source) return;
  const int64_t now = TickCountMs();
  p.State = TPanelSourceState::Playing;
  TPanelWatch& watch = c_.Layout.Watch[Index(panel)];
  // Read before watch.Picture, which can change the mark; a panel that was marked needs its mark
  // redrawn and its next check planned.
  const bool wasMarked = watch.Marked();
  // Its reason goes once the attempt has run clean.
  if (watch.Picture(now)) {
    p.Status = 0;
    ShowReason(panel);
  }
  if (wasMarked) {
    c_.ShowPanelMark(panel);
    Watch();
  }
  ++p.FramesShown;
  ++c_.Statistics.StatFrames;

  TPanelPicture shown;
  shown.Kind = TPanelPicture::TKind::Whole;
  shown.Whole = std::move(picture.picture);
  shown.Caption = PanelCaption(c_.Cameras.CameraName[Index(panel)], picture);
  // Points into picture, which outlives the ShowInPanel call below; the pointer must not be kept
  // after it.
  if (picture.titleComment) shown.TitleComment = &*picture.titleComment;
  handOver_ = true;
  c_.ShowInPanel(panel, shown);
  handOver_ = false;
  // ShowInPanel paints at once (repaint): the delay the viewer adds ends here.
  const std::chrono::duration<float, std::milli> delay = std::chrono::steady_clock::now() - picture.info.received;
  // DelayCount keeps growing and its remainder picks the slot, so once the array is full the
  // newest sample overwrites the oldest.
  p.DelayMs[p.DelayCount++ % TPanelSource::kDelaySamples] = delay.count();
  c_.DisplayStats();
}

void TPanelSources::Watch() {
  // Stopped before the stopped_ check, so no old timer is left running after StopAll.
  watchdog_.stop();
  const int stallTimeS = c_.Live.StallTime;
  if (stopped_) return;
  const int64_t now = TickCountMs();
  int64_t nextMs = -1;
  for (int n = 1; n <= kSourcePanels; ++n) {
    const TPanelSource& p = panels_[Index(n)];
    if (p.State == TPanelSourceState::Invalid || p.State == TPanelSourceState::Stopped) continue;
    TPanelWatch& watch = c_.Layout.Watch[Index(n)];
    const bool wasMarked = watch.Marked();
    const int64_t ms = watch.Check(now, stallTimeS, !c_.Panel[n]->isHidden());
    if (watch.Marked() != wasMarked) c_.ShowPanelMark(n);
    // A negative result means nothing is due for that panel. Results of 4000, -1 and 1500 leave
    // 1500, and the timer is set to 1501 ms.
    if (ms >= 0 && (nextMs < 0 || ms < nextMs)) nextMs = ms;
  }
  // The extra millisecond lets the due time pass before the check. The limit of 24 hours keeps the
  // value within an int; a timer that fires early only checks and plans again.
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
    // Bytes of earlier sources plus those of the running one. Sync does not clear BytesBefore, so
    // cameras since removed still count.
    bytes += p.BytesBefore + (p.Source ? p.Source->Stats().bytes : 0);
  }
  return bytes;
}

std::string TPanelSources::ShownSizeText() const {
  for (int n = 1; n <= kSourcePanels; ++n) {
    const TPanelSource& p = panels_[Index(n)];
    // The first visible panel with a source and a known stream size speaks for the whole window;
    // the text is empty if there is none.
    if (p.Source && !p.Size.isEmpty() && !c_.Panel[n]->isHidden())
      return std::to_string(p.Size.width()) + "x" + std::to_string(p.Size.height());
  }
  return {};
}

namespace {
// The median and the 95th percentile of a panel's delay samples.
std::pair<double, double> DelayPercentiles(const TPanelSource& p) {
  // DelayCount may exceed the array, so it is capped; the order of the samples does not matter, as
  // they are sorted.
  const size_t n = std::min(p.DelayCount, TPanelSource::kDelaySamples);
  if (n == 0) return {0, 0};
  std::vector<float> v(p.DelayMs.begin(), p.DelayMs.begin() + static_cast<std::ptrdiff_t>(n));
  std::sort(v.begin(), v.end());
  auto at = [&](double q) {
    // Rounds to the nearest rank: with 5 samples the median is index 2 (0.5 * 4 + 0.5 = 2.5, cut
    // to 2) and the 95th percentile index 4 (4.3), the largest.
    return static_cast<double>(v[static_cast<size_t>(q * static_cast<double>(n - 1) + 0.5)]);
  };
  return {at(0.5), at(0.95)};
}
}  // namespace

QJsonArray TPanelSources::Dump() const {
  QJsonArray out;
  for (int n = 1; n <= kSourcePanels; ++n) {
    const TPanelSource& p = panels_[Index(n)];
    // A camera that is set but not yet started is still listed, with the URL it would open.
    if (p.State == TPanelSourceState::Invalid && !OwnsPanel(n)) continue;
    const TSourceStats stats = p.Source ? p.Source->Stats() : TSourceStats{};
    QJsonObject o;
    o["Panel"] = n;
    o["Url"] = DisplayText(RedactSourceUrl(p.Url.empty() ? WantedUrl(n) : p.Url));
    o["Stream"] = p.Main ? "main" : "sub";
    o["Name"] = DisplayText(c_.Cameras.CameraName[Index(n)]);
    o["Codec"] = QString::fromStdString(p.Codec);
    // A default QSize is -1 by -1, which is written as 0.
    o["Width"] = p.Size.width() > 0 ? p.Size.width() : 0;
    o["Height"] = p.Size.height() > 0 ? p.Size.height() : 0;
    o["Frames"] = static_cast<double>(p.FramesShown);
    o["FramesDecoded"] = static_cast<double>(stats.framesDecoded);
    o["FramesDropped"] = static_cast<double>(stats.framesDropped);
    o["StreamFramesCounted"] = static_cast<double>(p.StreamFrames);
    o["Rate"] = stats.framesPerSecond;
    o["State"] = PanelSourceStateText(p.State);
    o["Reason"] = DisplayText(c_.Layout.Watch[Index(n)].Reason());
    o["Status"] = p.Status;
    o["Attempts"] = p.Attempts;
    const auto [delayMedian, delay95] = DelayPercentiles(p);
    o["DelayMedianMs"] = delayMedian;
    o["Delay95Ms"] = delay95;
    // RetryDelayMs keeps its last value after the retry, so it is given only while the panel
    // waits.
    o["RetryInMs"] = static_cast<double>(p.State == TPanelSourceState::Waiting ? p.RetryDelayMs : 0);
    o["Recording"] = p.Recorder && p.Recorder->Recording();
    o["RecordingPaths"] = RecordingPaths(n);
    out.append(o);
  }
  return out;
}

}  // namespace npk
