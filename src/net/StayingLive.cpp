// Staying live: what follows the end of a connection (at once, or after the
// policy's wait), the watchdog with its frozen-picture mark and its no-data
// restart, and the connection's messages. Every timer here is a single shot
// armed for the moment something is due, so an idle viewer sleeps.
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "control/NPKaltoImpl.h"
#include "net/UrlModel.h"
#include "platform/Clock.h"

namespace npk {

namespace {
bool HoldsJpegStart(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kStart[] = {0xFF, 0xD8, 0xFF};
  return std::search(bytes.begin(), bytes.end(), std::begin(kStart), std::end(kStart)) != bytes.end();
}
}  // namespace

void TNPKaltoPlugin::RestartAfterClose() {
  // The close may decide what the answer was (a head without its blank line).
  Answer.Finish();
  JudgeAnswer(true);
  // Nothing was cut from the buffer unless a frame was, so it still holds
  // what the connection brought; after a frame, a JPEG start says nothing.
  if (!EndOfConnection.sawJpegStart && Reconnect.FramesThisConnection() == 0)
    EndOfConnection.sawJpegStart =
        Answer.SawJpegStart() ||
        HoldsJpegStart(std::span<const uint8_t>(RecvBuffer.get(), static_cast<size_t>(std::max(BufLen, 0))));
  const std::string reason = EndReason(EndOfConnection);
  const int64_t delayMs = RetryAtOnce ? 0 : Reconnect.ConnectionEnded(reason, TickCountMs());
  TryDbug("Connection to " + Livesocket->Addr + ":" + Livesocket->Port + " ended (" + reason +
          "); next attempt in " + std::to_string(delayMs) + " ms");
  StopLivin(HowConnectionEnded());
  CheckURL();
  RestartPending = false;
  HeldDelayMs = -1;
  if (HostText.empty()) {
    // Nothing could be asked for; the load's own message stays.
    if (!URLText.empty()) StatMsg(kInvalidUrlText);
    return;
  }
  if (!Authpanel->isHidden()) {
    // No attempt until the user confirms the login panel (or cancels it).
    HeldDelayMs = delayMs;
    HeldReason = reason;
    ShowConnectionMessage(ReasonMessage(reason));
    return;
  }
  if (delayMs == 0) {
    RestartURL();
    return;
  }
  WaitToReconnect(delayMs, reason);
}

void TNPKaltoPlugin::WaitToReconnect(int64_t delayMs, const std::string& reason) {
  ShowConnectionMessage(ReconnectText(delayMs, reason));
  ReconnectTimer->start(static_cast<int>(std::min<int64_t>(delayMs, INT_MAX)));
  ArmWatchdog();  // the pictures stay watched while the viewer waits
}

void TNPKaltoPlugin::ReconnectTimerTimer() {
  if (!Authpanel->isHidden()) {
    HeldDelayMs = 0;
    return;
  }
  RestartURL();
}

void TNPKaltoPlugin::ResumeAfterLogin() {
  if (HeldDelayMs < 0 || Livesocket->State() != wsClosed || ReconnectTimer->isActive()) return;
  const int64_t delayMs = HeldDelayMs;
  HeldDelayMs = -1;
  if (delayMs == 0)
    RestartURL();
  else
    WaitToReconnect(delayMs, HeldReason);
}

void TNPKaltoPlugin::ArmWatchdog() {
  if (!WatchdogTimer->isActive()) WatchdogTimer->start(0);
}

void TNPKaltoPlugin::WatchdogSettingsChanged() {
  if (StallTime == 0)
    for (int i = 1; i <= kPanels; ++i)
      if (PanelStalled[static_cast<size_t>(i)]) SetPanelStalled(i, false);
  // Re-armed for the new limits; a stopped stream stays unwatched.
  WatchdogTimer->stop();
  ArmWatchdog();
}

void TNPKaltoPlugin::WatchdogTimerTimer() {
  const bool open = Livesocket->State() != wsClosed;
  if (!open && !ReconnectTimer->isActive()) return;  // stopped: nothing to watch
  const int64_t now = TickCountMs();
  int64_t nextMs = -1;
  auto soonest = [&nextMs](int64_t ms) {
    if (ms >= 0 && (nextMs < 0 || ms < nextMs)) nextMs = ms;
  };
  if (open) {
    // A head or a first frame that drips in feeds the no-data check with
    // every byte, so each has a deadline of its own.
    const bool headDue = HeadTick == 0, frameDue = HeadTick != 0 && Reconnect.FramesThisConnection() == 0;
    if (WatchdogDue(LastDataTick, now, StallTimeout)) {
      // No byte for that long: ended like any close, through the policy.
      EndOfConnection.noDataSeconds = StallTimeout;
      if (Livesocket->State() != wsConnected && EndOfConnection.answerText.empty()) {
        EndOfConnection.connectFailed = true;
        const std::string where = Livesocket->Addr + ":" + Livesocket->Port;
        EndOfConnection.connectReason =
            Livesocket->Handshaking()
                ? TlsHandshakeTimeoutReason(where, StallTimeout)
                : CannotConnectReason(where, "no answer for " + std::to_string(StallTimeout) + " s");
      }
      Livesocket->Abort();
    } else if (headDue && WatchdogDue(ConnectionTick, now, StallTimeout)) {
      EndOfConnection.headDeadlineSeconds = StallTimeout;
      Livesocket->Abort();
    } else if (frameDue && WatchdogDue(HeadTick, now, StallTimeout)) {
      EndOfConnection.frameDeadlineSeconds = StallTimeout;
      Livesocket->Abort();
    } else {
      soonest(WatchdogRemainingMs(LastDataTick, now, StallTimeout));
      if (headDue) soonest(WatchdogRemainingMs(ConnectionTick, now, StallTimeout));
      if (frameDue) soonest(WatchdogRemainingMs(HeadTick, now, StallTimeout));
    }
  }
  for (int i = 1; i <= kPanels; ++i) {
    const auto n = static_cast<size_t>(i);
    if (Panel[i]->isHidden() || PanelStalled[n]) continue;
    if (PanelFrameTick[n] == 0) PanelFrameTick[n] = now;  // counted from the stream's start
    if (WatchdogDue(PanelFrameTick[n], now, StallTime))
      SetPanelStalled(i, true, now);
    else
      soonest(WatchdogRemainingMs(PanelFrameTick[n], now, StallTime));
  }
  if (nextMs >= 0 && !WatchdogTimer->isActive())
    WatchdogTimer->start(static_cast<int>(std::min<int64_t>(nextMs, INT_MAX)));
}

void TNPKaltoPlugin::SetPanelStalled(int panel, bool stalled, int64_t nowMs) {
  const auto n = static_cast<size_t>(panel);
  PanelStalled[n] = stalled;
  if (!stalled) {
    Companel[panel]->SetMark("");
    return;
  }
  // The wall clock of the panel's last frame (or, before its first, of the
  // start of the wait), from the monotonic ticks.
  const QTime at = QTime::currentTime().addMSecs(-static_cast<int>(
      std::min<int64_t>(std::max<int64_t>(0, nowMs - PanelFrameTick[n]), 24LL * 3600 * 1000)));
  Companel[panel]->SetMark(PanelHadFrame[n] ? NoPictureSinceText(at.hour(), at.minute(), at.second())
                                            : NoPictureYetText(at.hour(), at.minute(), at.second()));
}

void TNPKaltoPlugin::CountFrame() {
  const int64_t now = TickCountMs();
  // The reason of a run of failing connections stays until one runs clean.
  if (Reconnect.FrameReceived(now)) ClearConnectionMessage();
  std::array<int, kPanels> panels{};
  int count = 1;
  if (BwTest) {
    panels[0] = 1;  // the speed test's own panel: the stream is alive
  } else {
    ++FramePath.TotalFrames;
    count = FramePanels(!FramePath.CommentText.empty(), FramePath.FrameCamera, panels);
  }
  for (int k = 0; k < count; ++k) {
    const int i = panels[static_cast<size_t>(k)];
    PanelFrameTick[static_cast<size_t>(i)] = now;
    PanelHadFrame[static_cast<size_t>(i)] = true;
    if (PanelStalled[static_cast<size_t>(i)]) {
      SetPanelStalled(i, false);
      ArmWatchdog();  // its next stall is due again
    }
  }
}

void TNPKaltoPlugin::ShowConnectionMessage(const std::string& text) {
  StatMsg(text);
  ConnectionMessage = text;
}

void TNPKaltoPlugin::ClearConnectionMessage() {
  // Only the connection's own message goes; "Saving to: " and the others stay.
  if (!ConnectionMessage.empty() && StatusBar1->Panels()[3].Text == ConnectionMessage) StatMsg("");
  ConnectionMessage.clear();
}

void TNPKaltoPlugin::EnsureRecvBuffer() {
  if (RecvBufferSize == BufferSize) return;
  // Once per change of the setting, while the buffer is empty (a restart).
  RecvBuffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(BufferSize));
  RecvBufferSize = BufferSize;
  BufLen = 0;
}

}  // namespace npk
