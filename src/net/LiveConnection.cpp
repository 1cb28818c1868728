// The one server-push connection: connect, send the request by hand, move
// received bytes into the buffer under flow control, and close.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <cstring>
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
  if (!DataStarted) {
    DataStarted = true;
    Livesocket->Pause();
  }
  uint8_t chunk[kRecvChunk];
  const int n = Livesocket->Receive(chunk, kRecvChunk);
  if (n <= 0) return;
  if (FirstChunk) {
    FirstChunk = false;
    if (std::string_view(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n)).find("HTTP/1.0 401") !=
        std::string_view::npos)
      ShowAuthPanel();
  }
  if (BufLen + n > kRecvBufferSize) {
    Livesocket->Abort();
    return;
  }
  if (Aborting) return;
  std::memcpy(RecvBuffer.get() + BufLen, chunk, static_cast<size_t>(n));
  BufLen += n;
  RecvCount += n;
}

void TNPKaltoPlugin::LivesocketChangeState(TWSocket&, TSocketState, TSocketState newState) {
  if (newState == wsClosed) SocketClosed = true;
}

void TNPKaltoPlugin::ProctimerTimer() {
  if (!DataStarted) return;
  if (BufLen > 0) Mainloop();
  if (DataStarted) {
    TimerResumed = true;
    Livesocket->Resume();
  }
}

}  // namespace npk
