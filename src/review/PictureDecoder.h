// Turns a part's packets into pictures for a panel: H.264, H.265, JPEG and
// MPEG-4 through libavcodec (the pictures converted once, with libswscale,
// straight to the size wanted), the JPEG recordings through libjpeg-turbo
// (mwajpeg), decoded at the smallest scale that still covers the size wanted
// and only when shown. A picture larger than the limit is refused before the
// decoder allocates it.
#pragma once

#include <QImage>
#include <QSize>
#include <memory>
#include <optional>
#include <string>

#include "review/RecordingPart.h"

struct AVCodecContext;
struct AVFrame;
struct SwsContext;

namespace npk {

class TJPEGFileDecompressor;
class TPicturePool;

// A decoded picture, not yet converted: a libavcodec frame, or a JPEG
// recording's compressed picture (decoded when it is converted).
struct TDecodedPicture {
  TDecodedPicture();
  ~TDecodedPicture();
  TDecodedPicture(TDecodedPicture&&) noexcept;
  TDecodedPicture& operator=(TDecodedPicture&&) noexcept;
  TWallUs wallUs = 0;
  AVFrame* frame = nullptr;
  TPacketPtr jpeg;
  QSize sourceSize;
};

enum class TDecodeUse {
  Invalid,
  Play,   // every picture in turn: frame threads for speed
  Still,  // one key frame alone (scrubbing): out at once
};

class TPictureDecoder {
 public:
  TPictureDecoder();
  ~TPictureDecoder();
  TPictureDecoder(const TPictureDecoder&) = delete;
  TPictureDecoder& operator=(const TPictureDecoder&) = delete;

  // For the reader's video stream; threads 0: as many as fit the picture.
  bool Open(const TPacketReader& reader, TDecodeUse use, int64_t maxPixels, int threads, std::string& error);
  bool IsOpen() const { return open_; }
  // The stream it was opened for (codec and size): a part of another one
  // needs Open again.
  bool Fits(const TPacketReader& reader) const;
  // Hands over a packet (its time stamps are taken as the wall clock's).
  // false with the reason when the decoder refuses the stream for good;
  // damaged packets are counted, not fatal.
  bool Send(TPacket& packet, std::string& error);
  // Lets the last pictures out (at the end of a part, or for a still).
  void Drain();
  // The next decoded picture, if one is ready.
  std::optional<TDecodedPicture> Receive(std::string& error);
  // Forgets everything in flight (after a seek).
  void Flush();

  // To RGB32 at `size` (empty: the picture's own); null with the reason when
  // it cannot be converted.
  QImage Convert(const TDecodedPicture& picture, QSize size, std::string& error);

  uint64_t DecodeErrors() const { return decodeErrors_; }

  // What the decoder's format callback judges a picture by, and its verdict.
  struct TLimitState {
    int64_t maxPixels = 0;
    std::string refused;
  };

 private:
  QImage ConvertJpeg(const TDecodedPicture& picture, QSize size, std::string& error);

  bool open_ = false;
  bool jpeg_ = false;
  int codecId_ = 0;
  QSize streamSize_;
  TLimitState limit_;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwsContext* scale_ = nullptr;
  std::unique_ptr<TJPEGFileDecompressor> jpegDecoder_;
  std::optional<TDecodedPicture> jpegPending_;
  uint64_t decodeErrors_ = 0;
  std::shared_ptr<TPicturePool> pool_;
};

}  // namespace npk
