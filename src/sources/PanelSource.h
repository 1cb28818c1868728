// One interface for whatever fills a panel: a server-push camera, an RTSP
// camera, and the kinds to come (a recording played back, an ONVIF camera).
// A source is made by the factory (SourceFactory.h) from its URL, talks back
// only through the panel's IPanelSourceHost, and never makes the window's
// thread wait: asking it to stop returns at once, and whatever it still runs
// (a thread, a lookup) is let go and ended elsewhere (SourceReaper.h).
//
// Everything here runs on the window's thread: a source with a thread of its
// own hands its pictures and events over through its slot and queue and
// calls the host from a drain on the window's thread.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sources/PictureSlot.h"

namespace npk {

class TRemuxRecorder;

// Why an attempt ended. reason never holds a password; peer is "host:port"
// of the camera (empty when the URL named none).
struct TSourceFailure {
  std::string reason;
  std::string peer;
  int status = 0;          // the server's status (401, 404, ...) when it gave one
  int64_t retryInMs = -1;  // the next attempt's wait; -1: none follows (the source has given up)
};

// A picture for the panel, whole at (about) the panel's size.
struct TSourcePicture {
  QImage picture;
  TPictureInfo info;
  // The source's own caption (a server-push frame's comment); empty: the
  // panel's caption rule makes one from the camera's name and info.wallClock.
  std::string caption;
  bool hasCaption = false;
  // The frame's whole comment, for the panel's title.
  std::optional<std::string> titleComment;
};

// Counters of the source's attempts so far.
struct TSourceStats {
  uint64_t bytes = 0;
  uint64_t framesDecoded = 0;
  uint64_t framesDropped = 0;  // replaced before the window took them
  uint64_t decodeErrors = 0;
  uint64_t packetsLost = 0;
  double framesPerSecond = 0;
};

// The panel a source fills, as the source sees it. Every call on the window's thread.
class IPanelSourceHost {
 public:
  virtual ~IPanelSourceHost() = default;
  // An attempt begins (a connection, an open): the panel counts "trying since" from the first.
  virtual void SourceAttempt() = 0;
  // The stream is known: its codec ("h264", "hevc", "mjpeg") and picture size.
  virtual void SourceOpened(const std::string& codec, QSize size) = 0;
  virtual void SourcePicture(TSourcePicture&& picture) = 0;
  virtual void SourceFailed(const TSourceFailure& failure) = 0;
  // A recording of the source said something for the status bar (RecordingStarted, ...).
  virtual void SourceRecordingMessage(const std::string& text) = 0;
  // A frame's alarm lines, for a panel that shows an alarm strip.
  virtual bool SourceAlarmStripVisible() const { return false; }
  virtual void SourceAlarmLine(std::string /*text*/, int /*number*/) {}
  virtual void SourceAlarmLinesDone() {}
  // The size pictures are wanted at (the panel's picture area).
  virtual QSize SourcePanelSize() const = 0;
  virtual void SourceTrace(const std::string& text) = 0;
};

enum class TSourceKind { Invalid, ServerPush, Rtsp };
const char* SourceKindName(TSourceKind kind);

class IPanelSource {
 public:
  // Never waits: what still runs is handed to the reaper.
  virtual ~IPanelSource() = default;
  virtual TSourceKind Kind() const = 0;
  // The first attempt. A source that cannot run reports it through SourceFailed.
  virtual void Start() = 0;
  // Ends every attempt; no host call follows. Returns at once.
  virtual void RequestStop() = 0;
  // The panel's size changed; the next pictures come at it.
  virtual void SetWantedSize(QSize size) = 0;
  virtual TSourceStats Stats() const = 0;
  // Records the source's packets from now on (nullptr: no longer). False for
  // a kind that has no packets to record (the recorder is not kept).
  virtual bool SetRecorder(std::shared_ptr<TRemuxRecorder> /*recorder*/) { return false; }
  // The next attempt now, rather than after the policy's wait.
  virtual void RetryNow() = 0;
};

}  // namespace npk
