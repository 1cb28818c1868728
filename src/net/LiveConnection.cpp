// The one server-push connection: connect, send the request by hand, move
// received bytes into the buffer under flow control, read the server's
// answer as it arrives, and close.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>

#include "control/NPKaltoImpl.h"
#include "display/HSListBox.h"
#include "net/HttpRequest.h"
#include "net/UrlModel.h"
#include "platform/Clock.h"

namespace npk {

void TNPKaltoPlugin::StartLivin() {
  DownloadFileOpen = false;
  SocketClosed = false;
  StopRequested = false;
  FramePath.FrameCount = 0;
  try {
    AbortLivin();
    if (RestartPending)
      for (int n = 1; n <= kPanels; ++n) lstVisible[n]->ClearItems();
    CheckforPort();
    // A control character would end the request line early and forge header
    // lines of its own: nothing is sent, and nothing is tried again.
    if (UrlHasControlCharacter(URLText)) {
      StatMsg(kInvalidUrlText);
      DisplayStats();
      return;
    }
    Livesocket->Addr = HostText;
    Livesocket->Port = PortText;
    Livesocket->Tls = Scheme == UrlScheme::Https;
    TimerResumed = false;
    Livesocket->Resume();
    DataStarted = false;
    Answer.Reset();
    Dechunk.Reset();
    AnswerBytes = 0;
    AnswerJudged = false;
    RetryAtOnce = false;
    EndOfConnection = ConnectionEnd{};
    EndOfConnection.bufferBytes = RecvBufferSize;
    LastDataTick = ConnectionTick = TickCountMs();
    HeadTick = 0;
    Reconnect.ConnectionStarted(LastDataTick);
    Livesocket->Connect();
    ArmWatchdog();
  } catch (const std::exception& e) {
    // A start that fails leaves the stream stopped, and says why.
    ReportFailure("StartLivin", e.what(), std::string("Cannot start the stream: ") + e.what());
  }
}

void TNPKaltoPlugin::AbortLivin() {
  Aborting = true;
  // Pending events run while the socket closes. A socket that will not close
  // in an orderly way within a few seconds is aborted, so that no restart can
  // hang the viewer. The close seen meanwhile is our own: the caller decides
  // what follows, not the frame loop.
  const bool outer = !InAbortLivin_;
  InAbortLivin_ = true;
  QDeadlineTimer deadline(3000);
  while (Livesocket->State() != wsClosed) {
    QCoreApplication::processEvents();
    if (deadline.hasExpired())
      Livesocket->Abort();
    else
      Livesocket->Close();
  }
  if (outer) InAbortLivin_ = false;
  Proctimer->stop();
  ReconnectTimer->stop();
  WatchdogTimer->stop();
  BufLen = 0;
}

void TNPKaltoPlugin::LivesocketSessionConnected(TWSocket& socket, uint16_t error) {
  if (TimerResumed) return;
  if (error != 0) {
    // A refused certificate has said why already.
    if (EndOfConnection.answerText.empty()) {
      EndOfConnection.connectFailed = true;
      const std::string where = socket.Addr + ":" + socket.Port;
      EndOfConnection.connectReason = error == WSAECONNREFUSED ? ConnectionRefusedReason(where)
                                      : error == WSAHOST_NOT_FOUND
                                          ? HostNotFoundReason(socket.Addr)
                                          : CannotConnectReason(where, socket.ErrorText());
    }
    TryDbug("Cannot connect to " + socket.Addr + ":" + socket.Port + ": " + socket.ErrorText());
  } else if (!Reconnect.HoldsReason()) {
    ClearConnectionMessage();
  }
  // Credentials go out only once a 401 has named the scheme; each Digest
  // request counts its nonce, so nothing is drawn for a failed connect.
  const RequestAuthorization authorization{error == 0 ? Login.AuthorizationFor("GET", RequestPath) : ""};
  const std::string request = BuildStreamRequest(RequestPath, HostText, authorization);
  Shared().ListForward = RequestRunsForward(RequestPath);
  FirstChunk = true;
  Livesocket->SendStr(request);
  Aborting = false;
  Proctimer->start();
}

void TNPKaltoPlugin::LivesocketDataAvailable(TWSocket&, uint16_t) {
  // Flow control instead of a pause at the first chunk: the socket stops
  // reading while the buffer is full and the frame loop resumes it once it has
  // cut frames out, so a faster sender is slowed by TCP instead of cut off.
  DataStarted = true;
  const int32_t room = RecvBufferSize - std::max(BufLen, 0);
  if (room <= 0) {
    Livesocket->Pause();
    ScheduleFrameLoop();
    return;
  }
  // Straight into the buffer: the bytes count only once BufLen takes them.
  uint8_t* const chunk = RecvBuffer.get() + std::max(BufLen, 0);
  const int n = Livesocket->Receive(chunk, std::min(kRecvChunk, static_cast<int>(room)));
  if (n <= 0) return;
  FirstChunk = false;
  if (Aborting) return;
  LastDataTick = TickCountMs();
  const int64_t before = AnswerBytes;
  AnswerBytes += n;
  if (!AnswerJudged) {
    Answer.Feed(std::span<const uint8_t>(chunk, static_cast<size_t>(n)));
    JudgeAnswer(false);
  }
  if (HeadTick == 0 && Answer.Head().kind != AnswerKind::Pending) HeadTick = LastDataTick;
  const int kept = Answer.Head().chunked ? Dechunked(chunk, n, before) : n;
  BufLen += kept;
  RecvCount += kept;
  ScheduleFrameLoop();
}

int TNPKaltoPlugin::Dechunked(uint8_t* chunk, int n, int64_t answerBytesBefore) {
  // The head's own bytes pass as they came; the frame loop skips them.
  const auto bodyAt = static_cast<int64_t>(Answer.Head().headBytes) - answerBytesBefore;
  const auto skip = static_cast<size_t>(std::clamp<int64_t>(bodyAt, 0, n));
  if (Dechunk.Ended() || Dechunk.Failed()) return static_cast<int>(skip);
  const size_t data =
      Dechunk.Decode(std::span<const uint8_t>(chunk + skip, static_cast<size_t>(n) - skip), chunk + skip);
  if (Dechunk.Failed()) {
    // Framing that cannot be trusted: what came before it is shown, then the
    // connection ends with the reason.
    if (EndOfConnection.answerText.empty())
      EndOfConnection.answerText = "malformed chunked encoding (" + Dechunk.Error() + ")";
    Livesocket->Abort();
  } else if (Dechunk.Ended()) {
    Livesocket->Close();  // the answer is complete; the server would close now
  }
  return static_cast<int>(skip + data);
}

void TNPKaltoPlugin::JudgeAnswer(bool closed) {
  if (AnswerJudged) return;
  const ResponseHead& head = Answer.Head();
  // An answer that is no stream ends the connection at once: its page or
  // body is of no use, and the policy decides when to ask again.
  auto end = [&](std::string reason) {
    AnswerJudged = true;
    EndOfConnection.answerText = std::move(reason);
    if (!closed) Livesocket->Abort();
  };
  switch (head.kind) {
    case AnswerKind::Invalid:
    case AnswerKind::Pending:
      return;
    case AnswerKind::NotHttp:
      AnswerJudged = true;  // the bytes are the stream itself
      return;
    case AnswerKind::Stream:
      Login.OnAdmitted();
      if (Answer.Content() == ContentVerdict::Pictures) AnswerJudged = true;
      if (Answer.Content() == ContentVerdict::NotPictures) end(Answer.NotPicturesText());
      return;
    case AnswerKind::Unauthorized: {
      // Credentials that have not answered this challenge yet go out on the
      // next request at once; otherwise the user is asked, and no attempt is
      // made while the login panel is open.
      const AuthNext next = Login.OnUnauthorized(head.challenges, head.challengeOffered);
      if (next == AuthNext::RetryNow)
        RetryAtOnce = true;
      else
        ShowAuthPanel();
      end(LoginReason(next, head, Livesocket->Addr + ":" + Livesocket->Port));
      return;
    }
    case AnswerKind::Refused:
      Login.OnAdmitted();
      end(RefusedAnswerReason(head, Livesocket->Addr + ":" + Livesocket->Port));
      return;
  }
}

void TNPKaltoPlugin::LivesocketChangeState(TWSocket&, TSocketState, TSocketState newState) {
  // Panel 1 follows the socket: "Stopped" whenever no connection is open.
  Running = newState != wsClosed;
  StatusBar1->SetPanelText(1, Running ? "Running" : "Stopped");
  if (!Running) StatusBar1->SetPanelText(2, " ");
  // The one place a close is noticed; the frame loop acts on it, also when
  // the buffer is empty or the connection never delivered a byte.
  if (newState != wsClosed) return;
  SocketClosed = true;
  if (InAbortLivin_) return;
  Proctimer->start();
  ScheduleFrameLoop();
}

bool TNPKaltoPlugin::LivesocketVerifyPeer(const TPeerCertificate& peer) {
  std::optional<Sha256> pin;
  if (!CertFingerprint.empty()) {
    pin = ParseCertFingerprint(CertFingerprint);
    // A pin that does not read must not fall back to the store silently.
    if (!pin) {
      EndOfConnection.answerText = "setting certfingerprint is not a SHA-256 fingerprint";
      return false;
    }
  }
  const CertVerdict verdict = JudgeCertificate(peer.verifiedByStore, peer.sha256, pin);
  if (verdict == CertVerdict::Trusted || verdict == CertVerdict::Pinned) return true;
  EndOfConnection.answerText =
      CertRefusedText(Livesocket->Addr, Livesocket->Port, verdict, peer.storeReason, peer.sha256);
  return false;
}

void TNPKaltoPlugin::ScheduleFrameLoop() {
  Proctimer->Trigger();
}

namespace {
// A complete picture (FF D8 ... FF D9) among the bytes: a full buffer that
// holds one was not filled by a single frame too large for it.
bool HoldsCompletePicture(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kSoi[] = {0xFF, 0xD8}, kEoi[] = {0xFF, 0xD9};
  const auto soi = std::search(bytes.begin(), bytes.end(), std::begin(kSoi), std::end(kSoi));
  return soi != bytes.end() && std::search(soi, bytes.end(), std::begin(kEoi), std::end(kEoi)) != bytes.end();
}
}  // namespace

void TNPKaltoPlugin::ProctimerTimer() {
  if (DataStarted && BufLen > 0) {
    Mainloop();  // restarts when the socket has closed
  } else if (SocketClosed && !InAbortLivin_) {
    RestartAfterClose();
    return;
  }
  // A full buffer that the frame loop could not cut a frame from holds a
  // frame larger than the buffer, or bytes that never form one: the
  // overflow abort, and the frame loop restarts the stream as after any close.
  if (BufLen >= RecvBufferSize && !SocketClosed) {
    const bool pictures = HoldsCompletePicture(std::span<const uint8_t>(RecvBuffer.get(), BufLen));
    EndOfConnection.bufferOverflow = !pictures;
    EndOfConnection.sawJpegStart = EndOfConnection.sawJpegStart || pictures;
    Livesocket->Abort();
  }
  if (DataStarted) {
    TimerResumed = true;
    Livesocket->Resume();
  }
}

}  // namespace npk
