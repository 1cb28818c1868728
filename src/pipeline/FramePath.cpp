#include "pipeline/FramePath.h"

#include <QElapsedTimer>
#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "pipeline/DecodePool.h"
#include "pipeline/FrameCompositor.h"
#include "pipeline/FrameScanner.h"
#include "pipeline/ZoneOverlay.h"
#include "pipeline/mwajpeg.h"

namespace npk {

namespace {

// The smallest of 1/1, 1/2, 1/4 and 1/8 of the picture that still covers
// width x height (the library rounds scaled sizes up).
int FitScale(int imageWidth, int imageHeight, int width, int height) {
  for (int denom : {8, 4, 2})
    if ((imageWidth + denom - 1) / denom >= width && (imageHeight + denom - 1) / denom >= height)
      return denom;
  return 1;
}

}  // namespace

int TCameraRouting::PanelsOf(bool hasComment, int32_t camera, std::array<int, kSourcePanels>& panels) const {
  if (!hasComment || !MultiCamera) {
    panels[0] = 1;
    return 1;
  }
  int n = 0;
  for (int i = 1; i <= std::min(SeqCount, kSourcePanels); ++i)
    if (SeqCamera[static_cast<size_t>(i)] == camera) panels[static_cast<size_t>(n++)] = i;
  return n;
}

int TCameraRouting::TextPanelFor(int32_t camera) const {
  if (MultiCamera)
    for (int i = 1; i <= std::min(SeqCount, kSourcePanels); ++i)
      if (SeqCamera[static_cast<size_t>(i)] == camera) return i;
  return 1;
}

// One reading of a comment: the result, its zones and its alarm lines, kept
// so that the plan and the captions of a frame read its comment once. Which
// alarm strips are visible is asked when the lines are handed on.
struct TFramePath::TCommentRead final : CommentSink {
  struct Line {
    int panel;
    std::string text;
    int number;
  };

  void DrawZone(std::string_view zoneValue) override { zones.emplace_back(zoneValue); }
  int TextPanelFor(int frameCamera) override { return routing->TextPanelFor(frameCamera); }
  bool StripVisible(int) override { return true; }
  void AddAlarmLine(int panel, std::string line, int number) override {
    lines.push_back(Line{panel, std::move(line), number});
  }
  void MergeAlarmLines(int) override {}

  bool valid = false;  // read for the frame being processed
  std::string text;
  int32_t cameraBefore = 0;
  CommentResult result;
  std::vector<std::string> zones;
  std::vector<Line> lines;
  const TCameraRouting* routing = nullptr;
};

// The decoder's row sink: the plan at the header, the rows to the compositor.
struct TFramePath::TRows final : TJPEGRowSink {
  explicit TRows(TFramePath& p) : path(p) {}
  TJPEGRowRequest Header(const TJPEGImageInfo& image) override { return path.PlanFrame(image); }
  void BeginRows(const TJPEGRowFormat& format) override {
    path.compositor_->Begin(format);
    // The comment's zones are outlined on the rows as they are composed.
    for (const std::string& zone : path.plan_ ? path.plan_->Zones : path.read_->zones) path.OutlineZone(zone);
  }
  uint8_t* RowTarget(int y, int slot) override { return path.compositor_->RowTarget(y, slot); }
  void TakeRows(int first, int count, uint8_t* const* rows) override {
    path.compositor_->TakeRows(first, count, rows);
  }
  void TakePlanes(int first, int count, const TJPEGPlanes& planes) override {
    path.compositor_->TakePlanes(first, count, planes);
  }

  TFramePath& path;
};

TFramePath::TFramePath(TFramePathState& state, IPanelTargets& targets, IFramePathSink& sink)
    : state_(state),
      targets_(targets),
      sink_(sink),
      decoder_(std::make_unique<TJPEGFileDecompressor>()),
      rows_(std::make_unique<TRows>(*this)),
      read_(std::make_unique<TCommentRead>()) {
  ConfigureForLiveVideo(*decoder_);
  decoder_->OnJPEGComment = [this](TJPEGBase&, const char* c) { state_.CommentText = c ? c : ""; };
  decoder_->OnWarning = [this](const std::string& m) {
    if (!muteWarnings_) sink_.DecodeWarning(m);
  };
}

TFramePath::~TFramePath() = default;

TFramePath::TPass TFramePath::CutFrames(std::span<const uint8_t> bytes, const TFramePathInputs& in) {
  TFrameScan scan;
  return CutFrames(bytes, in, scan);
}

TFramePath::TPass TFramePath::CutFrames(std::span<const uint8_t> bytes, const TFramePathInputs& in,
                                        TFrameScan& scan) {
  // Fewer bytes than were scanned: not the buffer the scan was of.
  if (scan.from > bytes.size()) scan = TFrameScan{};
  UpdatePool();
  TPass pass;
  if (pool_ && waiting_) {
    pass.waiting = true;
    return pass;
  }
  QElapsedTimer timer;
  timer.start();
  bool consumed = false;
  for (;;) {
    const auto frame = FindFrame(bytes, scan);
    if (!frame) break;
    // Past its budget a pass leaves the rest for the next one, queued at once:
    // every frame is still decoded, in order, while the window and the
    // automation interface answer.
    if (consumed && timer.elapsed() >= state_.FrameLoopBudgetMs) {
      pass.outOfTime = true;
      scan = TFrameScan::From(pass.consumed);
      break;
    }
    if (frame->soi && !in.BwTest) {
      const auto body = bytes.subspan(*frame->soi, frame->end - *frame->soi + 1);
      // Without workers every frame is decoded here; left to choose, so is a
      // small picture while nothing is in flight, since handing it to a worker
      // and back costs more than its decode.
      if (!pool_ || (state_.DecodeThreads == 0 && inFlight_ == 0 && DecodesHere(body))) {
        ProcessFrame(body, in);
        sink_.FrameCut(true);
      } else if (!Dispatch(body, in)) {
        // Its panel's last frame is still decoding: the frame stays in the
        // buffer, which fills, and the connection stops reading.
        waiting_ = true;
        pass.waiting = true;
        scan = TFrameScan::From(pass.consumed);
        break;
      }
      // A dispatched frame counts once it is shown (ShowDecoded).
    } else {
      sink_.FrameCut(frame->soi.has_value());
    }
    consumed = true;
    pass.consumed = frame->end + 1;
  }
  MoveScanPast(scan, pass.consumed);
  return pass;
}

void TFramePath::MoveScanPast(TFrameScan& scan, size_t consumed) {
  // The caller drops the consumed bytes; the scan's positions move with them.
  scan.from -= consumed;
  if (scan.soi) *scan.soi -= consumed;
}

const TFramePath::TCommentRead& TFramePath::ReadComment(const std::string& text, const TFramePathInputs& in) {
  TCommentRead& r = *read_;
  if (r.valid && r.text == text && r.cameraBefore == state_.FrameCamera) return r;
  r.valid = true;
  r.text = text;
  r.cameraBefore = state_.FrameCamera;
  r.zones.clear();
  r.lines.clear();
  r.routing = &in.Routing;
  r.result = DecodeCommentText(text, state_.FrameCamera, in.Comment, r);
  return r;
}

TJPEGRowRequest TFramePath::PlanFrame(const TJPEGImageInfo& image) {
  if (plan_) {
    panelCount_ = plan_->PanelCount;
    panels_ = plan_->Panels;
    compositor_->SetTurned(plan_->Turned);
  } else {
    const TFramePathInputs& in = *in_;
    const std::string& text = planFrom_ ? *planFrom_ : state_.CommentText;
    plannedText_ = text;
    const CommentResult& r = ReadComment(text, in).result;
    panelCount_ = in.Routing.PanelsOf(!text.empty(), r.FrameCamera, panels_);
    compositor_->SetTurned((in.FlipSetting > 0 ? in.FlipSetting : r.Angle) > 0);
  }
  for (int i = 0; i < panelCount_; ++i)
    compositor_->AddTarget(targets_.NextPicture(panels_[static_cast<size_t>(i)]));
  TJPEGRowRequest request;
  // Panels much smaller than the picture take few of its pixels: only those
  // are converted from the planes.
  int64_t shown = 0;
  for (int i = 0; i < panelCount_; ++i) {
    const QSize s = targets_.PanelSize(panels_[static_cast<size_t>(i)]);
    shown += int64_t{s.width()} * s.height();
  }
  request.planes = shown * 3 < int64_t{image.width} * image.height;
  if (state_.DecodeScale == TDecodeScale::Fit)
    request.scaleDenom =
        FitScale(image.width, image.height, compositor_->MaxTargetWidth(), compositor_->MaxTargetHeight());
  return request;
}

void TFramePath::OutlineZone(const std::string& zone) {
  // Only while a frame's rows are being composed: the zone is drawn on them.
  if (!compositor_ || !compositor_->Composing()) return;
  if (auto rect = ParseZone(zone, compositor_->Width(), compositor_->Height())) compositor_->AddZone(*rect);
}

bool TFramePath::Planned(int panel) const {
  for (int i = 0; i < panelCount_; ++i)
    if (panels_[static_cast<size_t>(i)] == panel) return true;
  return false;
}

bool TFramePath::DecodeFrame(std::span<const uint8_t> frame, const TFramePathInputs& in) {
  if (!compositor_) compositor_ = std::make_unique<TFrameCompositor>(targets_.StripPicture());
  in_ = &in;
  planFrom_ = nullptr;
  compositor_->Reset();
  panelCount_ = 0;
  decoder_->DecodeToRows(frame, *rows_);
  if (state_.CommentText == plannedText_) return true;
  // A comment after the picture's header changed what the frame shows:
  // compose it again, planned from the comment as it ended. Its warnings
  // were logged the first time.
  finalText_ = state_.CommentText;
  planFrom_ = &finalText_;
  compositor_->Reset();
  panelCount_ = 0;
  struct Unmute {
    bool& muted;
    ~Unmute() { muted = false; }
  } unmute{muteWarnings_};
  muteWarnings_ = true;
  decoder_->DecodeToRows(frame, *rows_);
  return true;
}

std::optional<QSize> TFramePath::ComposePlanned(std::span<const uint8_t> frame, const TFramePlan& plan) {
  if (!compositor_) compositor_ = std::make_unique<TFrameCompositor>(targets_.StripPicture());
  struct Unplan {
    const TFramePlan*& plan;
    ~Unplan() { plan = nullptr; }
  } unplan{plan_};
  plan_ = &plan;
  compositor_->Reset();
  panelCount_ = 0;
  try {
    decoder_->DecodeToRows(frame, *rows_);
  } catch (const std::exception& e) {
    sink_.DecodeFailed(e.what());
    return std::nullopt;
  }
  return QSize(compositor_->Width(), compositor_->Height());
}

void TFramePath::ProcessFrame(std::span<const uint8_t> frame, const TFramePathInputs& in) {
  state_.CommentText.clear();
  read_->valid = false;
  bool decoded = false;
  try {
    decoded = DecodeFrame(frame, in);
  } catch (const std::exception& e) {
    sink_.DecodeFailed(e.what());
  }
  ++state_.FrameCount;
  const std::string caption = DecodeComment(in);
  if (in.FlipSetting > 0) state_.Angle = in.FlipSetting;
  // The zones and the turn (Angle > 0) were applied as the rows were
  // composed into the panels' next pictures. A frame that did not decode
  // changes no picture; its caption still follows its comment.
  const QSize pictureSize = compositor_ ? QSize(compositor_->Width(), compositor_->Height()) : QSize();
  auto picture = [&](int i, std::string text, const std::string* title) {
    TPanelPicture p;
    if (decoded && compositor_ && Planned(i)) {
      p.Kind = TPanelPicture::TKind::Composed;
      p.ComposedSize = pictureSize;
    }
    p.Caption = std::move(text);
    p.TitleComment = title;
    return p;
  };
  if (state_.CommentText.empty()) {
    sink_.ShowInPanel(1, picture(1, std::string(), nullptr));
  } else if (in.Routing.MultiCamera) {
    std::array<int, kSourcePanels> panels{};
    const int count = in.Routing.PanelsOf(true, state_.FrameCamera, panels);
    for (int k = 0; k < count; ++k) {
      const int i = panels[static_cast<size_t>(k)];
      sink_.ShowInPanel(i, picture(i, caption, &state_.CommentText));
    }
  } else {
    sink_.ShowInPanel(1, picture(1, caption, &state_.CommentText));
  }
  sink_.FrameProcessed(frame, caption);
}

std::string TFramePath::DecodeComment(const TFramePathInputs& in) {
  const TCommentRead& r = ReadComment(state_.CommentText, in);
  int lastPanel = 0;
  for (const TCommentRead::Line& line : r.lines) {
    if (!sink_.AlarmStripVisible(line.panel)) continue;
    sink_.AddPanelAlarmLine(line.panel, line.text, line.number);
    lastPanel = line.panel;
  }
  if (lastPanel > 0) sink_.MergePanelAlarmLines(lastPanel);
  state_.FrameCamera = r.result.FrameCamera;
  state_.Angle = r.result.Angle;
  return r.result.caption;
}

// With decode workers, cutting, the comment, the counts and the recording
// stay on the owner's thread, in stream order; each frame's decode and
// compose go to a worker with copies of what they read, and its pictures
// come back to ShowDecoded. At most one frame per panel is decoding, so each
// panel's pictures follow the stream.
namespace {

int WantedThreads(int32_t setting) {
  if (setting > 0) return setting;
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

void TFramePath::SetDecodeWake(std::function<void()> wake) {
  wake_ = std::move(wake);
}

int TFramePath::DecodeThreadsInUse() const {
  return pool_ ? pool_->Threads() : 1;
}

void TFramePath::UpdatePool() {
  // Workers need a way to wake the owner.
  const int wanted = wake_ && !stopped_ ? WantedThreads(state_.DecodeThreads) : 1;
  if (wanted == DecodeThreadsInUse() || inFlight_ > 0) return;
  pool_.reset();
  spare_ = {};
  spareBytes_.clear();
  if (wanted > 1) pool_ = std::make_unique<TDecodePool>(wanted, wake_);
}

bool TFramePath::DecodesHere(std::span<const uint8_t> frame) {
  const int64_t pixels = FramePixels(frame);
  return pixels > 0 && pixels < kPoolMinPixels;
}

bool TFramePath::Dispatch(std::span<const uint8_t> frame, const TFramePathInputs& in) {
  std::string text = FrameComment(frame);
  read_->valid = false;
  const TCommentRead& r = ReadComment(text, in);
  TDecodeJob job;
  TFramePlan& plan = job.Plan;
  plan.PanelCount = in.Routing.PanelsOf(!text.empty(), r.result.FrameCamera, plan.Panels);
  // A frame of no panel still decodes (its failure is reported), but it too
  // waits while as many frames are decoding as there are panels.
  if (inFlight_ >= kSourcePanels) return false;
  for (int i = 0; i < plan.PanelCount; ++i)
    if (busy_[static_cast<size_t>(plan.Panels[static_cast<size_t>(i)])]) return false;
  plan.Turned = (in.FlipSetting > 0 ? in.FlipSetting : r.result.Angle) > 0;
  plan.Zones = r.zones;
  for (int i = 0; i < plan.PanelCount; ++i) {
    const int panel = plan.Panels[static_cast<size_t>(i)];
    const QSize size = targets_.PanelSize(panel);
    QImage& spare = spare_[static_cast<size_t>(panel)];
    QImage& picture = job.Pictures[static_cast<size_t>(i)];
    if (size.isEmpty())
      picture = QImage();
    else if (spare.size() == size && spare.format() == QImage::Format_RGB32)
      picture = std::exchange(spare, QImage());
    else
      picture = QImage(size, QImage::Format_RGB32);
    busy_[static_cast<size_t>(panel)] = true;
  }
  job.Generation = generation_;
  if (!spareBytes_.empty()) {
    job.Bytes = std::move(spareBytes_.back());
    spareBytes_.pop_back();
  }
  job.Bytes.assign(frame.begin(), frame.end());
  job.DecodeScale = state_.DecodeScale;
  job.MaxPixels = decoder_->MaxPixels;
  job.GreyOutput = decoder_->GrayScaleOutput;

  // What the frame does on this thread, at cut time: as ProcessFrame does
  // after its decode, the pictures apart.
  state_.CommentText = std::move(text);
  ++state_.FrameCount;
  const std::string caption = DecodeComment(in);
  job.Caption = caption;
  if (in.FlipSetting > 0) state_.Angle = in.FlipSetting;
  job.Comment = state_.CommentText;
  ++inFlight_;
  pool_->Submit(std::move(job));
  sink_.FrameProcessed(frame, caption);
  return true;
}

bool TFramePath::ShowDecoded() {
  if (!pool_) return false;
  std::vector<TDecodeJob> done = pool_->TakeDone();
  bool shown = false;
  for (TDecodeJob& job : done) {
    if (spareBytes_.size() < kSourcePanels) spareBytes_.push_back(std::move(job.Bytes));
    if (job.Generation != generation_) continue;  // cut before a restart: never shown
    shown = true;
    --inFlight_;
    for (const std::string& w : job.Warnings) sink_.DecodeWarning(w);
    for (const std::string& f : job.Failures) sink_.DecodeFailed(f);
    const TFramePlan& plan = job.Plan;
    for (int i = 0; i < plan.PanelCount; ++i) {
      const int panel = plan.Panels[static_cast<size_t>(i)];
      busy_[static_cast<size_t>(panel)] = false;
      QImage& picture = job.Pictures[static_cast<size_t>(i)];
      TPanelPicture p;
      if (job.Decoded) {
        // Swapped in as the panel's next picture; what it held is the next spare.
        picture.swap(targets_.NextPicture(panel));
        p.Kind = TPanelPicture::TKind::Composed;
        p.ComposedSize = job.ComposedSize;
      }
      p.Caption = job.Caption;
      p.TitleComment = job.Comment.empty() ? nullptr : &job.Comment;
      sink_.ShowInPanel(panel, p);
      spare_[static_cast<size_t>(panel)] = std::move(picture);
    }
    sink_.FrameCut(true);
  }
  if (shown) waiting_ = false;
  return shown;
}

void TFramePath::DropDecodes() {
  ++generation_;
  if (pool_) pool_->TakeQueued();
  busy_ = {};
  inFlight_ = 0;
  waiting_ = false;
}

void TFramePath::StopDecoding() {
  stopped_ = true;
  DropDecodes();
  pool_.reset();
}

}  // namespace npk
