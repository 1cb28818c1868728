// A panel's own server-push camera (http:// or https://) as a panel source:
// its own connection, receive buffer, reconnect policy and watchdog, and its
// own frame path, which decodes and composes every frame into a private
// picture of the panel's size, handed to the panel whole as an RTSP camera's
// is. Everything runs on the window's thread, as the control's own stream
// does: no thread of its own, so a stop cuts the socket and is done.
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
#include "sources/SourceFactory.h"

namespace npk {

// The scheme of a panel's camera URL is http:// or https:// (any case).
bool IsPushCameraScheme(std::string_view url);
// Whether url is a server-push camera that can be asked for: http:// or
// https://, a host, and no control character (it would forge request lines).
bool IsPushCameraUrl(std::string_view url);

class TPushPanelSource final : public IPanelSource,
                               private IConnectionSink,
                               private IFramePathSink,
                               private IPanelTargets {
 public:
  TPushPanelSource(TSourceConfig config, IPanelSourceHost& host);
  // The socket is closed at once; nothing reaches the host afterwards.
  ~TPushPanelSource() override;
  TPushPanelSource(const TPushPanelSource&) = delete;
  TPushPanelSource& operator=(const TPushPanelSource&) = delete;

  TSourceKind Kind() const override { return TSourceKind::ServerPush; }
  void Start() override;
  void RequestStop() override;
  void SetWantedSize(QSize) override {}  // every frame is composed at the panel's size as it is
  TSourceStats Stats() const override;
  void RetryNow() override;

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

  bool Connect();
  double FramesPerSecond() const;

  const TSourceConfig config_;
  IPanelSourceHost& host_;
  // Declared before the connection and the frame path, which keep references.
  TStreamUrl url_;
  TLiveSettings live_;
  TFramePathState pathState_;
  QImage picture_, strip_;
  TFrameScan scan_;
  uint32_t scanOf_ = 0;
  uint64_t framesDecoded_ = 0;
  QSize lastSize_;
  bool stopped_ = true;
  static constexpr size_t kRateSamples = 32;
  std::array<int64_t, kRateSamples> shownAt_{};  // ticks of the last pictures shown
  size_t shownCount_ = 0;
  std::unique_ptr<TServerPushConnection> connection_;
  std::unique_ptr<TFramePath> path_;
};

}  // namespace npk
