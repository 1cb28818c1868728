/*
 * Keeps the latest seconds of a live stream in memory as intervals that each begin with a key
 * frame, and plays a snapshot of them back as a recording part. SetStream must succeed before Push
 * keeps anything; Push then adds a unit to the newest interval and Trim lets the oldest ones go.
 * Snapshot gathers shared pointers to the units into a clip, and OpenClipReader wraps that clip in
 * a TPacketReader. One mutex guards the ring's stream, intervals and counters, while a clip needs
 * no lock because its units are const.
 */
#include "review/ReplayRing.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstring>

namespace npk {

namespace {

constexpr AVRational kMicroseconds{1, 1000000};

// Extradata holds the decoder's setup, so a change there makes a different stream even at the same
// codec and size. The size test keeps memcmp away from null pointers when both have none.
bool SameStream(const AVCodecParameters* a, const AVCodecParameters* b) {
  return a->codec_id == b->codec_id && a->width == b->width && a->height == b->height &&
         a->extradata_size == b->extradata_size &&
         (a->extradata_size == 0 ||
          std::memcmp(a->extradata, b->extradata, static_cast<size_t>(a->extradata_size)) == 0);
}

// The usual step between units, for the end of the last one.
TWallUs UsualStep(const std::vector<std::shared_ptr<const TReplayUnit>>& units) {
  // The average step: units at 0, 40 and 80 ms give 80 / 2 = 40 ms. Fewer than two units count as
  // 25 pictures a second, also 40 ms, and the minimum of 1 keeps a clip's end after its last
  // picture.
  if (units.size() < 2) return kUsPerSecond / 25;
  const TWallUs span = units.back()->wallUs - units.front()->wallUs;
  return std::max<TWallUs>(span / static_cast<TWallUs>(units.size() - 1), 1);
}

}  // namespace

TReplayUnit::~TReplayUnit() {
  av_packet_free(&packet);
}

TReplayStream::~TReplayStream() {
  avcodec_parameters_free(&parameters);
}

TWallUs TReplayClip::StartUs() const {
  return units.empty() ? 0 : units.front()->wallUs;
}

TWallUs TReplayClip::EndUs() const {
  if (units.empty()) return 0;
  // Units lie in decoding order, so with reordered pictures the last unit need not be the last one
  // shown.
  TWallUs last = units.front()->wallUs;
  for (const auto& u : units) last = std::max(last, u->wallUs);
  return last + UsualStep(units);
}

int64_t TReplayClip::Bytes() const {
  int64_t bytes = 0;
  for (const auto& u : units) bytes += u->bytes;
  return bytes;
}

TPartFacts TReplayClip::Part(const std::shared_ptr<const TReplayClip>& clip) {
  TPartFacts part;
  part.kind = TPartKind::Replay;
  part.clip = clip;
  if (!clip) return part;
  part.startUs = clip->StartUs();
  part.endUs = clip->EndUs();
  part.frames = static_cast<int64_t>(clip->units.size());
  if (clip->stream) {
    part.camera = clip->stream->camera;
    const AVCodecParameters* p = clip->stream->parameters;
    part.codec = avcodec_get_name(p->codec_id);
    part.width = p->width;
    part.height = p->height;
  }
  return part;
}

TReplayRing::TReplayRing(TReplayLimits limits) : limits_(limits) {}

void TReplayRing::SetStream(const AVCodecParameters* parameters, const std::string& camera) {
  auto stream = std::make_shared<TReplayStream>();
  stream->parameters = avcodec_parameters_alloc();
  // Any failure leaves the stream null, which empties the ring below and makes Push keep nothing
  // until a later SetStream succeeds.
  if (!parameters || !stream->parameters || avcodec_parameters_copy(stream->parameters, parameters) < 0)
    stream.reset();
  if (stream) stream->camera = camera;
  std::lock_guard lock(mutex_);
  const bool same = stream && stream_ && SameStream(stream_->parameters, stream->parameters);
  if (!same) {
    intervals_.clear();
    bytes_ = 0;
  }
  // Clips taken earlier still hold the old stream object through their own pointer.
  stream_ = std::move(stream);
}

void TReplayRing::Push(const AVPacket& packet, int timeBaseNum, int timeBaseDen, TWallUs wallUs) {
  if (!Enabled() || packet.size <= 0 || timeBaseNum <= 0 || timeBaseDen <= 0) return;
  const bool key = packet.flags & AV_PKT_FLAG_KEY;
  {
    std::lock_guard lock(mutex_);
    if (!stream_) return;
    if (intervals_.empty() && !key) {
      ++dropped_;  // it could not be decoded without the key frame before it
      return;
    }
  }
  // The reference is made outside the lock: the feeder's thread pays for it.
  auto unit = std::make_shared<TReplayUnit>();
  unit->packet = av_packet_alloc();
  if (!unit->packet || av_packet_ref(unit->packet, &packet) < 0) return;
  unit->key = key;
  unit->wallUs = wallUs;
  const AVRational base{timeBaseNum, timeBaseDen};
  // Decoding lies before showing by pts - dts: with a time base of 1/90000 and a difference of
  // 3600, the unit is decoded 40000 microseconds before wallUs. Without both stamps the two times
  // are taken as equal.
  unit->dtsWallUs = packet.pts != AV_NOPTS_VALUE && packet.dts != AV_NOPTS_VALUE
                        ? wallUs - av_rescale_q(packet.pts - packet.dts, base, kMicroseconds)
                        : wallUs;
  // A reference keeps the whole buffer alive, which can be larger than the packet's data, so the
  // larger size is charged against the memory bound.
  const int64_t held = unit->packet->buf ? static_cast<int64_t>(unit->packet->buf->size) : packet.size;
  unit->bytes = std::max<int64_t>(held, packet.size) + kUnitOverhead;

  std::lock_guard lock(mutex_);
  // Checked again because the lock was released while the unit was made: the ring may have been
  // emptied since, and an interval must not start without a key frame.
  if (!stream_ || (intervals_.empty() && !key)) return;
  if (key || intervals_.empty()) intervals_.emplace_back();
  intervals_.back().units.push_back(unit);
  intervals_.back().bytes += unit->bytes;
  bytes_ += unit->bytes;
  Trim();
}

// The caller must hold mutex_.
void TReplayRing::Trim() {
  const TWallUs keepUs = int64_t{limits_.seconds} * kUsPerSecond;
  while (intervals_.size() >= 2) {
    const TWallUs newest = intervals_.back().units.back()->wallUs;
    // The oldest interval may go on grounds of time only if the rest still cover the wanted span.
    // With 30 seconds wanted and key frames at 0, 10, 20 and 30 s, the first interval goes once a
    // unit at 40 s arrives, since 40 - 10 = 30.
    const bool longEnough = newest - intervals_[1].units.front()->wallUs >= keepUs;
    if (!longEnough && bytes_ <= limits_.memoryBytes) break;
    bytes_ -= intervals_.front().bytes;
    intervals_.pop_front();
  }
  // Units let go here count as dropped, unlike those that aged out above; Push then refuses and
  // counts each further unit until a key frame comes.
  if (bytes_ > limits_.memoryBytes) {
    // One interval alone is past the bound: nothing is kept until the next key frame.
    for (const TInterval& i : intervals_) dropped_ += i.units.size();
    intervals_.clear();
    bytes_ = 0;
  }
}

std::shared_ptr<const TReplayClip> TReplayRing::Snapshot() const {
  auto clip = std::make_shared<TReplayClip>();
  std::lock_guard lock(mutex_);
  clip->stream = stream_;
  size_t count = 0;
  for (const TInterval& i : intervals_) count += i.units.size();
  clip->units.reserve(count);
  // Intervals are joined oldest first, so the clip begins with a key frame. Trim may later remove
  // these units from the ring, but the clip's pointers keep them alive.
  for (const TInterval& i : intervals_) clip->units.insert(clip->units.end(), i.units.begin(), i.units.end());
  return clip;
}

TReplayStats TReplayRing::Stats() const {
  TReplayStats s;
  std::lock_guard lock(mutex_);
  for (const TInterval& i : intervals_) s.units += i.units.size();
  s.keyFrames = intervals_.size();
  s.bytes = bytes_;
  if (!intervals_.empty())
    s.spanUs = intervals_.back().units.back()->wallUs - intervals_.front().units.front()->wallUs;
  s.dropped = dropped_;
  return s;
}

// The stream and the dropped count stay, so filling resumes with the next key frame.
void TReplayRing::Clear() {
  std::lock_guard lock(mutex_);
  intervals_.clear();
  bytes_ = 0;
}

namespace {

// A clip read as a part: the units in order, their time stamps the wall
// clock's microseconds.
class TClipReader final : public TPacketReader {
 public:
  explicit TClipReader(std::shared_ptr<const TReplayClip> clip) : clip_(std::move(clip)) {
    facts_ = TReplayClip::Part(clip_);
    // The parameters belong to the stream that clip_ keeps alive; OpenClipReader has checked that
    // both exist.
    video_ = TStreamInfo{clip_->stream->parameters, 1, 1000000};
  }
  const TPartFacts& Facts() const override { return facts_; }
  const TStreamInfo& Video() const override { return video_; }
  TReadResult Next(TPacket& out, std::string& error) override {
    if (next_ >= clip_->units.size()) return TReadResult::End;
    const TReplayUnit& u = *clip_->units[next_++];
    TPacketPtr packet = AllocPacket();
    // Each read makes its own reference, so the stamps set below leave the shared unit unchanged
    // for other readers.
    if (!packet || av_packet_ref(packet.get(), u.packet) < 0) {
      error = "out of memory";
      return TReadResult::Error;
    }
    packet->pts = u.wallUs;
    packet->dts = u.dtsWallUs;
    packet->duration = 0;
    packet->stream_index = 0;
    out.av = std::move(packet);
    out.wallUs = u.wallUs;
    out.dtsWallUs = u.dtsWallUs;
    out.key = u.key;
    out.video = true;
    out.caption.clear();
    return TReadResult::Packet;
  }
  bool SeekKey(TWallUs t, std::string&) override {
    next_ = 0;
    for (size_t k = 0; k < clip_->units.size(); ++k) {
      const TReplayUnit& u = *clip_->units[k];
      // The first unit is looked at even when it lies after t, so an early t lands on the first
      // key frame. With key frames at 0 and 10 s, t = 12 s starts at the second.
      if (u.wallUs > t && k > 0) break;
      if (u.key) next_ = k;
    }
    return true;
  }

 private:
  std::shared_ptr<const TReplayClip> clip_;
  TPartFacts facts_;
  TStreamInfo video_;
  size_t next_ = 0;
};

}  // namespace

std::unique_ptr<TPacketReader> OpenClipReader(const std::shared_ptr<const TReplayClip>& clip,
                                              std::string& error) {
  if (!clip || clip->Empty() || !clip->stream || !clip->stream->parameters) {
    error = "the replay holds nothing yet";
    return nullptr;
  }
  return std::make_unique<TClipReader>(clip);
}

}  // namespace npk
