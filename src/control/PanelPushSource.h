// A panel's own server-push camera (cameraN = http:// or https://): its own
// connection, receive buffer, reconnect policy and watchdog, and its own frame
// path, which decodes and composes every frame into a private picture of the
// panel's size; the picture is handed to the control whole, as an RTSP
// camera's is. Everything runs on the window's thread, as the control's own
// stream does: no thread of its own, so nothing to join.
#pragma once

#include <QImage>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "net/ServerPushConnection.h"
#include "net/StreamUrl.h"
#include "pipeline/FramePath.h"
#include "pipeline/FrameScanner.h"

namespace npk {

class TNPKaltoPlugin;
class TPanelSources;
struct TPanelSource;

// The scheme of a panel's camera URL is http:// or https:// (any case).
bool IsPushCameraScheme(std::string_view url);
// Whether url is a server-push camera that can be asked for: http:// or
// https://, a host, and no control character (it would forge request lines).
bool IsPushCameraUrl(std::string_view url);

class TPanelPushSource final : private IConnectionSink, private IFramePathSink, private IPanelTargets {
 public:
  // Reads url and takes copies of the control's stream settings as they are
  // now (a change of them reaches the panel at its next restart).
  TPanelPushSource(TNPKaltoPlugin& control, TPanelSources& owner, TPanelSource& state, int panel,
                   const std::string& url);
  // The socket is closed at once; no event reaches the control afterwards.
  ~TPanelPushSource() override;
  TPanelPushSource(const TPanelPushSource&) = delete;
  TPanelPushSource& operator=(const TPanelPushSource&) = delete;

  // Connects; false (and the reason in the panel's state) for a URL that
  // cannot be asked for.
  bool Start();
  // Cuts the connection and stops its timers, for good: nothing reaches the
  // control afterwards. The panel keeps its picture.
  void Stop();

  uint64_t BytesReceived() const;
  uint64_t FramesDecoded() const { return framesDecoded_; }
  // Pictures per second over the last few shown; 0 once they stop coming.
  double FramesPerSecond() const;

 private:
  // IConnectionSink
  void RunFrameLoop() override;
  void ConnectionRunning(bool running) override;
  void RequestSent(const std::string& requestPath) override;
  void ConnectionEnded(const std::string& reason, int64_t delayMs) override;
  void Reconnect() override;
  void CredentialsNeeded() override;
  bool CredentialsPending() const override;
  void StatusMessage(const std::string& text) override;
  std::string StatusMessageShown() const override;
  void Trace(const std::string& text) override;
  int64_t WatchPanels(int64_t nowMs, int stallTimeS) override;

  // IFramePathSink
  void ShowInPanel(int panel, const TPanelPicture& picture) override;
  void FrameCut(bool hadStart) override;
  void FrameProcessed(std::span<const uint8_t> frame, const std::string& caption) override;
  bool AlarmStripVisible(int panel) override;
  void AddPanelAlarmLine(int panel, std::string text, int number) override;
  void MergePanelAlarmLines(int panel) override;
  void DecodeFailed(const std::string& what) override;
  void DecodeWarning(const std::string& message) override;

  // IPanelTargets: the frame path's one panel is the private picture.
  QImage& NextPicture(int panel) override;
  QSize PanelSize(int panel) const override;
  QImage& StripPicture() override;

  std::string Label() const;
  TFramePathInputs Inputs() const;

  TNPKaltoPlugin& c_;
  TPanelSources& owner_;
  TPanelSource& p_;
  const int panel_;
  // Declared before the connection and the frame path, which keep references.
  TStreamUrl url_;
  TLiveSettings live_;
  TFramePathState pathState_;
  QImage picture_, strip_;
  TFrameScan scan_;
  uint32_t scanOf_ = 0;
  uint64_t framesDecoded_ = 0;
  static constexpr size_t kRateSamples = 32;
  std::array<int64_t, kRateSamples> shownAt_{};  // ticks of the last pictures shown
  size_t shownCount_ = 0;
  std::string message_;  // the connection's message as shown, with the panel's label
  std::unique_ptr<TServerPushConnection> connection_;
  std::unique_ptr<TFramePath> path_;
};

}  // namespace npk
