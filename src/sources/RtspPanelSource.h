// A panel's RTSP camera as a panel source: one TRtspSource (a thread) per
// attempt, the reconnect policy between attempts, and the camera's host name
// looked up before an attempt so that a stop never waits on a resolver. A
// stopped attempt is handed to the reaper with its slot and queue, so nothing
// here waits for a thread; the wake-up, the drain and the policy's timer run
// on the window's thread.
#pragma once

#include <QSize>
#include <QTimer>
#include <memory>
#include <string>

#include "net/ReconnectPolicy.h"
#include "sources/SourceFactory.h"

namespace npk {

class TThreadWakeUp;

class TRtspPanelSource final : public IPanelSource {
 public:
  TRtspPanelSource(TSourceConfig config, IPanelSourceHost& host);
  ~TRtspPanelSource() override;
  TRtspPanelSource(const TRtspPanelSource&) = delete;
  TRtspPanelSource& operator=(const TRtspPanelSource&) = delete;

  TSourceKind Kind() const override { return TSourceKind::Rtsp; }
  void Start() override;
  void RequestStop() override;
  void SetWantedSize(QSize size) override;
  TSourceStats Stats() const override;
  bool SetRecorder(std::shared_ptr<TRemuxRecorder> recorder) override;
  void RetryNow() override;

 private:
  struct TAttempt;

  void StartAttempt();
  void Launch(const std::string& libraryUrl, const std::string& hostName);
  void Retire();
  void Drain();
  void AttemptEnded();
  void Fail(std::string reason, int status);
  // Runs an entry of the event loop: a failure there is the attempt's end,
  // never the process's.
  template <typename F>
  void Guarded(const char* where, F&& f);

  const TSourceConfig config_;
  IPanelSourceHost& host_;
  std::string peer_;  // host:port
  ReconnectPolicy policy_;
  QTimer retry_;
  std::unique_ptr<TThreadWakeUp> wake_;
  std::shared_ptr<TAttempt> attempt_;
  uint64_t lookup_ = 0;
  bool stopped_ = true;
  QSize wanted_;
  std::shared_ptr<TRemuxRecorder> recorder_;
  bool audio_ = false;  // the running attempt takes the camera's audio
  std::string failure_;  // the running attempt's Error event
  int failureStatus_ = 0;
  uint64_t bytesBefore_ = 0, decodedBefore_ = 0, droppedBefore_ = 0, errorsBefore_ = 0;
};

}  // namespace npk
