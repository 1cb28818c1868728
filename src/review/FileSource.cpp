#include "review/FileSource.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "review/PictureDecoder.h"

namespace npk {

namespace {

using Steady = std::chrono::steady_clock;

// A seek this little ahead of the picture shown decodes on instead.
constexpr TWallUs kForwardUs = 2 * kUsPerSecond;
// Playing this far behind the clock (a decoder slower than the speed asks
// for): the picture at the clock is sought instead.
constexpr TWallUs kCatchUpUs = kUsPerSecond;
// Parts closer than this follow each other without a note.
constexpr TWallUs kJoinGapUs = kUsPerSecond;
// A picture due while the next one is due too is still shown when none was
// for this long: a slow decoder shows some pictures, not none.
constexpr auto kShowAtLeastEvery = std::chrono::milliseconds(40);

}  // namespace

const char* PlayStateName(TPlayState state) {
  switch (state) {
    case TPlayState::Opening:
      return "opening";
    case TPlayState::Playing:
      return "playing";
    case TPlayState::Paused:
      return "paused";
    case TPlayState::NoRecording:
      return "no recording";
    case TPlayState::AtEnd:
      return "ended";
    case TPlayState::Failed:
      return "failed";
    case TPlayState::Stopped:
      return "stopped";
    case TPlayState::Invalid:
      break;
  }
  return "invalid";
}

// One run of the thread: the part open, its decoders, and what is shown.
class TFileSource::TRun {
 public:
  explicit TRun(TFileSource& s) : s_(s), parts_(s.config_.parts) {
    std::stable_sort(parts_.begin(), parts_.end(),
                     [](const TPartFacts& a, const TPartFacts& b) { return a.startUs < b.startUs; });
    bad_.assign(parts_.size(), false);
    limits_.maxPixels = s.config_.maxPixels;
  }

  // Until a stop, or a recording that cannot be played (fatal_).
  void Go() {
    if (parts_.empty()) {
      fatal_ = "nothing to play";
      return;
    }
    if (!Place()) return;
    for (;;) {
      bool resized = false;
      std::deque<int> steps;
      {
        std::lock_guard lock(s_.mutex_);
        if (s_.stop_) return;
        s_.clockChanged_ = false;
        resized = std::exchange(s_.sizeChanged_, false);
        steps.swap(s_.steps_);
      }
      const TClockState st = s_.clock_->State();
      const Steady::time_point now = Steady::now();
      const TWallUs pos = st.PositionAt(now);
      std::optional<Steady::time_point> deadline;
      if (st.seekGeneration != seenSeek_) {
        seenSeek_ = st.seekGeneration;
        finished_ = -1;
        if (st.mode == TSeekMode::KeyFrame)
          ShowKeyFrame(pos);
        else
          ShowAt(pos);
        if (snapAfterStep_) {
          snapAfterStep_ = false;
          if (shownUs_) s_.clock_->PauseAt(*shownUs_);
        }
        deadline = now;
      } else if (!steps.empty()) {
        finished_ = -1;
        for (int d : steps) Step(d);
        deadline = now;
      } else {
        if (resized) Reshow();
        if (st.playing && !st.scrubbing) deadline = PlayStep(st);
      }
      if (!fatal_.empty()) return;
      Report(st);
      Wait(deadline);
    }
  }

  const std::string& Fatal() const { return fatal_; }
  uint64_t Decoded() const { return decoded_; }

 private:
  enum class TWhere { Nowhere, InPart, Gap, End };

  // Parts given without their times are read for them; the clock of a
  // source of its own starts at the first picture.
  bool Place() {
    bool placed = false;
    for (size_t k = 0; k < parts_.size(); ++k) {
      TPartFacts& p = parts_[k];
      if (p.endUs > p.startUs || p.kind == TPartKind::Replay) continue;
      std::string error;
      auto facts = ScanPart(p.path, limits_, error);
      if (!facts) {
        PartFailed(static_cast<int>(k), error);
        if (!fatal_.empty()) return false;
        continue;
      }
      p = std::move(*facts);
      placed = true;
    }
    std::stable_sort(parts_.begin(), parts_.end(),
                     [](const TPartFacts& a, const TPartFacts& b) { return a.startUs < b.startUs; });
    {
      std::lock_guard lock(s_.mutex_);
      for (size_t k = 0; k < parts_.size(); ++k) {
        s_.status_.firstUs = k == 0 ? parts_[k].startUs : std::min(s_.status_.firstUs, parts_[k].startUs);
        s_.status_.lastUs = k == 0 ? parts_[k].endUs : std::max(s_.status_.lastUs, parts_[k].endUs);
      }
    }
    if (placed && s_.ownClock_ && !s_.config_.startUs) s_.clock_->SeekTo(parts_.front().startUs);
    return true;
  }

  void Wait(std::optional<Steady::time_point> deadline) {
    std::unique_lock lock(s_.mutex_);
    const auto ready = [this] {
      return s_.stop_ || s_.clockChanged_ || s_.sizeChanged_ || !s_.steps_.empty();
    };
    if (deadline)
      s_.wake_.wait_until(lock, *deadline, ready);
    else
      s_.wake_.wait(lock, ready);
  }

  void SetNotice(const std::string& text) {
    if (text == notice_) return;
    notice_ = text;
    TSourceEvent e;
    e.kind = TSourceEventKind::Notice;
    e.tag = s_.config_.tag;
    e.text = text;
    s_.events_.Post(std::move(e));
  }

  void Report(const TClockState& st) {
    TPlayState state = TPlayState::Opening;
    if (where_ == TWhere::Gap || (where_ == TWhere::Nowhere && shownUs_))
      state = TPlayState::NoRecording;
    else if (where_ == TWhere::End)
      state = TPlayState::AtEnd;
    else if (shownUs_)
      state = st.playing ? TPlayState::Playing : TPlayState::Paused;
    std::lock_guard lock(s_.mutex_);
    TFileSourceStatus& out = s_.status_;
    out.state = state;
    out.positionUs = shownUs_.value_or(0);
    out.notice = notice_;
    out.framesShown = shown_count_;
    out.framesDecoded = decoded_;
    out.speed = st.speed;
    out.playing = st.playing;
    if (reader_) {
      out.path = reader_->Facts().path;
      out.codec = reader_->Facts().codec;
      out.size = QSize(reader_->Facts().width, reader_->Facts().height);
    }
  }

  // The part holding t (start <= t < end), skipping those that cannot be
  // played and the one that has just been played to its end.
  int PartAt(TWallUs t) const {
    for (size_t k = parts_.size(); k-- > 0;)
      if (!bad_[k] && static_cast<int>(k) != finished_ && parts_[k].startUs <= t && t < parts_[k].endUs)
        return static_cast<int>(k);
    return -1;
  }
  int PartAfter(TWallUs t) const {
    for (size_t k = 0; k < parts_.size(); ++k)
      if (!bad_[k] && parts_[k].startUs > t) return static_cast<int>(k);
    return -1;
  }
  int PartBefore(TWallUs t) const {
    int found = -1;
    for (size_t k = 0; k < parts_.size(); ++k)
      if (!bad_[k] && parts_[k].endUs <= t) found = static_cast<int>(k);
    return found;
  }

  void Close() {
    reader_.reset();
    cur_ = -1;
    positioned_ = false;
    pending_.reset();
    partDone_ = drainSent_ = false;
  }

  // A part that cannot be played: a recording of one part fails; of several,
  // it is passed over with a note.
  void PartFailed(int part, const std::string& why) {
    Close();
    if (parts_.size() == 1) {
      fatal_ = why;
      return;
    }
    if (part >= 0) bad_[static_cast<size_t>(part)] = true;
    SetNotice("cannot play " + why);
  }

  bool Open(int part) {
    Close();
    std::string error;
    std::unique_ptr<TPacketReader> reader = OpenPartReader(parts_[static_cast<size_t>(part)], limits_, error);
    if (!reader) {
      PartFailed(part, error);
      return false;
    }
    if (!play_.Fits(*reader) &&
        !play_.Open(*reader, TDecodeUse::Play, limits_.maxPixels, s_.config_.decodeThreads, error)) {
      PartFailed(part, reader->Facts().path + ": " + error);
      return false;
    }
    play_.Flush();
    reader_ = std::move(reader);
    cur_ = part;
    return true;
  }

  // The next picture of the part in presentation order; none at its end (or
  // when it failed).
  std::optional<TDecodedPicture> DecodeNext() {
    std::string error;
    while (reader_) {
      if (auto p = play_.Receive(error)) {
        ++decoded_;
        return p;
      }
      if (!error.empty()) break;
      if (partDone_) return std::nullopt;
      if (drainSent_) {
        partDone_ = true;
        return std::nullopt;
      }
      TPacket packet;
      const TReadResult r = reader_->Next(packet, error);
      if (r == TReadResult::Packet) {
        if (packet.video && !play_.Send(packet, error)) break;
        continue;
      }
      if (r == TReadResult::End) {
        play_.Drain();
        drainSent_ = true;
        continue;
      }
      break;
    }
    if (reader_) PartFailed(cur_, reader_->Facts().path + ": " + error);
    return std::nullopt;
  }

  void Show(TDecodedPicture picture) {
    std::string error;
    QSize wanted = s_.WantedSize();
    if (wanted.isEmpty()) wanted = picture.sourceSize;
    QImage image = play_.Convert(picture, wanted, error);
    if (image.isNull()) return;  // counted by the decoder; the next picture may do
    const TPartFacts& facts = reader_ ? reader_->Facts() : parts_.front();
    if (facts.codec != openedCodec_ || picture.sourceSize != openedSize_) {
      openedCodec_ = facts.codec;
      openedSize_ = picture.sourceSize;
      TSourceEvent e;
      e.kind = TSourceEventKind::Opened;
      e.tag = s_.config_.tag;
      e.codec = openedCodec_;
      e.size = openedSize_;
      s_.events_.Post(std::move(e));
    }
    TPictureInfo info;
    info.wallClock = TimePointOf(picture.wallUs);
    info.received = Steady::now();
    info.sourceSize = picture.sourceSize;
    ++shown_count_;
    {
      // Whoever sees the picture sees the state that goes with it.
      const bool playing = s_.clock_->Playing();
      std::lock_guard lock(s_.mutex_);
      s_.status_.positionUs = picture.wallUs;
      s_.status_.framesShown = shown_count_;
      s_.status_.state = playing ? TPlayState::Playing : TPlayState::Paused;
      s_.status_.notice = notice_;
    }
    s_.slot_.Publish(std::move(image), info);
    lastShow_ = info.received;
    shownUs_ = picture.wallUs;
    shown_ = std::move(picture);
  }

  // The picture shown again, at the size asked for now.
  void Reshow() {
    if (!shown_) return;
    std::string error;
    QSize wanted = s_.WantedSize();
    if (wanted.isEmpty()) wanted = shown_->sourceSize;
    QImage image = play_.Convert(*shown_, wanted, error);
    if (image.isNull()) return;
    TPictureInfo info;
    info.wallClock = TimePointOf(shown_->wallUs);
    info.received = Steady::now();
    info.sourceSize = shown_->sourceSize;
    s_.slot_.Publish(std::move(image), info);
  }

  void NoRecordingAt(TWallUs t) {
    Close();
    where_ = TWhere::Gap;
    SetNotice("No recording at " + ClockText(t));
  }

  // The picture at t: the last one at or before it, decoded from the key
  // frame at or before it (or on from the one shown when t is just ahead).
  void ShowAt(TWallUs t) {
    const int part = PartAt(t);
    if (part < 0) return NoRecordingAt(t);
    if (part != cur_ && !Open(part)) return;
    where_ = TWhere::InPart;
    std::optional<TDecodedPicture> target;
    const bool forward = positioned_ && shownUs_ && t >= *shownUs_ && t - *shownUs_ <= kForwardUs;
    if (!forward) {
      std::string error;
      if (!reader_->SeekKey(t, error)) return PartFailed(cur_, error);
      play_.Flush();
      pending_.reset();
      partDone_ = drainSent_ = false;
      positioned_ = true;
    }
    for (;;) {
      if (!pending_) pending_ = DecodeNext();
      if (!pending_ || (pending_->wallUs > t && (target || forward))) break;
      target = std::move(pending_);
      pending_.reset();
      if (target->wallUs > t) break;  // t lies before the part's first picture
    }
    if (!fatal_.empty() || !reader_) return;
    SetNotice(reader_->CutShort() && partDone_ && !pending_ ? CutNotice(target ? target->wallUs : t) : "");
    if (target) Show(std::move(*target));
  }

  std::string CutNotice(TWallUs last) const { return "recording cut at " + ClockText(last); }

  // Scrubbing: the key frame at or before t, decoded alone, at once.
  void ShowKeyFrame(TWallUs t) {
    const int part = PartAt(t);
    if (part < 0) return NoRecordingAt(t);
    if (part != cur_ && !Open(part)) return;
    where_ = TWhere::InPart;
    positioned_ = false;  // the player decoder is not where the reader is
    pending_.reset();
    partDone_ = drainSent_ = false;
    std::string error;
    if (!reader_->SeekKey(t, error)) return PartFailed(cur_, error);
    TPacket key;
    for (;;) {
      const TReadResult r = reader_->Next(key, error);
      if (r == TReadResult::Error) return PartFailed(cur_, error);
      if (r != TReadResult::Packet) return;
      if (key.video && key.key) break;
    }
    if (!still_.Fits(*reader_) &&
        !still_.Open(*reader_, TDecodeUse::Still, limits_.maxPixels, s_.config_.decodeThreads, error))
      return PartFailed(cur_, reader_->Facts().path + ": " + error);
    if (!still_.Send(key, error)) return PartFailed(cur_, error);
    still_.Drain();
    std::optional<TDecodedPicture> picture = still_.Receive(error);
    still_.Flush();
    if (!error.empty()) return PartFailed(cur_, error);
    SetNotice("");
    if (picture) {
      ++decoded_;
      Show(std::move(*picture));
    }
  }

  void Step(int direction) {
    if (direction > 0) {
      if (cur_ >= 0 && !positioned_ && shownUs_) ShowAt(*shownUs_);
      if (cur_ >= 0 && positioned_ && !pending_ && !partDone_) pending_ = DecodeNext();
      if (cur_ >= 0 && pending_) return s_.clock_->PauseAt(pending_->wallUs);
      const int next = PartAfter(shownUs_.value_or(s_.clock_->Position()));
      if (next >= 0) s_.clock_->PauseAt(parts_[static_cast<size_t>(next)].startUs);
      return;
    }
    if (!shownUs_) return;
    TWallUs t = *shownUs_ - 1;
    if (PartAt(t) < 0) {
      const int before = PartBefore(*shownUs_);
      if (before < 0) return;  // the first picture of all
      t = parts_[static_cast<size_t>(before)].endUs - 1;
    }
    snapAfterStep_ = true;
    s_.clock_->PauseAt(t);
  }

  // Playing: shows the picture that is due and says when the next one is.
  std::optional<Steady::time_point> PlayStep(const TClockState& st) {
    Steady::time_point now = Steady::now();
    const TWallUs pos = st.PositionAt(now);
    if (cur_ < 0) return Between(st, pos);
    if (!pending_ && !partDone_) pending_ = DecodeNext();
    if (!fatal_.empty()) return std::nullopt;
    if (!pending_) {
      // The part is over: a cut one says so, then on to the next.
      if (reader_ && reader_->CutShort()) SetNotice(CutNotice(shownUs_.value_or(pos)));
      finished_ = cur_;
      Close();
      return Between(st, pos);
    }
    if (pending_->wallUs > pos) return now + st.Until(pending_->wallUs, now);
    if (pos - pending_->wallUs > kCatchUpUs) {
      ShowAt(pos);
      return Steady::now();
    }
    TDecodedPicture due = std::move(*pending_);
    pending_ = DecodeNext();
    now = Steady::now();
    if (pending_ && pending_->wallUs <= st.PositionAt(now) && now - lastShow_ < kShowAtLeastEvery)
      return now;  // the next one is due as well: this one is not shown
    if (notice_.starts_with("No recording")) SetNotice("");
    Show(std::move(due));
    return Steady::now();
  }

  // Not in a part: the part at pos opens; before the next one the clock is
  // waited for ("No recording at ..." when it is a while away); after the
  // last one this member is at its end.
  std::optional<Steady::time_point> Between(const TClockState& st, TWallUs pos) {
    if (PartAt(pos) >= 0) {
      ShowAt(pos);
      return Steady::now();
    }
    const Steady::time_point now = Steady::now();
    const int next = PartAfter(pos);
    if (next < 0) {
      where_ = TWhere::End;
      s_.clock_->SetAtEnd(s_.member_, true, shownUs_.value_or(pos));
      // Other recordings of the clock play on: this one has nothing there.
      if (s_.clock_->Playing() && notice_.empty()) SetNotice("No recording at " + ClockText(pos));
      return std::nullopt;
    }
    const TWallUs start = parts_[static_cast<size_t>(next)].startUs;
    if (start - pos > kJoinGapUs && where_ != TWhere::Gap) {
      where_ = TWhere::Gap;
      SetNotice("No recording at " + ClockText(pos));
    }
    return now + st.Until(start, now);
  }

  TFileSource& s_;
  std::vector<TPartFacts> parts_;
  std::vector<bool> bad_;
  TReaderLimits limits_;
  int cur_ = -1;
  int finished_ = -1;  // played to its end; not opened again until a seek
  std::unique_ptr<TPacketReader> reader_;
  TPictureDecoder play_, still_;
  bool positioned_ = false;  // the player decoder follows the reader from a key frame
  bool partDone_ = false, drainSent_ = false;
  std::optional<TDecodedPicture> pending_;  // the next picture after the one shown
  std::optional<TDecodedPicture> shown_;
  std::optional<TWallUs> shownUs_;
  Steady::time_point lastShow_{};
  uint64_t seenSeek_ = ~uint64_t{0};  // shows the clock's position at the start
  bool snapAfterStep_ = false;
  TWhere where_ = TWhere::Nowhere;
  std::string notice_;
  std::string openedCodec_;
  QSize openedSize_;
  std::string fatal_;
  uint64_t decoded_ = 0, shown_count_ = 0;
};

TFileSource::TFileSource(TFileSourceConfig config, TPictureSlot& slot, TSourceEventQueue& events,
                         std::shared_ptr<TPlaybackClock> clock)
    : config_(std::move(config)), slot_(slot), events_(events), ownClock_(!clock), clock_([&] {
        if (clock) return clock;
        TWallUs start = 0;
        for (size_t k = 0; k < config_.parts.size(); ++k)
          if (k == 0 || config_.parts[k].startUs < start) start = config_.parts[k].startUs;
        return std::make_shared<TPlaybackClock>(config_.startUs.value_or(start), config_.play);
      }()) {
  member_ = clock_->Join([this] {
    std::lock_guard lock(mutex_);
    clockChanged_ = true;
    wake_.notify_all();
  });
}

TFileSource::~TFileSource() {
  Stop();
  clock_->Leave(member_);
}

void TFileSource::Start() {
  if (started_.exchange(true)) return;
  finished_.store(false, std::memory_order_release);
  thread_ = std::thread([this] { Run(); });
}

void TFileSource::RequestStop() {
  std::lock_guard lock(mutex_);
  stop_ = true;
  wake_.notify_all();
}

void TFileSource::Stop() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
}

void TFileSource::SetWantedSize(QSize size) {
  const uint64_t w = static_cast<uint32_t>(std::max(size.width(), 0));
  const uint64_t h = static_cast<uint32_t>(std::max(size.height(), 0));
  if (wantedSize_.exchange(w << 32 | h, std::memory_order_relaxed) == (w << 32 | h)) return;
  std::lock_guard lock(mutex_);
  sizeChanged_ = true;
  wake_.notify_all();
}

QSize TFileSource::WantedSize() const {
  const uint64_t packed = wantedSize_.load(std::memory_order_relaxed);
  return QSize(static_cast<int>(packed >> 32), static_cast<int>(packed & 0xFFFFFFFFu));
}

void TFileSource::Step(int direction) {
  if (direction == 0) return;
  std::lock_guard lock(mutex_);
  steps_.push_back(direction > 0 ? 1 : -1);
  wake_.notify_all();
}

TFileSourceStatus TFileSource::Status() const {
  std::lock_guard lock(mutex_);
  TFileSourceStatus s = status_;
  if (finished_.load(std::memory_order_acquire) && started_ && s.state != TPlayState::Failed)
    s.state = TPlayState::Stopped;
  return s;
}

void TFileSource::Run() {
  std::string failure;
  uint64_t decoded = 0;
  try {
    TRun run(*this);
    run.Go();
    failure = run.Fatal();
    decoded = run.Decoded();
  } catch (const std::exception& e) {
    failure = std::string("internal error: ") + e.what();
  }
  bool stopped = false;
  {
    std::lock_guard lock(mutex_);
    stopped = stop_;
    if (!failure.empty()) status_.state = TPlayState::Failed;
  }
  if (!failure.empty() && !stopped) {
    TSourceEvent e;
    e.kind = TSourceEventKind::Error;
    e.tag = config_.tag;
    e.text = failure;
    events_.Post(std::move(e));
  }
  TSourceEvent ended;
  ended.kind = TSourceEventKind::Ended;
  ended.tag = config_.tag;
  ended.frames = decoded;
  events_.Post(std::move(ended));
  finished_.store(true, std::memory_order_release);
}

}  // namespace npk
