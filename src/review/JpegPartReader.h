// The viewer's JPEG recordings (AVI, ".mjp", JPEG frames back to back) for
// review, through the recording reader (src/recording/RecordingReader): its
// scan finds the frames, also in a file a crash cut short; each frame's time
// is the UTC date and time its camera wrote into its comment (the caption's
// time), and the part's camera the comment's name. Every frame is a key
// frame. The file is mapped only while it is scanned; frames are read with
// pread, so a file cut back while it is played ends the part, never the viewer.
#pragma once

#include <memory>
#include <vector>

#include "review/RecordingPart.h"

struct AVCodecParameters;

namespace npk {

class TJpegPartReader final : public TPacketReader {
 public:
  static std::unique_ptr<TJpegPartReader> Open(const TPartFacts& part, const TReaderLimits& limits,
                                               std::string& error);
  ~TJpegPartReader() override;

  const TPartFacts& Facts() const override { return facts_; }
  const TStreamInfo& Video() const override { return video_; }
  TReadResult Next(TPacket& out, std::string& error) override;
  bool SeekKey(TWallUs t, std::string& error) override;

  // Every frame's time, in order (never decreasing): what the index needs
  // without reading the pictures.
  const std::vector<TWallUs>& FrameTimes() const { return times_; }

 private:
  struct TFrame {
    int64_t offset = 0;
    int64_t size = 0;
    std::string caption;
  };
  TJpegPartReader() = default;

  TPartFacts facts_;
  TStreamInfo video_;
  AVCodecParameters* parameters_ = nullptr;
  int fd_ = -1;
  std::vector<TFrame> frames_;
  std::vector<TWallUs> times_;
  size_t next_ = 0;
};

}  // namespace npk
