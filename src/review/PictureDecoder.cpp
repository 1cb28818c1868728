/*
 * Decoding runs in two stages: packets become TDecodedPicture values, and Convert turns one of
 * them into an RGB32 QImage. Open chooses between two routes by the reader's part kind. On the
 * libavcodec route Send feeds codec_ and Receive takes finished frames out of it; on the JPEG
 * route Send only parks the compressed packet in jpegPending_, and the decompression waits until
 * Convert. limit_ is shared with the codec's format callback, which leaves its verdict there for
 * Send and Receive to report. Open must succeed before Send, and after the last packet Drain must
 * come before the final Receive calls.
 */
#include "review/PictureDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "pipeline/Stretch.h"
#include "pipeline/mwajpeg.h"
#include "recording/avi.h"
#include "sources/PicturePool.h"

namespace npk {

namespace {

// Bounds each side of a decoded libavcodec picture and of the size Convert scales to; squared, it
// is also the codec's own pixel bound.
constexpr int kMaxSide = 16384;
constexpr int kScaleFlags = SWS_BILINEAR;

std::string AvErrorText(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(err, text, sizeof text) < 0) return "error " + std::to_string(err);
  return text;
}

std::string SizeText(int w, int h) {
  return std::to_string(w) + " x " + std::to_string(h);
}

// The "J" formats are the plain ones in full range; swscale wants them said so.
AVPixelFormat PlainFormat(AVPixelFormat format, bool& fullRange) {
  // fullRange is raised here but not lowered, so a plain format whose frame already says full
  // range keeps it.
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

// The decoder's choice of output format, made once it knows the picture's
// size and before it allocates one: a picture over the limit ends here.
AVPixelFormat PickFormat(AVCodecContext* codec, const AVPixelFormat* formats) {
  auto* limit = static_cast<TPictureDecoder::TLimitState*>(codec->opaque);
  // Widened before multiplying: the sides are not yet checked here, and their product could
  // overflow an int.
  const int64_t pixels = int64_t{codec->width} * codec->height;
  if (codec->width <= 0 || codec->height <= 0 || codec->width > kMaxSide || codec->height > kMaxSide ||
      pixels > std::max<int64_t>(limit->maxPixels, 1)) {
    // libavcodec only learns that no format was chosen; this text carries the reason out to Send
    // or Receive.
    limit->refused = "a picture of " + SizeText(codec->width, codec->height) +
                     " is larger than the limit of " + std::to_string(limit->maxPixels) + " pixels";
    return AV_PIX_FMT_NONE;
  }
  // The list ends with AV_PIX_FMT_NONE. Hardware formats are passed over because sws_scale needs
  // planes in ordinary memory.
  for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*f);
    if (d && !(d->flags & AV_PIX_FMT_FLAG_HWACCEL)) return *f;
  }
  return AV_PIX_FMT_NONE;
}

// Rows of a JPEG picture straight into an RGB32 picture (blue, green, red,
// 0xFF: the library's BGRX rows are its words), grey ones through the palette.
class TRgbSink final : public TJPEGRowSink {
 public:
  explicit TRgbSink(QSize wanted) : wanted_(wanted) {}
  TJPEGRowRequest Header(const TJPEGImageInfo& image) override {
    // Takes the strongest reduction that still covers both wanted sides, rounding up. For 1920 x
    // 1080 shown at 400 x 300, 1/8 gives 240 x 135 and 1/4 gives 480 x 270, which is too low, so
    // 1/2 is used (960 x 540).
    int denom = 1;
    if (!wanted_.isEmpty())
      for (int d : {8, 4, 2})
        if ((image.width + d - 1) / d >= wanted_.width() && (image.height + d - 1) / d >= wanted_.height()) {
          denom = d;
          break;
        }
    return {denom, TJPEGColourRows::BGRX32};
  }
  void BeginRows(const TJPEGRowFormat& f) override {
    grey_ = f.grey;
    image = QImage(f.width, f.height, grey_ ? QImage::Format_Indexed8 : QImage::Format_RGB32);
    // QImage reports a failed allocation only by being null; as an exception it can reach the
    // catch in ConvertJpeg.
    if (image.isNull()) throw std::bad_alloc();
    if (grey_) image.setColorTable(JpegGreyPalette());
  }
  // Rows are written into the image's own scan lines, which is why TakeRows has nothing left to
  // do.
  uint8_t* RowTarget(int y, int) override { return image.scanLine(y); }
  void TakeRows(int, int, uint8_t* const*) override {}
  QImage image;

 private:
  QSize wanted_;
  bool grey_ = false;
};

}  // namespace

TDecodedPicture::TDecodedPicture() = default;
TDecodedPicture::~TDecodedPicture() {
  av_frame_free(&frame);
}
// The source is left with a null frame, so exactly one of the two frees it.
TDecodedPicture::TDecodedPicture(TDecodedPicture&& o) noexcept
    : wallUs(o.wallUs),
      frame(std::exchange(o.frame, nullptr)),
      jpeg(std::move(o.jpeg)),
      sourceSize(o.sourceSize) {}
TDecodedPicture& TDecodedPicture::operator=(TDecodedPicture&& o) noexcept {
  // Without this test, assigning a picture to itself would free its own frame.
  if (this != &o) {
    av_frame_free(&frame);
    wallUs = o.wallUs;
    frame = std::exchange(o.frame, nullptr);
    jpeg = std::move(o.jpeg);
    sourceSize = o.sourceSize;
  }
  return *this;
}

TPictureDecoder::TPictureDecoder() : pool_(TPicturePool::Create()) {}

TPictureDecoder::~TPictureDecoder() {
  avcodec_free_context(&codec_);
  av_frame_free(&frame_);
  sws_freeContext(scale_);
}

// The kind counts besides codec and size because it chooses the route: the same codec and size may
// still need the other one.
bool TPictureDecoder::Fits(const TPacketReader& reader) const {
  const AVCodecParameters* p = reader.Video().parameters;
  return open_ && p && p->codec_id == codecId_ && QSize(p->width, p->height) == streamSize_ &&
         IsJpegKind(reader.Facts().kind) == jpeg_;
}

// What belongs to the previous stream is dropped first, and open_ turns true only at the end, so
// after a failed Open every Send is refused. The frame, the scaler and the JPEG decompressor are
// kept for reuse, and the error count runs on.
bool TPictureDecoder::Open(const TPacketReader& reader, TDecodeUse use, int64_t maxPixels, int threads,
                           std::string& error) {
  avcodec_free_context(&codec_);
  jpegPending_.reset();
  limit_.refused.clear();
  limit_.maxPixels = maxPixels;
  open_ = false;
  const AVCodecParameters* par = reader.Video().parameters;
  if (!par) {
    error = "no video stream";
    return false;
  }
  codecId_ = par->codec_id;
  streamSize_ = QSize(par->width, par->height);
  jpeg_ = IsJpegKind(reader.Facts().kind);
  if (jpeg_) {
    if (!jpegDecoder_) {
      jpegDecoder_ = std::make_unique<TJPEGFileDecompressor>();
      ConfigureForLiveVideo(*jpegDecoder_);
    }
    // The floor of 1 also keeps a negative limit from becoming a huge unsigned one.
    jpegDecoder_->MaxPixels = static_cast<uint64_t>(std::max<int64_t>(maxPixels, 1));
    open_ = true;
    return true;
  }
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  if (!decoder) {
    error = std::string("no decoder for ") + avcodec_get_name(par->codec_id);
    return false;
  }
  codec_ = avcodec_alloc_context3(decoder);
  if (!frame_) frame_ = av_frame_alloc();
  if (!codec_ || !frame_) {
    error = "out of memory";
    return false;
  }
  const int copied = avcodec_parameters_to_context(codec_, par);
  if (copied < 0) {
    error = AvErrorText(copied);
    return false;
  }
  // The packets' time stamps are the wall clock's microseconds.
  codec_->pkt_timebase = AVRational{1, 1000000};
  codec_->max_pixels = int64_t{kMaxSide} * kMaxSide;
  // Both are set before avcodec_open2, because the callback uses opaque without testing it. limit_
  // is a member, so it outlives codec_.
  codec_->opaque = &limit_;
  codec_->get_format = &PickFormat;
  const bool large = int64_t{par->width} * par->height >= int64_t{1280} * 720;
  // A 1920 x 1080 stream on 8 hardware threads gets 4, a 640 x 480 one gets 1.
  // hardware_concurrency may return 0 when it does not know; the clamp turns that into 1.
  if (threads <= 0)
    threads = large ? static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)) : 1;
  if (use == TDecodeUse::Still) {
    // One picture, out at once: frame threads would hold it back.
    codec_->thread_type = FF_THREAD_SLICE;
    codec_->flags |= AV_CODEC_FLAG_LOW_DELAY;
  } else {
    // Frame threads hold pictures back while they work in parallel, so the last ones come out only
    // after Drain.
    codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  }
  codec_->thread_count = threads;
  const int ready = avcodec_open2(codec_, decoder, nullptr);
  if (ready < 0) {
    error = AvErrorText(ready);
    return false;
  }
  open_ = true;
  return true;
}

bool TPictureDecoder::Send(TPacket& packet, std::string& error) {
  if (!open_) {
    error = "the decoder is not open";
    return false;
  }
  if (jpeg_) {
    TDecodedPicture p;
    p.wallUs = packet.wallUs;
    p.jpeg = std::move(packet.av);
    // Only the markers are read here, not the picture; without a size in them the stream's size
    // stands in.
    const TFrameMarkers m = ReadFrameMarkers({p.jpeg->data, static_cast<size_t>(p.jpeg->size)});
    p.sourceSize = m.hasSize ? QSize(m.width, m.height) : streamSize_;
    // There is room for one picture: a second Send before Receive replaces the first.
    jpegPending_ = std::move(p);
    return true;
  }
  AVPacket* av = packet.av.get();
  // This time travels through the decoder with the picture and comes back in Receive as its
  // wallUs.
  av->pts = packet.wallUs;
  av->dts = packet.dtsWallUs;
  av->duration = 0;  // in the stream's time base; the wall times say it
  const int sent = avcodec_send_packet(codec_, av);
  // The refusal is looked at before the result of the send, so the caller gets the reason in
  // words. It stays set until the next Open, and later calls fail with it too.
  if (!limit_.refused.empty()) {
    error = limit_.refused;
    return false;
  }
  if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) ++decodeErrors_;
  return true;
}

void TPictureDecoder::Drain() {
  // A null packet starts draining; the codec then takes no more packets until Flush. On the JPEG
  // route codec_ is null and nothing needs draining.
  if (codec_) avcodec_send_packet(codec_, nullptr);
}

std::optional<TDecodedPicture> TPictureDecoder::Receive(std::string& error) {
  if (jpeg_) {
    std::optional<TDecodedPicture> out = std::move(jpegPending_);
    // A moved-from optional still counts as holding a value; without the reset the next Receive
    // would return an emptied picture.
    jpegPending_.reset();
    return out;
  }
  if (!codec_) return std::nullopt;
  for (;;) {
    const int got = avcodec_receive_frame(codec_, frame_);
    // With frame threads the size may be judged only after Send has returned, so a refusal can
    // first show here.
    if (!limit_.refused.empty()) {
      error = limit_.refused;
      return std::nullopt;
    }
    // The codec wants another packet, or is fully drained: neither is a failure, and error is left
    // as it was.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return std::nullopt;
    if (got < 0) {
      ++decodeErrors_;
      return std::nullopt;
    }
    TDecodedPicture p;
    const int64_t t =
        frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
    // A picture without a time has no place on the clock: it is dropped and the next one asked
    // for.
    if (t == AV_NOPTS_VALUE) {
      av_frame_unref(frame_);
      continue;
    }
    p.wallUs = t;
    p.sourceSize = QSize(frame_->width, frame_->height);
    p.frame = av_frame_alloc();
    if (!p.frame) {
      error = "out of memory";
      return std::nullopt;
    }
    // Moves the buffer references without copying pixels and leaves frame_ blank for the next
    // call.
    av_frame_move_ref(p.frame, frame_);
    return p;
  }
}

void TPictureDecoder::Flush() {
  jpegPending_.reset();
  // Flushing also ends draining, so the codec takes packets again after a seek. A refusal in
  // limit_ is not cleared.
  if (codec_) avcodec_flush_buffers(codec_);
}

QImage TPictureDecoder::ConvertJpeg(const TDecodedPicture& picture, QSize size, std::string& error) {
  // Convert goes by the picture, not by the route Open chose, so the decompressor may not exist
  // yet.
  if (!jpegDecoder_) {
    jpegDecoder_ = std::make_unique<TJPEGFileDecompressor>();
    ConfigureForLiveVideo(*jpegDecoder_);
    jpegDecoder_->MaxPixels = static_cast<uint64_t>(std::max<int64_t>(limit_.maxPixels, 1));
  }
  TRgbSink sink(size);
  try {
    jpegDecoder_->DecodeToRows({picture.jpeg->data, static_cast<size_t>(picture.jpeg->size)}, sink);
  } catch (const std::exception& e) {
    error = std::string("a picture does not decode: ") + e.what();
    return {};
  }
  QImage decoded = std::move(sink.image);
  // Grey pictures arrive as palette images and are brought to RGB32 before any stretching.
  if (decoded.format() != QImage::Format_RGB32) decoded = decoded.convertToFormat(QImage::Format_RGB32);
  // The decoder's reduction seldom hits the size exactly; the rest, such as 960 x 540 to 400 x
  // 300, is done here.
  if (size.isEmpty() || decoded.size() == size) return decoded;
  return StretchForDisplay(decoded, size);
}

QImage TPictureDecoder::Convert(const TDecodedPicture& picture, QSize size, std::string& error) {
  if (picture.jpeg) return ConvertJpeg(picture, size, error);
  const AVFrame* frame = picture.frame;
  if (!frame) {
    error = "no picture";
    return {};
  }
  if (size.isEmpty()) size = QSize(frame->width, frame->height);
  size = size.boundedTo(QSize(kMaxSide, kMaxSide));
  bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
  const auto raw = static_cast<AVPixelFormat>(frame->format);
  const AVPixelFormat format = PlainFormat(raw, fullRange);
  // The check is on the plain format, while the message names the frame's own one.
  if (format == AV_PIX_FMT_NONE || !sws_isSupportedInput(format)) {
    const char* name = av_get_pix_fmt_name(raw);
    error = std::string("pixel format ") + (name ? name : "(none)") + " cannot be shown";
    return {};
  }
  // The context is reused while sizes and formats stay the same; otherwise it is freed and
  // replaced, so the old pointer must not be kept.
  scale_ = sws_getCachedContext(scale_, frame->width, frame->height, format, size.width(), size.height(),
                                AV_PIX_FMT_RGB32, kScaleFlags, nullptr, nullptr, nullptr);
  if (!scale_) {
    error = "cannot convert " + SizeText(frame->width, frame->height) + " to " +
            SizeText(size.width(), size.height());
    return {};
  }
  const int colorspace = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame->colorspace;
  // Set for every picture, since the cached context is not matched by colour matrix or range: two
  // frames of one size could differ in them. The output is full range; 0 and the two 1 << 16 leave
  // brightness, contrast and saturation unchanged.
  sws_setColorspaceDetails(scale_, sws_getCoefficients(colorspace), fullRange ? 1 : 0,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  QImage target = pool_->Get(size);
  if (target.isNull()) {
    error = "no memory for a picture of " + SizeText(size.width(), size.height());
    return {};
  }
  uint8_t* planes[4] = {target.bits(), nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(target.bytesPerLine()), 0, 0, 0};
  const int rows = sws_scale(scale_, frame->data, frame->linesize, 0, frame->height, planes, strides);
  // sws_scale returns the rows it wrote; fewer than asked would leave part of the target unfilled.
  if (rows != size.height()) {
    error = "the picture could not be converted";
    return {};
  }
  return target;
}

}  // namespace npk
