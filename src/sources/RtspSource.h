// One RTSP camera: a thread of its own opens the URL with libavformat, reads
// and decodes the video stream with libavcodec, converts every picture once
// with libswscale straight to the size its panel wants, and publishes it to
// the panel's picture slot. It touches no widget and nothing of its owner but
// the slot and the event queue it was given.
//
// Every blocking library call runs under an interrupt callback that ends it
// when Stop() is asked for or the call's deadline has passed, so a dead or
// silent camera never holds up a restart, a close or the exit. A fatal error
// (the server refused, went silent, sent what cannot be shown) ends the
// thread after an Error event; reconnecting is the owner's decision.
#pragma once

#include <QSize>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sources/PictureSlot.h"
#include "sources/SourceEvents.h"

namespace npk {

class TRemuxRecorder;

enum class TRtspTransport { Invalid, Tcp, Udp };

struct TRtspConfig {
  // rtsp://[user:password@]host[:port]/path, or rtsps:// (TLS; this FFmpeg
  // cannot be told to verify the camera's certificate, so rtsps keeps the
  // stream from being read on the way, not from a camera that is not the one).
  std::string url;
  // The host name the camera's URL gave, when url carries its looked-up
  // address instead (for TLS and messages); empty: url's own host.
  std::string hostName;
  TRtspTransport transport = TRtspTransport::Tcp;
  // Connecting, the RTSP exchange up to PLAY, and any wait for the stream's
  // parameters: each may take this long (0: no limit but Stop()).
  int openTimeoutMs = 10000;
  // No packet for this long, or packets but no decodable picture, ends the
  // source (0: no limit but Stop()).
  int readTimeoutMs = 10000;
  // After Stop() the closing TEARDOWN may take this long; the blocking call
  // that was running when Stop() came is ended at once.
  int stopDeadlineMs = 250;
  // Most pixels (width x height) a picture of the stream may have.
  int64_t maxPixels = 16777216;
  // Decoder threads (slice threads: frame threads would delay every picture
  // by one frame per thread). 0: one, or up to four for pictures of 1280 x 720
  // and more.
  int decodeThreads = 0;
  int tag = 0;  // copied into every event
  // Also take the camera's audio (AAC, G.711) for a recording: its packets go
  // to the attached recorder and are never decoded. Off: video only.
  bool audio = false;
};

// Counters readable from any thread while the source runs.
struct TRtspStats {
  uint64_t packets = 0;
  uint64_t bytes = 0;
  uint64_t framesDecoded = 0;
  uint64_t framesPublished = 0;
  uint64_t decodeErrors = 0;   // packets the decoder refused (until the first key frame, damage)
  double framesPerSecond = 0;  // decoded, over the last whole second in which packets came
};

class TRtspSource {
 public:
  // slot and events must outlive the source (its destructor joins the thread).
  TRtspSource(TRtspConfig config, TPictureSlot& slot, TSourceEventQueue& events);
  ~TRtspSource();
  TRtspSource(const TRtspSource&) = delete;
  TRtspSource& operator=(const TRtspSource&) = delete;

  // Starts the thread; once. A source that cannot run (a bad URL) reports an
  // Error and Ended from its thread like any other failure.
  void Start();
  // Ends the thread and joins it; returns when it is gone. Idempotent.
  void Stop();
  // Asks the thread to end and returns at once; Stop() then joins. An owner
  // of many sources asks them all first, so that they end side by side.
  void RequestStop() { stop_.store(true, std::memory_order_release); }
  // The size pictures are converted to, read by the thread for every picture;
  // 0 x 0 (or any empty size): the stream's own size. Any thread, any time.
  void SetWantedSize(QSize size);
  QSize WantedSize() const;

  TRtspStats Stats() const;

  // A recording of the packets as received (the owner's thread, any time):
  // from the next packet the thread hands the recorder the streams, then
  // every video (and audio) packet, and the end of the connection. Detach
  // returns the recorder, which the thread no longer feeds; stopping it is
  // the owner's (TRemuxRecorder::Stop), also when the source goes.
  void AttachRecorder(std::shared_ptr<TRemuxRecorder> recorder);
  std::shared_ptr<TRemuxRecorder> DetachRecorder();

  // The thread has ended (or never started).
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  // The URL as it may be shown.
  const std::string& ShownUrl() const { return shownUrl_; }

 private:
  class TRun;
  friend class TRun;

  void Run();
  // The interrupt callback's verdict: 1 ends the blocking call.
  static int Interrupt(void* self);

  const TRtspConfig config_;
  const std::string shownUrl_;
  TPictureSlot& slot_;
  TSourceEventQueue& events_;
  std::thread thread_;
  bool started_ = false;

  std::atomic<bool> stop_{false};
  std::atomic<bool> closing_{false};
  std::atomic<int64_t> deadlineNs_{0};   // steady clock; 0: none
  std::atomic<uint64_t> wantedSize_{0};  // width << 32 | height
  std::atomic<bool> finished_{true};

  std::atomic<uint64_t> packets_{0}, bytes_{0}, framesDecoded_{0}, framesPublished_{0}, decodeErrors_{0};
  std::atomic<uint32_t> milliFps_{0};

  mutable std::mutex recorderMutex_;
  std::shared_ptr<TRemuxRecorder> recorder_;
};

}  // namespace npk
