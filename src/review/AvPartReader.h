// The Matroska and MP4 parts of RTSP cameras, read through libavformat with
// bounds: the file's structure checked first (ContainerCheck), then the
// demuxer limited to these two formats, the cameras' codecs and local files,
// with a short probe and few streams, and what the file declares (picture
// size, codec data, time base) checked before a decoder sees it. A part the
// writer did not close ends at its last whole packet.
#pragma once

#include <deque>
#include <memory>

#include "review/RecordingPart.h"

struct AVFormatContext;

namespace npk {

class TAvPartReader final : public TPacketReader {
 public:
  // part.kind is Matroska or Mp4. Facts the caller knows (end, gaps from an
  // index) are kept; the start, camera, codec and size are the file's own.
  static std::unique_ptr<TAvPartReader> Open(const TPartFacts& part, const TReaderLimits& limits,
                                             std::string& error);
  ~TAvPartReader() override;

  const TPartFacts& Facts() const override { return facts_; }
  const TStreamInfo& Video() const override { return video_; }
  const TStreamInfo* Audio() const override { return audioIndex_ >= 0 ? &audio_ : nullptr; }
  TReadResult Next(TPacket& out, std::string& error) override;
  bool SeekKey(TWallUs t, std::string& error) override;
  bool CutShort() const override { return facts_.cut || cutSeen_; }

 private:
  TAvPartReader() = default;
  bool OpenFile(std::string& error);
  void Close();
  TReadResult ReadOne(TPacket& out, std::string& error);
  TWallUs WallOf(int64_t stamp, int stream) const;
  bool SeekStart(std::string& error);

  TPartFacts facts_;
  TReaderLimits limits_;
  AVFormatContext* format_ = nullptr;
  int videoIndex_ = -1, audioIndex_ = -1;
  TStreamInfo video_, audio_;
  int64_t firstPts_[2] = {0, 0};  // by our stream number, in its time base
  int64_t fileSize_ = 0;
  bool cutSeen_ = false;
  std::deque<TPacket> queued_;  // read ahead by a seek
};

}  // namespace npk
