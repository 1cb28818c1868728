/*
 * Feeds one camera stream to however many wall cells show it. Start creates a source that reports
 * back through the Source... methods; each picture is fitted to the cells and kept as the last
 * one, while the watch follows attempts, failures and pictures to decide the mark on the captions.
 * The cells' sizes in turn set the size requested from the source. Start and Hold both drop the
 * current source first, but the cells, the recorder and the frame totals outlast it.
 */
#include "host/CameraFeed.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "host/WallCell.h"
#include "pipeline/Stretch.h"
#include "platform/Clock.h"
#include "sources/PanelCaption.h"
#include "sources/RemuxRecorder.h"

namespace npk {

namespace {

// The size a stream no cell shows is converted to (a tour's next step, a
// recording): enough for a cell's first picture, little work per frame.
const QSize kIdleSize(640, 360);

int64_t AreaOf(QSize s) {
  return static_cast<int64_t>(s.width()) * s.height();
}

}  // namespace

TCameraFeed::TCameraFeed(ICameraFeedOwner& owner, std::string camera, TStreamChoice stream)
    : owner_(owner), camera_(std::move(camera)), stream_(stream) {
  // With no cell attached and no stream size known this settles on the idle size, so Start has a
  // size to hand to its source.
  UpdateWantedSize();
}

TCameraFeed::~TCameraFeed() {
  // The source was given this object for its callbacks, so it is stopped before the members go.
  StopSource();
}

// Runs the body of a source callback. An exception becomes the watch's failure reason, a trace
// line and a change notice; state_ keeps the value it had when the exception came.
template <typename F>
void TCameraFeed::Guard(F&& f) {
  // A failure inside the hand-over is the stream's reason, never the window's end.
  try {
    f();
  } catch (const std::exception& e) {
    watch_.Failed(std::string("internal error: ") + e.what());
    owner_.FeedTrace(*this, std::string("internal error: ") + e.what());
    owner_.FeedChanged(*this);
  }
}

void TCameraFeed::StopSource() {
  if (!source_) return;
  // Never waits: what the source still runs ends on the reaper's thread.
  source_->RequestStop();
  // The counts must be read before the source is released. They are added up so that Stats()
  // carries on over a restart: 500 frames from the old source and 20 from the new one show as 520.
  const TSourceStats s = source_->Stats();
  framesBefore_ += s.framesDecoded;
  droppedBefore_ += s.framesDropped;
  source_.reset();
}

void TCameraFeed::Start(const TSourceConfig& config) {
  StopSource();
  url_ = config.url;
  held_.clear();
  source_ = MakePanelSource(config, *this);
  if (!source_) {
    watch_.Failed("not a camera URL");
    state_ = TFeedState::Stopped;
    owner_.FeedChanged(*this);
    return;
  }
  state_ = TFeedState::Opening;
  watch_.Begin(TickCountMs());
  // The size and the recorder are handed over before the source starts, so they are in place for
  // its first picture.
  source_->SetWantedSize(wanted_);
  if (recorder_) source_->SetRecorder(recorder_);
  source_->Start();
  owner_.FeedChanged(*this);
}

void TCameraFeed::Hold(const std::string& reason) {
  StopSource();
  held_ = reason;
  state_ = TFeedState::Held;
  watch_.End(false);
  owner_.FeedChanged(*this);
}

void TCameraFeed::SetRecorder(std::shared_ptr<TRemuxRecorder> recorder) {
  // Kept here as well, so that the next Start can pass it to a new source.
  recorder_ = std::move(recorder);
  if (source_) source_->SetRecorder(recorder_);
}

QSize TCameraFeed::TargetSize(const TWallCell& cell) const {
  const QSize area = cell.PictureArea();
  // An empty size tells the callers that the cell has no room for a picture.
  if (area.isEmpty()) return {};
  if (!cell.KeepAspect() || streamSize_.isEmpty()) return area;
  return Letterbox(QRect(QPoint(0, 0), area), streamSize_).size();
}

void TCameraFeed::UpdateWantedSize() {
  QSize wanted;
  for (const TWallCell* cell : cells_) {
    const QSize target = TargetSize(*cell);
    // The largest target wins, as one source serves all cells: with cells of 400x225 and 800x450,
    // 800x450 is requested and the smaller is scaled from it. A cell without room has the same
    // area as the starting value and so never wins.
    if (AreaOf(target) > AreaOf(wanted)) wanted = target;
  }
  if (wanted.isEmpty()) {
    // No cell shows it: its own size, at most the idle size.
    if (streamSize_.isEmpty())
      wanted = kIdleSize;
    else if (streamSize_.width() <= kIdleSize.width() && streamSize_.height() <= kIdleSize.height())
      wanted = streamSize_;
    else
      wanted = Letterbox(QRect(QPoint(0, 0), kIdleSize), streamSize_).size();
  }
  if (wanted == wanted_) return;
  wanted_ = wanted;
  if (source_) source_->SetWantedSize(wanted_);
}

void TCameraFeed::Attach(TWallCell& cell) {
  if (std::find(cells_.begin(), cells_.end(), &cell) != cells_.end()) return;
  cells_.push_back(&cell);
  UpdateWantedSize();
  // Shows the last picture at once, so a new cell need not wait for the next frame.
  if (!last_.isNull()) ShowIn(cell, last_);
  cell.CaptionBar()->SetMark(PanelMarkText(watch_, TickCountMs()));
}

void TCameraFeed::Detach(TWallCell& cell) {
  // cells_ holds plain pointers, so a cell must be detached before it is destroyed.
  std::erase(cells_, &cell);
  UpdateWantedSize();
}

void TCameraFeed::CellResized() {
  UpdateWantedSize();
}

void TCameraFeed::ShowIn(TWallCell& cell, const QImage& picture) {
  const QSize target = TargetSize(cell);
  if (target.isEmpty()) return;
  cell.ShowPicture(picture.size() == target ? picture : StretchForDisplay(picture, target));
  cell.CaptionBar()->SetCaption(caption_);
}

void TCameraFeed::ShowMarks() {
  const std::string mark = PanelMarkText(watch_, TickCountMs());
  for (TWallCell* cell : cells_) cell->CaptionBar()->SetMark(mark);
}

int64_t TCameraFeed::Check(int64_t nowMs, int stallTimeS) {
  // isHidden() is true only for a cell that was itself hidden; one inside a hidden parent still
  // counts as watched.
  const bool watched =
      std::any_of(cells_.begin(), cells_.end(), [](const TWallCell* c) { return !c->isHidden(); });
  const bool wasMarked = watch_.Marked();
  const int64_t ms = watch_.Check(nowMs, stallTimeS, watched);
  // The captions are touched only when the mark appears or goes, not at each check.
  if (watch_.Marked() != wasMarked) ShowMarks();
  return ms;
}

TCameraState TCameraFeed::CameraState() const {
  switch (state_) {
    case TFeedState::Playing:
      // A marked stream counts as waiting even though its last state was playing.
      return watch_.Marked() ? TCameraState::Waiting : TCameraState::Playing;
    case TFeedState::Held:
    case TFeedState::Opening:
    case TFeedState::Waiting:
    case TFeedState::Stopped:
      return TCameraState::Waiting;
    case TFeedState::Invalid:
      break;
  }
  return TCameraState::Off;
}

std::string TCameraFeed::WhyWaiting() const {
  // The hold reason comes first, then the watch's own reason, then the mark's text, and "opening"
  // only when none of these applies.
  if (state_ == TFeedState::Held) return held_;
  if (!watch_.Reason().empty()) return watch_.Reason();
  if (watch_.Marked()) return PanelMarkText(watch_, TickCountMs());
  if (state_ == TFeedState::Opening) return "opening";
  return {};
}

TSourceStats TCameraFeed::Stats() const {
  TSourceStats s = source_ ? source_->Stats() : TSourceStats{};
  s.framesDecoded += framesBefore_;
  s.framesDropped += droppedBefore_;
  return s;
}

// ---- What the source says ----

void TCameraFeed::SourceAttempt() {
  Guard([&] {
    watch_.Attempt(TickCountMs());
    // Only a retry changes the state; after Start it is already Opening.
    if (state_ == TFeedState::Waiting) state_ = TFeedState::Opening;
    owner_.FeedChanged(*this);
  });
}

void TCameraFeed::SourceOpened(const std::string& codec, QSize size) {
  Guard([&] {
    owner_.FeedTrace(
        *this, "plays " + codec + " " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
    if (size.isEmpty() || size == streamSize_) return;
    streamSize_ = size;
    UpdateWantedSize();
    owner_.FeedSized(*this);
  });
}

void TCameraFeed::SourcePicture(TSourcePicture&& picture) {
  Guard([&] {
    // A picture that arrives after Hold has dropped the source is ignored; otherwise it would turn
    // Held into Playing.
    if (!source_) return;
    const bool first = state_ != TFeedState::Playing;
    state_ = TFeedState::Playing;
    ++pictures_;
    const bool resized = !picture.info.sourceSize.isEmpty() && picture.info.sourceSize != streamSize_;
    if (resized) {
      // Has to be updated before the targets below are computed, since they depend on the stream's
      // shape.
      streamSize_ = picture.info.sourceSize;
      UpdateWantedSize();
    }
    // Read before Picture(), which may clear the mark; the old value decides whether the captions
    // need redrawing.
    const bool wasMarked = watch_.Marked();
    const bool clean = watch_.Picture(TickCountMs());
    caption_ = PanelCaption(camera_, picture);
    // Moved only after the caption has been made from the picture. The copy kept here is what
    // Attach shows later.
    last_ = std::move(picture.picture);
    // Each size once: cells of the same size share one picture.
    std::vector<std::pair<QSize, QImage>> made;
    for (TWallCell* cell : cells_) {
      const QSize target = TargetSize(*cell);
      if (target.isEmpty()) continue;
      auto it = std::find_if(made.begin(), made.end(), [&](const auto& m) { return m.first == target; });
      if (it == made.end()) {
        // A picture that already fits is shared without a conversion. Three cells of 400x225 and a
        // picture of 800x450 cost one conversion, not three.
        const bool same = target == last_.size();
        if (!same) ++conversions_;
        made.emplace_back(target, same ? last_ : StretchForDisplay(last_, target));
        // Adding may move the vector's elements, so the iterator is taken afresh.
        it = made.end() - 1;
      }
      cell->ShowPicture(it->second);
      cell->CaptionBar()->SetCaption(caption_);
    }
    if (wasMarked) ShowMarks();
    // After the cells have their pictures: telling the owner may move a
    // cell to another stream.
    if (resized) owner_.FeedSized(*this);
    // The owner hears of the first picture, of one that arrives while marked and of one for which
    // the watch returns true, not of every frame.
    if (first || wasMarked || clean) owner_.FeedChanged(*this);
  });
}

void TCameraFeed::SourceFailed(const TSourceFailure& failure) {
  Guard([&] {
    watch_.Failed(failure.reason);
    retryDelayMs_ = std::max<int64_t>(failure.retryInMs, 0);
    // A negative retryInMs means no further attempt: the feed is Stopped with a delay of 0. Zero
    // or more means Waiting, so 5000 keeps a delay of 5000 ms.
    state_ = failure.retryInMs >= 0 ? TFeedState::Waiting : TFeedState::Stopped;
    owner_.FeedChanged(*this);
    owner_.FeedFailed(*this, failure);
  });
}

void TCameraFeed::SourceRecordingMessage(const std::string& text) {
  owner_.FeedRecordingMessage(*this, text);
}

void TCameraFeed::SourceTrace(const std::string& text) {
  owner_.FeedTrace(*this, text);
}

}  // namespace npk
