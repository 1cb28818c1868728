// The frame path: complete JPEG frames cut out of server-push bytes, each
// planned from its header and comment, decoded straight into its panels'
// next pictures, its comment read once for the plan and the captions, and
// handed to the control through a sink. No widgets: the panels are reached
// through IPanelTargets, everything the control hears of goes to
// IFramePathSink.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pipeline/CommentMetadata.h"
#include "pipeline/FrameScanner.h"
#include "pipeline/FrameSource.h"

namespace npk {

class TDecodePool;
class TFrameCompositor;
class TJPEGFileDecompressor;
struct TJPEGImageInfo;
struct TJPEGRowRequest;

// Setting decodescale: decode every frame whole, or at the smallest of the
// library's scales 1/1, 1/2, 1/4, 1/8 that still covers its panel.
enum class TDecodeScale { Invalid, Full, Fit };

// The frame path's part of the state record.
struct TFramePathState {
  std::string CommentText;  // the comment of the frame being (or last) decoded
  int32_t FrameCount = 0, FrameCamera = 0, Angle = 0;
  int64_t TotalFrames = 0;  // frames processed since the control was created
  TDecodeScale DecodeScale = TDecodeScale::Full;
  // Setting "maxpixels": the decoder's pixel limit (the control applies it).
  int64_t MaxPixels = 0;
  // A pass cuts no further frame once it has run this long.
  int64_t FrameLoopBudgetMs = 40;
  // Setting "decodethreads": decode workers (0: one per core; 1: none, every
  // frame decoded on the owner's thread). Taken when no frame is decoding.
  int32_t DecodeThreads = 1;
};

// Which panels show which camera: the URL's camera sequence.
struct TCameraRouting {
  bool MultiCamera = false;
  int32_t SeqCount = 0;
  std::array<int32_t, kSourcePanels + 1> SeqCamera{};

  // The panels of a frame of camera `camera` (panel 1 alone for a frame
  // without comment or a single camera); returns how many.
  int PanelsOf(bool hasComment, int32_t camera, std::array<int, kSourcePanels>& panels) const;
  // The panel of a comment's TEXT lines.
  int TextPanelFor(int32_t camera) const;
};

// What a pass reads of the control's settings, copied in by the control.
struct TFramePathInputs {
  TCameraRouting Routing;
  CommentSettings Comment;
  int32_t FlipSetting = 0;  // > 0: every frame turned, whatever its comment says
  bool BwTest = false;      // the speed test: frames are cut and counted, never decoded
};

// What the frame path tells the control.
class IFramePathSink : public IPanelSink {
 public:
  // A frame of the stream was consumed (hadStart: it began with a start-of-
  // image marker), after it was processed.
  virtual void FrameCut(bool hadStart) = 0;
  // A processed frame, its bytes and caption (for the recording), after its
  // panels were shown.
  virtual void FrameProcessed(std::span<const uint8_t> frame, const std::string& caption) = 0;
  // The comment's alarm lines for panel n.
  virtual bool AlarmStripVisible(int panel) = 0;
  virtual void AddPanelAlarmLine(int panel, std::string text, int number) = 0;
  virtual void MergePanelAlarmLines(int panel) = 0;
  // A frame that could not be decoded (what the decoder said), and the
  // decoder's warnings.
  virtual void DecodeFailed(const std::string& what) = 0;
  virtual void DecodeWarning(const std::string& message) = 0;
};

// What a frame shows where, from its comment: the target panels, the turn
// and the zones to outline.
struct TFramePlan {
  int PanelCount = 0;
  std::array<int, kSourcePanels> Panels{};
  bool Turned = false;
  std::vector<std::string> Zones;
};

class TFramePath {
 public:
  TFramePath(TFramePathState& state, IPanelTargets& targets, IFramePathSink& sink);
  ~TFramePath();
  TFramePath(const TFramePath&) = delete;
  TFramePath& operator=(const TFramePath&) = delete;

  // The decoder; its settings (grey output, the pixel limit) are the control's.
  TJPEGFileDecompressor& Decoder() { return *decoder_; }

  struct TPass {
    size_t consumed = 0;     // bytes of whole frames, from the front, that may be dropped
    bool outOfTime = false;  // the budget ran out with frames left: run again soon
    // The next frame's panel still has a frame decoding: cutting waits for
    // the decode wake-up (ShowDecoded), the bytes stay.
    bool waiting = false;
  };
  // Every complete frame in bytes, in order, until the pass budget is spent.
  // With decode workers each frame's comment is read and the frame recorded
  // here; its pictures are shown, and it is counted (FrameCut), by ShowDecoded.
  TPass CutFrames(std::span<const uint8_t> bytes, const TFramePathInputs& in);
  // The same for a buffer that grows between passes: the scan goes on where
  // the last pass stopped, and is left relative to the bytes after `consumed`
  // (the caller drops those). The caller resets `scan` when it empties the
  // buffer any other way.
  TPass CutFrames(std::span<const uint8_t> bytes, const TFramePathInputs& in, TFrameScan& scan);

  // One frame, start-of-image through end-of-image marker.
  void ProcessFrame(std::span<const uint8_t> frame, const TFramePathInputs& in);

  // One frame decoded and composed by a plan made from its comment
  // elsewhere: nothing of the comment is read, only the decoder's failures
  // and warnings reach the sink. The decoded size, or nothing when it failed.
  std::optional<QSize> ComposePlanned(std::span<const uint8_t> frame, const TFramePlan& plan);

  // The decode workers. wake is called on a worker when decoded frames wait
  // for ShowDecoded (cheap, never blocking: it wakes the owner's loop); without
  // it there are no workers.
  void SetDecodeWake(std::function<void()> wake);
  // The owner's thread: shows every decoded frame that waits, in order per
  // panel, with the caption read when it was cut; true when one was taken.
  bool ShowDecoded();
  bool Waiting() const { return waiting_; }  // cutting waits for a panel
  bool DecodesInFlight() const { return inFlight_ > 0; }
  int DecodeThreadsInUse() const;
  // A restart: frames still decoding or not yet shown are forgotten, and no
  // picture of them is ever shown.
  void DropDecodes();
  // Joins the workers for good (the owner's destruction): from here on
  // every frame is decoded on the owner's thread.
  void StopDecoding();

 private:
  // The frame's comment as it ended: caption, camera, turn and alarm lines,
  // from the plan's reading when the plan read the same text.
  std::string DecodeComment(const TFramePathInputs& in);
  struct TCommentRead;
  struct TRows;
  bool DecodeFrame(std::span<const uint8_t> frame, const TFramePathInputs& in);
  TJPEGRowRequest PlanFrame(const TJPEGImageInfo& image);
  const TCommentRead& ReadComment(const std::string& text, const TFramePathInputs& in);
  void OutlineZone(const std::string& zone);
  bool Planned(int panel) const;
  void UpdatePool();
  static void MoveScanPast(TFrameScan& scan, size_t consumed);
  // With decodethreads 0 (the pool's size left to us), a frame smaller than
  // this many pixels is decoded on the owner's thread when no frame is
  // decoding: the hand-over to a worker and back costs more than such a
  // decode, which holds the thread a few milliseconds at most. Larger frames,
  // and every frame with a count of workers given, go to the workers.
  static constexpr int64_t kPoolMinPixels = 640 * 480 * 2;
  static bool DecodesHere(std::span<const uint8_t> frame);
  bool Dispatch(std::span<const uint8_t> frame, const TFramePathInputs& in);

  TFramePathState& state_;
  IPanelTargets& targets_;
  IFramePathSink& sink_;
  std::unique_ptr<TJPEGFileDecompressor> decoder_;
  std::unique_ptr<TFrameCompositor> compositor_;  // made at the first frame
  std::unique_ptr<TRows> rows_;
  std::unique_ptr<TCommentRead> read_;
  const TFramePathInputs* in_ = nullptr;   // the inputs of the frame being decoded
  const std::string* planFrom_ = nullptr;  // plan from this text instead of CommentText
  std::string plannedText_;                // the comment the last frame was planned from
  std::string finalText_;
  std::array<int, kSourcePanels> panels_{};
  int panelCount_ = 0;
  bool muteWarnings_ = false;
  const TFramePlan* plan_ = nullptr;  // a planned decode's plan

  // The decode workers' side, all on the owner's thread.
  std::function<void()> wake_;
  uint64_t generation_ = 0;                      // restarts so far
  std::array<bool, kSourcePanels + 1> busy_{};   // panel n has a frame decoding
  std::array<QImage, kSourcePanels + 1> spare_;  // pictures back from the workers, reused
  std::vector<std::vector<uint8_t>> spareBytes_;  // the jobs' copies of the frames, reused
  int inFlight_ = 0;
  bool waiting_ = false;
  bool stopped_ = false;
  std::unique_ptr<TDecodePool> pool_;  // last: joined before the rest goes
};

}  // namespace npk
