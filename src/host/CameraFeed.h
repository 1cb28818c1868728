// One stream of one camera (its sub or its main stream) as the wall shows
// it: one panel source however many cells show it, on one screen or several,
// or a tour's next step that is to show it. The feed is the source's
// IPanelSourceHost: it keeps the stream's liveness (one TPanelWatch), makes
// each picture's caption once, and hands every picture to its cells, each
// converted once for each size the cells show it at (the source itself
// converts to the largest). Everything here runs on the window's thread.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sources/PanelSource.h"
#include "sources/PanelWatch.h"
#include "sources/SourceFactory.h"
#include "wall/WallJson.h"
#include "wall/WallLayout.h"

namespace npk {

class TCameraFeed;
class TRemuxRecorder;
class TWallCell;

// What a feed tells its owner. The owner never ends the feed inside one of
// these calls: a feed is let go later, from the event loop.
class ICameraFeedOwner {
 public:
  virtual ~ICameraFeedOwner() = default;
  // Its state, reason or mark changed.
  virtual void FeedChanged(TCameraFeed& feed) = 0;
  // The stream's own picture size is known, or changed.
  virtual void FeedSized(TCameraFeed& feed) = 0;
  // An attempt failed (after FeedChanged): a refused login asks again.
  virtual void FeedFailed(TCameraFeed& feed, const TSourceFailure& failure) = 0;
  virtual void FeedRecordingMessage(TCameraFeed& feed, const std::string& text) = 0;
  virtual void FeedTrace(TCameraFeed& feed, const std::string& text) = 0;
};

enum class TFeedState {
  Invalid,
  Held,     // not started: it waits for something (a password) before its source may start
  Opening,  // the source runs, no picture yet
  Playing,  // pictures come
  Waiting,  // the attempt ended; the next is due after the policy's wait
  Stopped,  // the source gave up
};

class TCameraFeed final : public IPanelSourceHost {
 public:
  TCameraFeed(ICameraFeedOwner& owner, std::string camera, TStreamChoice stream);
  // Lets the source go (the reaper ends what it still runs).
  ~TCameraFeed() override;
  TCameraFeed(const TCameraFeed&) = delete;
  TCameraFeed& operator=(const TCameraFeed&) = delete;

  const std::string& Camera() const { return camera_; }
  TStreamChoice Stream() const { return stream_; }

  // Starts the source for config.url (again, when one runs: another URL, a
  // password now known); its pictures go on to the same cells.
  void Start(const TSourceConfig& config);
  // No source runs, for `reason` (shown as the feed's reason).
  void Hold(const std::string& reason);
  const std::string& Url() const { return url_; }  // the running source's, with its login
  bool Started() const { return source_ != nullptr; }

  // The cell shows this stream from now on: at once its last picture, and
  // the stream's mark.
  void Attach(TWallCell& cell);
  void Detach(TWallCell& cell);
  // A cell's size changed: the pictures' sizes follow.
  void CellResized();
  bool HasCells() const { return !cells_.empty(); }
  const std::vector<TWallCell*>& Cells() const { return cells_; }

  // The recording of the camera, handed to every source of the stream.
  void SetRecorder(std::shared_ptr<TRemuxRecorder> recorder);
  bool Records() const { return recorder_ != nullptr; }

  // The frozen marks at nowMs; the milliseconds until they next change, -1
  // for never. The cells' marks follow.
  int64_t Check(int64_t nowMs, int stallTimeS);
  const TPanelWatch& Watch() const { return watch_; }
  TFeedState State() const { return state_; }
  // What a camera list and the JSON say of it, and why it waits.
  TCameraState CameraState() const;
  std::string WhyWaiting() const;
  int64_t RetryDelayMs() const { return retryDelayMs_; }
  QSize StreamSize() const { return streamSize_; }
  uint64_t Pictures() const { return pictures_; }
  // Pictures made again at another size than the source's, for the cells
  // that show the stream smaller (the cost of sharing, for the benchmark).
  uint64_t Conversions() const { return conversions_; }
  TSourceStats Stats() const;
  // The size the source converts to: the largest a cell shows it at.
  QSize WantedSize() const { return wanted_; }

  // IPanelSourceHost
  void SourceAttempt() override;
  void SourceOpened(const std::string& codec, QSize size) override;
  void SourcePicture(TSourcePicture&& picture) override;
  void SourceFailed(const TSourceFailure& failure) override;
  void SourceRecordingMessage(const std::string& text) override;
  QSize SourcePanelSize() const override { return wanted_; }
  void SourceTrace(const std::string& text) override;

 private:
  // The size a cell shows the stream at: its picture area, letterboxed to
  // the stream's shape when the cell keeps it.
  QSize TargetSize(const TWallCell& cell) const;
  void UpdateWantedSize();
  void ShowIn(TWallCell& cell, const QImage& picture);
  void ShowMarks();
  void StopSource();
  template <typename F>
  void Guard(F&& f);

  ICameraFeedOwner& owner_;
  const std::string camera_;
  const TStreamChoice stream_;
  std::string url_;
  std::unique_ptr<IPanelSource> source_;
  std::shared_ptr<TRemuxRecorder> recorder_;
  std::vector<TWallCell*> cells_;
  TPanelWatch watch_;
  TFeedState state_ = TFeedState::Invalid;
  std::string held_;  // why it is held
  int64_t retryDelayMs_ = 0;
  QSize streamSize_;
  QSize wanted_;
  // The last picture and its caption, for a cell that begins to show the stream.
  QImage last_;
  std::string caption_;
  uint64_t pictures_ = 0, conversions_ = 0;
  uint64_t framesBefore_ = 0, droppedBefore_ = 0;  // of the feed's earlier sources
};

}  // namespace npk
