// The wall's sources: IWallCellSources over the panel sources' factory. One
// feed (TCameraFeed, one source) per camera and stream however many cells,
// screens or a tour's next step show it, so that a swap or another view
// never starts again a source that stays shown; a feed nobody shows any more
// is let go from the event loop (its source asked to stop, the reaper ends
// it). Here too: the streams' frozen marks, timed by one single shot for the
// next deadline; each camera's state in the camera lists and its message in
// the status lines of the windows that show it; the cameras recorded
// always (`record`), one recorder beside the camera's shared source; and a
// camera whose password the cameras file could not give, asked for once.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/CameraFeed.h"
#include "host/WallSources.h"
#include "net/ReconnectPolicy.h"
#include "recording/RecordingState.h"
#include "sources/RtspSource.h"

namespace npk {

class TRemuxRecorder;
class TSourceEventQueue;
class TThreadWakeUp;
class TWallWindow;

struct TWallFeedSettings {
  int stallTimeS = kDefaultStallTimeS;        // the frozen mark (0: never)
  int stallTimeoutS = kDefaultStallTimeoutS;  // no data for this long: the attempt ends (0: never)
  TRtspTransport transport = TRtspTransport::Tcp;
  // Where the cameras with a `record` name are recorded; empty: they are not.
  std::string recordingFolder;
  // The recordings' guards ("mindiskspace", "maxfilesize", "filenamelimit").
  TRecordingSettings recording;
  int segmentMinutes = 0;
};

// The answer of a login: the password, or nothing when it was cancelled.
using TPasswordAnswer = std::function<void(std::optional<std::string>)>;
// A stream's URL known only later (an ONVIF device asked first): the URL, or
// "" and why not.
using TUrlAnswer = std::function<void(const std::string& url, const std::string& problem)>;

class TWallFeeds final : public QObject, public IWallCellSources, private ICameraFeedOwner {
 public:
  explicit TWallFeeds(TWallFeedSettings settings = {});
  // Every source and recording let go; nothing waits.
  ~TWallFeeds() override;

  // IWallCellSources
  void CellChanged(TWallCell& cell, const TCamera* camera, TStreamChoice stream) override;
  void CellResized(TWallCell& cell, QSize pictureArea) override;
  void CellGone(TWallCell& cell) override;
  void Prestart(const std::vector<const TCamera*>& cameras) override;
  void CamerasLoaded(const TWallConfig& config) override;
  TCameraState CellState(const TWallCell& cell) const override;
  TCameraStatus CameraStatus(const std::string& camera) const override;

  // How a camera's password is asked (a dialog near `near`; tests answer
  // themselves); the answer may come later. Unset: nobody asks, and the
  // camera runs without.
  std::function<void(const std::string& camera, const std::string& user, QWidget* near, TPasswordAnswer)>
      AskPassword;
  // Where a camera without a URL of its own but an `onvif` device gets its
  // streams' URLs; the answer may come later. Unset: such a camera waits.
  std::function<void(const TCamera& camera, TStreamChoice stream, TUrlAnswer)> ResolveUrl;

  // The frozen marks now; armed again for the next deadline.
  void Watch();

  size_t FeedCount() const { return feeds_.size(); }
  const TCameraFeed* Feed(const std::string& camera, TStreamChoice stream) const;
  std::vector<const TCameraFeed*> Feeds() const;
  std::shared_ptr<const TRemuxRecorder> Recorder(const std::string& camera) const;
  // The status-line owner of a camera's messages (its recording's is the next).
  int MessageOwner(const std::string& camera) const;

 private:
  enum class TLogin { None, Asking, Declined };
  struct TCameraEntry {
    TCamera camera;
    int owner = 0;
    std::string password;  // the login's, kept in memory only
    TLogin login = TLogin::None;
    std::map<TStreamChoice, std::string> resolved;  // URLs a resolver gave
    QSize subSize;                                  // the sub-stream's picture, once known
    std::shared_ptr<TRemuxRecorder> recorder;
    std::string recordingKey, recordingName, recordingMessage;
  };

  // ICameraFeedOwner
  void FeedChanged(TCameraFeed& feed) override;
  void FeedSized(TCameraFeed& feed) override;
  void FeedFailed(TCameraFeed& feed, const TSourceFailure& failure) override;
  void FeedRecordingMessage(TCameraFeed& feed, const std::string& text) override;
  void FeedTrace(TCameraFeed&, const std::string&) override {}

  TCameraEntry& EntryFor(const TCamera& camera);
  TCameraFeed& FeedFor(const std::string& camera, TStreamChoice stream);
  void StartFeed(TCameraFeed& feed);
  TSourceConfig ConfigFor(const std::string& url) const;
  // The feed the cell showed, no longer; returns its camera ("" for none).
  std::string DetachCell(const TWallCell& cell);
  void ScheduleCollect();
  void Collect();
  void NoteWindow(const TWallCell& cell);
  void RefreshCamera(const std::string& camera);
  void RefreshAll();
  std::string MessageOf(const std::string& camera) const;
  void Ask(TCameraEntry& entry);
  void AskNext();
  void Answered(const std::string& camera, const std::optional<std::string>& password);
  void Resolve(TCameraFeed& feed, TCameraEntry& entry);
  void SyncRecordings(const TWallConfig& config);
  void BeginRecording(TCameraEntry& entry);
  void EndRecording(TCameraEntry& entry);
  void DrainRecordingEvents();

  TWallFeedSettings settings_;
  std::map<std::string, TCameraEntry> cameras_;                // by name
  std::map<std::string, std::unique_ptr<TCameraFeed>> feeds_;  // by camera and stream
  std::map<const TWallCell*, std::string> cellFeeds_;          // the feed each cell shows
  std::set<std::string> prestarted_;
  std::vector<QPointer<TWallWindow>> windows_;  // that have shown a cell
  std::deque<std::string> asks_;
  bool asking_ = false;
  bool watching_ = false;
  uint64_t changes_ = 0;
  int nextOwner_;
  std::unique_ptr<TThreadWakeUp> recordingWake_;
  std::shared_ptr<TSourceEventQueue> recordingEvents_;
  QTimer watchdog_, collect_;
};

}  // namespace npk
