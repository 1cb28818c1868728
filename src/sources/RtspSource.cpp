#include "sources/RtspSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "sources/PicturePool.h"
#include "sources/RemuxRecorder.h"
#include "sources/SourceUrl.h"

namespace npk {

namespace {

using Clock = std::chrono::steady_clock;

// The RTSP demuxer's socket I/O timeout (microseconds) was "stimeout" until
// libavformat 59, which renamed it "timeout" (the old "timeout" was a listen
// timeout).
#if LIBAVFORMAT_VERSION_MAJOR >= 59
constexpr const char* kSocketTimeoutOption = "timeout";
#else
constexpr const char* kSocketTimeoutOption = "stimeout";
#endif

// Neither side of a picture may pass this, whatever the pixel limit allows.
constexpr int kMaxSide = 16384;
// Panels are mostly smaller than the stream: the cheapest filter, which
// looks like the nearest-pixel stretch of the server-push panels.
constexpr int kScaleFlags = SWS_FAST_BILINEAR;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct FormatCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ScaleFreer {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct ParametersFreer {
  void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
struct DictFreer {
  void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

std::string AvErrorText(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(err, text, sizeof text) < 0) std::snprintf(text, sizeof text, "error %d", err);
  return text;
}

// The status behind the library's own error codes for RTSP and HTTP replies
// (it keeps no other status for the caller).
int RtspStatusOf(int err) {
  switch (err) {
    case AVERROR_HTTP_BAD_REQUEST:
      return 400;
    case AVERROR_HTTP_UNAUTHORIZED:
      return 401;
    case AVERROR_HTTP_FORBIDDEN:
      return 403;
    case AVERROR_HTTP_NOT_FOUND:
      return 404;
    default:
      return 0;
  }
}

std::string SecondsText(int ms) {
  char text[32];
  if (ms % 1000 == 0)
    std::snprintf(text, sizeof text, "%d s", ms / 1000);
  else
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
  return text;
}

// What cameras send: H.264, H.265, JPEG and MPEG-4 part 2. Anything else is
// refused rather than handed to a decoder nobody meant to expose to the network.
bool IsCameraCodec(AVCodecID id) {
  return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_MJPEG ||
         id == AV_CODEC_ID_MPEG4;
}

// The "J" formats are the plain ones in full range; swscale wants them said so.
AVPixelFormat WithoutFullRange(AVPixelFormat format, bool& fullRange) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      fullRange = true;
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      fullRange = true;
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      fullRange = true;
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      fullRange = true;
      return AV_PIX_FMT_YUV440P;
    default:
      return format;
  }
}

struct TFailure {
  std::string text;
  int status = 0;
};

void NetworkInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { avformat_network_init(); });
}

}  // namespace

// One run of the thread: the library's contexts and what the loop keeps.
class TRtspSource::TRun {
 public:
  explicit TRun(TRtspSource& source) : s_(source) {}

  std::optional<TFailure> Go() {
    if (auto problem = RtspUrlProblem(s_.config_.url)) return TFailure{*problem};
    if (auto f = Open()) return f;
    auto failure = Loop();
    if (recorder_) recorder_->StreamEnded(connection_);  // the part closes with the connection
    return failure;
  }

 private:
  // ms <= 0: no deadline; only a stop ends the call.
  void SetDeadline(int ms) {
    s_.deadlineNs_.store(ms > 0 ? NowNs() + int64_t{ms} * 1000000 : 0, std::memory_order_relaxed);
  }
  void ClearDeadline() { s_.deadlineNs_.store(0, std::memory_order_relaxed); }
  bool DeadlinePassed() const {
    const int64_t deadline = s_.deadlineNs_.load(std::memory_order_relaxed);
    return deadline != 0 && NowNs() > deadline;
  }

  // Why a library call failed: a passed deadline says so. (After a stop the
  // failure is not reported at all: Run drops it.)
  TFailure Failed(int err, const std::string& whenLate) {
    if (DeadlinePassed()) return TFailure{whenLate};
    if (err == AVERROR_EOF) return TFailure{"server closed"};
    return TFailure{AvErrorText(err), RtspStatusOf(err)};
  }

  std::optional<TFailure> Open() {
    const TRtspConfig& c = s_.config_;
    const std::string late = "no answer for " + SecondsText(c.openTimeoutMs);
    AVDictionary* rawOptions = nullptr;
    av_dict_set(&rawOptions, "rtsp_transport", c.transport == TRtspTransport::Udp ? "udp" : "tcp", 0);
    // The socket's own timeout backs the deadlines up (a read that the
    // library repeats after a timeout of its own).
    if (c.openTimeoutMs > 0 && c.readTimeoutMs > 0)
      av_dict_set_int(&rawOptions, kSocketTimeoutOption,
                      int64_t{std::max(c.openTimeoutMs, c.readTimeoutMs)} * 1000, 0);
    av_dict_set(&rawOptions, "allowed_media_types", c.audio ? "video+audio" : "video", 0);
    // No buffering of probed packets, a short probe: the first picture as
    // soon as the stream allows.
    av_dict_set(&rawOptions, "fflags", "nobuffer", 0);
    av_dict_set(&rawOptions, "probesize", "32768", 0);
    av_dict_set(&rawOptions, "analyzeduration", "500000", 0);
    // A main stream's key frame is a burst of datagrams.
    if (c.transport == TRtspTransport::Udp) av_dict_set(&rawOptions, "buffer_size", "2097152", 0);
    std::unique_ptr<AVDictionary, DictFreer> options(rawOptions);

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return TFailure{"out of memory"};
    raw->interrupt_callback.callback = &TRtspSource::Interrupt;
    raw->interrupt_callback.opaque = &s_;
    SetDeadline(c.openTimeoutMs);
    rawOptions = options.release();
    const int opened = avformat_open_input(&raw, RtspUrlForLibrary(c.url).c_str(), nullptr, &rawOptions);
    options.reset(rawOptions);
    if (opened < 0) return Failed(opened, late);  // the context is freed already
    format_.reset(raw);

    stream_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream_ >= 0 && format_->streams[stream_]->codecpar->codec_id == AV_CODEC_ID_NONE) {
      // The session description did not say: look at the stream itself.
      SetDeadline(c.openTimeoutMs);
      const int found = avformat_find_stream_info(format_.get(), nullptr);
      if (found < 0) return Failed(found, late);
      stream_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    }
    ClearDeadline();
    if (stream_ < 0) return TFailure{"no video stream"};
    if (c.audio) FindAudio();
    const AVCodecParameters* par = format_->streams[stream_]->codecpar;
    if (!IsCameraCodec(par->codec_id))
      return TFailure{std::string("unsupported codec ") + avcodec_get_name(par->codec_id)};
    if (auto f = CheckSize(par->width, par->height, /*unknownAllowed=*/true)) return f;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) return TFailure{std::string("no decoder for ") + avcodec_get_name(par->codec_id)};

    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_ || !packet_ || !frame_) return TFailure{"out of memory"};
    const int copied = avcodec_parameters_to_context(codec_.get(), par);
    if (copied < 0) return TFailure{AvErrorText(copied)};
    codec_->pkt_timebase = format_->streams[stream_]->time_base;
    codec_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // The pixel limit is judged in PickFormat, before the decoder allocates
    // a picture, so that the refusal can say why; this is only the outer
    // bound the decoder itself enforces.
    codec_->max_pixels = int64_t{kMaxSide} * kMaxSide;
    codec_->opaque = this;
    codec_->get_format = &TRun::PickFormat;
    codec_->thread_type = FF_THREAD_SLICE;
    int threads = c.decodeThreads;
    if (threads <= 0) {
      const bool large = int64_t{par->width} * par->height >= int64_t{1280} * 720;
      threads = large ? static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)) : 1;
    }
    codec_->thread_count = threads;
    const int ready = avcodec_open2(codec_.get(), decoder, nullptr);
    if (ready < 0) return TFailure{AvErrorText(ready)};
    codecName_ = avcodec_get_name(par->codec_id);
    return std::nullopt;
  }

  // The camera's audio for a recording: AAC or G.711, else none.
  void FindAudio() {
    const int found = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, stream_, nullptr, 0);
    if (found < 0) return;
    const AVCodecID id = format_->streams[found]->codecpar->codec_id;
    if (id == AV_CODEC_ID_AAC || id == AV_CODEC_ID_PCM_MULAW || id == AV_CODEC_ID_PCM_ALAW) audio_ = found;
  }

  // Hands the packet to the attached recorder, and the streams first to a
  // recorder that has just been attached: once the decoder knows the
  // picture's size, which a camera's session description often does not say.
  // A new size (the camera's settings changed) hands them again: the
  // recorder goes on in a new part whose header says it.
  void Tap(const AVPacket& packet) {
    std::shared_ptr<TRemuxRecorder> recorder;
    {
      std::lock_guard lock(s_.recorderMutex_);
      recorder = s_.recorder_;
    }
    const QSize decoded(codec_->width, codec_->height);
    const bool resized = recorder && recorder == recorder_ && !decoded.isEmpty() && decoded != handedSize_;
    if (recorder != recorder_ || resized) {
      const AVCodecParameters* video = format_->streams[stream_]->codecpar;
      if (recorder && (video->width <= 0 || video->height <= 0) && decoded.isEmpty())
        return;  // the next packet tries again
      recorder_ = std::move(recorder);
      if (!recorder_) return;
      std::unique_ptr<AVCodecParameters, ParametersFreer> sized(avcodec_parameters_alloc());
      if (!sized || avcodec_parameters_copy(sized.get(), video) < 0) return;
      if (!decoded.isEmpty()) {
        sized->width = decoded.width();
        sized->height = decoded.height();
      }
      handedSize_ = QSize(sized->width, sized->height);
      std::vector<TRemuxStream> streams;
      streams.push_back({stream_, sized.get(), format_->streams[stream_]->time_base.num,
                         format_->streams[stream_]->time_base.den});
      if (audio_ >= 0) {
        const AVStream* st = format_->streams[audio_];
        streams.push_back({audio_, st->codecpar, st->time_base.num, st->time_base.den});
      }
      connection_ = recorder_->StreamOpened(streams);
    }
    if (recorder_) recorder_->Packet(connection_, packet);
  }

  // The decoder's choice of output format, made once it knows the picture's
  // size and before it allocates one: a picture over the limit ends here.
  static AVPixelFormat PickFormat(AVCodecContext* codec, const AVPixelFormat* formats) {
    auto* run = static_cast<TRun*>(codec->opaque);
    if (auto f = run->CheckSize(codec->width, codec->height, /*unknownAllowed=*/false)) {
      run->refused_ = std::move(f);
      return AV_PIX_FMT_NONE;
    }
    for (const AVPixelFormat* format = formats; *format != AV_PIX_FMT_NONE; ++format) {
      const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*format);
      if (d && !(d->flags & AV_PIX_FMT_FLAG_HWACCEL)) return *format;
    }
    return AV_PIX_FMT_NONE;
  }

  std::optional<TFailure> CheckSize(int width, int height, bool unknownAllowed) const {
    if (unknownAllowed && width == 0 && height == 0) return std::nullopt;
    const int64_t pixels = int64_t{width} * height;
    if (width <= 0 || height <= 0)
      return TFailure{"picture without a size (" + std::to_string(width) + " x " + std::to_string(height) +
                      ")"};
    if (width > kMaxSide || height > kMaxSide || pixels > std::max<int64_t>(s_.config_.maxPixels, 1))
      return TFailure{"picture of " + std::to_string(width) + " x " + std::to_string(height) +
                      " is larger than the limit of " + std::to_string(s_.config_.maxPixels) + " pixels"};
    return std::nullopt;
  }

  std::optional<TFailure> Loop() {
    const TRtspConfig& c = s_.config_;
    const std::string late = "no data for " + SecondsText(c.readTimeoutMs);
    Clock::time_point lastPicture = Clock::now();
    Clock::time_point rateStart = lastPicture;
    uint64_t rateFrames = 0;
    int lastDecodeError = 0;
    for (;;) {
      SetDeadline(c.readTimeoutMs);
      const int read = av_read_frame(format_.get(), packet_.get());
      if (read < 0) return Failed(read, late);
      ClearDeadline();
      if (packet_->stream_index != stream_) {
        if (packet_->stream_index == audio_ && audio_ >= 0) Tap(*packet_);
        av_packet_unref(packet_.get());
        continue;
      }
      const Clock::time_point received = Clock::now();
      s_.packets_.fetch_add(1, std::memory_order_relaxed);
      s_.bytes_.fetch_add(static_cast<uint64_t>(std::max(packet_->size, 0)), std::memory_order_relaxed);
      arrivals_[nextArrival_++ % arrivals_.size()] = {packet_->pts, received};
      const int sent = avcodec_send_packet(codec_.get(), packet_.get());
      Tap(*packet_);  // after the decoder, which learns the picture's size from it
      av_packet_unref(packet_.get());
      if (refused_) return std::move(refused_);
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        s_.decodeErrors_.fetch_add(1, std::memory_order_relaxed);
        lastDecodeError = sent;
      }
      for (;;) {
        const int got = avcodec_receive_frame(codec_.get(), frame_.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
        if (refused_) return std::move(refused_);
        if (got < 0) {
          s_.decodeErrors_.fetch_add(1, std::memory_order_relaxed);
          lastDecodeError = got;
          break;
        }
        auto failure = Picture(*frame_, received);
        av_frame_unref(frame_.get());
        if (failure) return failure;
        lastPicture = Clock::now();
        s_.framesDecoded_.fetch_add(1, std::memory_order_relaxed);
        ++rateFrames;
      }
      const Clock::time_point now = Clock::now();
      if (c.readTimeoutMs > 0 && now - lastPicture > std::chrono::milliseconds(c.readTimeoutMs)) {
        std::string text = "no picture decoded for " + SecondsText(c.readTimeoutMs);
        if (lastDecodeError < 0) text += " (" + AvErrorText(lastDecodeError) + ")";
        return TFailure{text};
      }
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - rateStart).count();
      if (elapsed >= 1000) {
        s_.milliFps_.store(static_cast<uint32_t>(rateFrames * 1000000 / static_cast<uint64_t>(elapsed)),
                           std::memory_order_relaxed);
        rateStart = now;
        rateFrames = 0;
      }
    }
  }

  // The packet that carried the frame's time stamp arrived when?
  Clock::time_point ArrivalOf(const AVFrame& frame, Clock::time_point fallback) const {
    const int64_t pts =
        frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
    if (pts == AV_NOPTS_VALUE) return fallback;
    // The newest packet of that time stamp: a picture's slices share it.
    for (size_t back = 1; back <= arrivals_.size() && back <= nextArrival_; ++back) {
      const auto& [stamp, at] = arrivals_[(nextArrival_ - back) % arrivals_.size()];
      if (stamp == pts) return at;
    }
    return fallback;
  }

  std::optional<TFailure> Picture(const AVFrame& frame, Clock::time_point received) {
    if (auto f = CheckSize(frame.width, frame.height, /*unknownAllowed=*/false)) return f;
    const QSize sourceSize(frame.width, frame.height);
    bool fullRange = frame.color_range == AVCOL_RANGE_JPEG;
    const auto rawFormat = static_cast<AVPixelFormat>(frame.format);
    const AVPixelFormat format = WithoutFullRange(rawFormat, fullRange);
    if (format == AV_PIX_FMT_NONE || !sws_isSupportedInput(format)) {
      const char* name = av_get_pix_fmt_name(rawFormat);
      return TFailure{std::string("pixel format ") + (name ? name : "(none)") + " cannot be shown"};
    }
    if (sourceSize != openedSize_) {
      openedSize_ = sourceSize;
      s_.events_.Post({TSourceEventKind::Opened, s_.config_.tag, codecName_, sourceSize, {}, 0, 0});
    }
    QSize wanted = s_.WantedSize();
    if (wanted.isEmpty()) wanted = sourceSize;
    wanted = wanted.boundedTo(QSize(kMaxSide, kMaxSide));

    SwsContext* scale =
        sws_getCachedContext(scale_.release(), frame.width, frame.height, format, wanted.width(),
                             wanted.height(), AV_PIX_FMT_RGB32, kScaleFlags, nullptr, nullptr, nullptr);
    scale_.reset(scale);
    if (!scale)
      return TFailure{"cannot convert " + std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                      " " + av_get_pix_fmt_name(format) + " to " + std::to_string(wanted.width()) + " x " +
                      std::to_string(wanted.height())};
    const int colorspace = frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame.colorspace;
    const std::array<int, 3> colour{colorspace, fullRange ? 1 : 0, 0};
    if (scale != colourFor_ || colour != colour_) {
      // Unsupported matrices fall back to the default one; RGB input has none.
      sws_setColorspaceDetails(scale, sws_getCoefficients(colorspace), colour[1],
                               sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
      colourFor_ = scale;
      colour_ = colour;
    }

    QImage target = pool_->Get(wanted);
    if (target.isNull())
      return TFailure{"no memory for a picture of " + std::to_string(wanted.width()) + " x " +
                      std::to_string(wanted.height())};
    uint8_t* planes[4] = {target.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(target.bytesPerLine()), 0, 0, 0};
    const int rows = sws_scale(scale, frame.data, frame.linesize, 0, frame.height, planes, strides);
    if (rows != wanted.height()) {
      s_.decodeErrors_.fetch_add(1, std::memory_order_relaxed);
      return std::nullopt;
    }
    TPictureInfo info;
    info.wallClock = std::chrono::system_clock::now();
    info.received = ArrivalOf(frame, received);
    info.sourceSize = sourceSize;
    s_.slot_.Publish(std::move(target), info);
    s_.framesPublished_.fetch_add(1, std::memory_order_relaxed);
    return std::nullopt;
  }

  TRtspSource& s_;
  std::unique_ptr<AVFormatContext, FormatCloser> format_;
  std::unique_ptr<AVCodecContext, CodecFreer> codec_;
  std::unique_ptr<AVPacket, PacketFreer> packet_{av_packet_alloc()};
  std::unique_ptr<AVFrame, FrameFreer> frame_{av_frame_alloc()};
  std::unique_ptr<SwsContext, ScaleFreer> scale_;
  const SwsContext* colourFor_ = nullptr;
  std::array<int, 3> colour_{};
  int stream_ = -1;
  int audio_ = -1;                            // taken for a recording only
  std::shared_ptr<TRemuxRecorder> recorder_;  // the one the streams were handed to
  uint64_t connection_ = 0;
  QSize handedSize_;  // the picture size the recorder was given
  std::string codecName_;
  std::optional<TFailure> refused_;  // by PickFormat
  QSize openedSize_;
  std::array<std::pair<int64_t, Clock::time_point>, 16> arrivals_{};
  size_t nextArrival_ = 0;
  std::shared_ptr<TPicturePool> pool_ = TPicturePool::Create();
};

TRtspSource::TRtspSource(TRtspConfig config, TPictureSlot& slot, TSourceEventQueue& events)
    : config_(std::move(config)), shownUrl_(RedactSourceUrl(config_.url)), slot_(slot), events_(events) {}

TRtspSource::~TRtspSource() {
  Stop();
}

void TRtspSource::Start() {
  if (started_) return;
  started_ = true;
  NetworkInitOnce();
  finished_.store(false, std::memory_order_release);
  thread_ = std::thread([this] { Run(); });
}

void TRtspSource::Stop() {
  stop_.store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
}

void TRtspSource::SetWantedSize(QSize size) {
  const uint64_t w = static_cast<uint32_t>(std::max(size.width(), 0));
  const uint64_t h = static_cast<uint32_t>(std::max(size.height(), 0));
  wantedSize_.store(w << 32 | h, std::memory_order_relaxed);
}

QSize TRtspSource::WantedSize() const {
  const uint64_t packed = wantedSize_.load(std::memory_order_relaxed);
  return QSize(static_cast<int>(packed >> 32), static_cast<int>(packed & 0xFFFFFFFFu));
}

TRtspStats TRtspSource::Stats() const {
  TRtspStats s;
  s.packets = packets_.load(std::memory_order_relaxed);
  s.bytes = bytes_.load(std::memory_order_relaxed);
  s.framesDecoded = framesDecoded_.load(std::memory_order_relaxed);
  s.framesPublished = framesPublished_.load(std::memory_order_relaxed);
  s.decodeErrors = decodeErrors_.load(std::memory_order_relaxed);
  s.framesPerSecond = milliFps_.load(std::memory_order_relaxed) / 1000.0;
  return s;
}

void TRtspSource::AttachRecorder(std::shared_ptr<TRemuxRecorder> recorder) {
  std::lock_guard lock(recorderMutex_);
  recorder_ = std::move(recorder);
}

std::shared_ptr<TRemuxRecorder> TRtspSource::DetachRecorder() {
  std::lock_guard lock(recorderMutex_);
  return std::exchange(recorder_, nullptr);
}

int TRtspSource::Interrupt(void* self) {
  const auto* s = static_cast<const TRtspSource*>(self);
  const int64_t deadline = s->deadlineNs_.load(std::memory_order_relaxed);
  if (deadline != 0 && NowNs() > deadline) return 1;
  // While closing only the deadline counts: the TEARDOWN gets its short chance.
  return s->stop_.load(std::memory_order_acquire) && !s->closing_.load(std::memory_order_acquire) ? 1 : 0;
}

void TRtspSource::Run() {
  std::optional<TFailure> failure;
  try {
    TRun run(*this);
    failure = run.Go();
    // The contexts close when run goes, under a deadline of their own.
    closing_.store(true, std::memory_order_release);
    deadlineNs_.store(NowNs() + int64_t{config_.stopDeadlineMs} * 1000000, std::memory_order_relaxed);
  } catch (const std::exception& e) {
    failure = TFailure{std::string("internal error: ") + e.what()};
  }
  deadlineNs_.store(0, std::memory_order_relaxed);
  // Nothing may leave the thread: a failure to tell the owner (no memory for
  // the event) ends it all the same.
  try {
    if (failure && !stop_.load(std::memory_order_acquire))
      events_.Post({TSourceEventKind::Error, config_.tag, {}, {}, failure->text, failure->status, 0});
  } catch (...) {
  }
  try {
    events_.Post(
        {TSourceEventKind::Ended, config_.tag, {}, {}, {}, 0, framesDecoded_.load(std::memory_order_relaxed)});
  } catch (...) {
  }
  finished_.store(true, std::memory_order_release);
}

}  // namespace npk
