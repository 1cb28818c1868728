// The one server-push connection: connect, send the request by hand, move
// received bytes into the buffer under flow control, and close.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <string_view>

#include "control/NPKaltoImpl.h"
#include "display/HSListBox.h"
#include "net/HttpRequest.h"
#include "net/UrlModel.h"

namespace npk {

void TNPKaltoPlugin::StartLivin() {
  DownloadFileOpen = false;
  SocketClosed = false;
  FrameCount = 0;
  try {
    AbortLivin();
    if (RestartPending)
      for (int n = 1; n <= kPanels; ++n) lstVisible[n]->ClearItems();
    CheckforPort();
    Livesocket->Addr = HostText;
    Livesocket->Port = PortText;
    TimerResumed = false;
    Livesocket->Resume();
    DataStarted = false;
    Livesocket->Connect();
  } catch (const std::exception& e) {
    // A start that fails leaves the stream stopped, and says why.
    ReportFailure("StartLivin", e.what(), std::string("Cannot start the stream: ") + e.what());
  }
}

void TNPKaltoPlugin::AbortLivin() {
  Aborting = true;
  // Pending events run while the socket closes. A socket that will not close
  // in an orderly way within a few seconds is aborted, so that no restart can
  // hang the viewer.
  QDeadlineTimer deadline(3000);
  while (Livesocket->State() != wsClosed) {
    QCoreApplication::processEvents();
    if (deadline.hasExpired())
      Livesocket->Abort();
    else
      Livesocket->Close();
  }
  Proctimer->stop();
  BufLen = 0;
}

void TNPKaltoPlugin::LivesocketSessionConnected(TWSocket&, uint16_t error) {
  if (TimerResumed) return;
  std::optional<std::string> credentials;
  if (!UserID.empty() || !Password.empty()) {
    const std::string pair = UserID + ":" + Password;
    credentials = QByteArray(pair.data(), static_cast<qsizetype>(pair.size())).toBase64().toStdString();
  }
  const std::string request = BuildStreamRequest(RequestPath, HostText, credentials);
  Shared().ListForward = RequestRunsForward(RequestPath);
  FirstChunk = true;
  Livesocket->SendStr(request);
  Aborting = false;
  Proctimer->start();
  // The viewer would otherwise stay silent; the user is told where it failed.
  // Without a host nothing was asked for; the load's own message stays.
  if (error != 0 && !HostText.empty()) StatMsg("Cannot connect to " + HostText + ":" + PortText);
}

void TNPKaltoPlugin::LivesocketDataAvailable(TWSocket&, uint16_t) {
  // Flow control instead of a pause at the first chunk: the socket stops
  // reading while the buffer is full and the frame loop resumes it once it has
  // cut frames out, so a faster sender is slowed by TCP instead of cut off.
  DataStarted = true;
  const int32_t room = kRecvBufferSize - std::max(BufLen, 0);
  if (room <= 0) {
    Livesocket->Pause();
    ScheduleFrameLoop();
    return;
  }
  // Straight into the buffer: the bytes count only once BufLen takes them.
  uint8_t* const chunk = RecvBuffer.get() + std::max(BufLen, 0);
  const int n = Livesocket->Receive(chunk, std::min(kRecvChunk, static_cast<int>(room)));
  if (n <= 0) return;
  if (FirstChunk && !Aborting) {
    FirstChunk = false;
    if (std::string_view(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n)).find("HTTP/1.0 401") !=
        std::string_view::npos)
      ShowAuthPanel();
  }
  if (Aborting) return;
  BufLen += n;
  RecvCount += n;
  ScheduleFrameLoop();
}

void TNPKaltoPlugin::LivesocketChangeState(TWSocket&, TSocketState, TSocketState newState) {
  // The one place a close is noticed; the frame loop acts on it.
  if (newState != wsClosed) return;
  SocketClosed = true;
  ScheduleFrameLoop();
}

void TNPKaltoPlugin::ScheduleFrameLoop() {
  Proctimer->Trigger();
}

void TNPKaltoPlugin::ProctimerTimer() {
  if (!DataStarted) return;
  if (BufLen > 0) Mainloop();
  // A full buffer that the frame loop could not cut a frame from holds a
  // frame larger than the buffer, or bytes that never form one: the
  // overflow abort, and the frame loop restarts the stream as after any close.
  if (BufLen >= kRecvBufferSize && !SocketClosed) Livesocket->Abort();
  if (DataStarted) {
    TimerResumed = true;
    Livesocket->Resume();
  }
}

}  // namespace npk
