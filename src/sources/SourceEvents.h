// What a source tells its owner besides pictures: opened (codec and size),
// an error with its reason, the end. A small queue beside the picture slots,
// guarded by a mutex, with the same one wake-up until the owner takes.
#pragma once

#include <QSize>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WakeUp.h"

namespace npk {

enum class TSourceEventKind {
  Invalid,
  Opened,  // the first picture, and again whenever the stream's size changes: codec, size
  Error,   // why the source ends: text (never a password), status (an RTSP status, else 0)
  Ended,   // the source's thread has ended: frames decoded in all
  // A recording of the source's packets (TRemuxRecorder): text is the status
  // bar's message (the recorder's Paths() names the files).
  RecordingStarted,    // "Saving to: PATH" (or a note about the name taken)
  RecordingContinues,  // "Recording continues in PATH": a new part
  RecordingEnded,      // "Downloaded file PATH" or "Download terminated: ..."
  // A note that does not end the source (a recording played back: "No
  // recording at 03:12:07", "recording cut at 03:14:22"); empty text: the
  // note before it no longer holds.
  Notice,
};

struct TSourceEvent {
  TSourceEventKind kind = TSourceEventKind::Invalid;
  int tag = 0;          // the owner's name for the source (its panel)
  std::string codec;    // Opened: "h264", "hevc", "mjpeg", ...
  QSize size;           // Opened: the stream's picture size
  std::string text;     // Error, Notice
  int status = 0;       // Error: 401, 404, ... when the server said so
  uint64_t frames = 0;  // Ended
};

class TSourceEventQueue {
 public:
  // At most this many events wait; past it the oldest are dropped (and counted).
  static constexpr size_t kCapacity = 64;

  explicit TSourceEventQueue(std::function<void()> wakeUp = {});
  TSourceEventQueue(const TSourceEventQueue&) = delete;
  TSourceEventQueue& operator=(const TSourceEventQueue&) = delete;

  void Post(TSourceEvent event);        // any thread
  std::vector<TSourceEvent> TakeAll();  // the owner's thread, in the order posted
  uint64_t Dropped() const;

 private:
  mutable std::mutex mutex_;
  std::deque<TSourceEvent> events_;
  uint64_t dropped_ = 0;
  TWakeUp wakeUp_;
};

}  // namespace npk
