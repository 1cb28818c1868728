// The one server-push connection: connect, send the request by hand, move
// received bytes into the buffer under flow control, read the server's
// answer as it arrives, and close. Staying live: what follows the end of a
// connection (at once, or after the policy's wait) and the watchdog with its
// no-data restart. Every timer here is a single shot armed for the moment
// something is due, so an idle viewer sleeps.
#include "net/ServerPushConnection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <span>

#include "net/CertPin.h"
#include "net/HttpRequest.h"
#include "net/UrlModel.h"
#include "platform/Clock.h"
#include "platform/EventTimer.h"

namespace npk {

namespace {
// A complete picture (FF D8 ... FF D9) among the bytes: a full buffer that
// holds one was not filled by a single frame too large for it.
bool HoldsCompletePicture(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kSoi[] = {0xFF, 0xD8}, kEoi[] = {0xFF, 0xD9};
  const auto soi = std::search(bytes.begin(), bytes.end(), std::begin(kSoi), std::end(kSoi));
  return soi != bytes.end() && std::search(soi, bytes.end(), std::begin(kEoi), std::end(kEoi)) != bytes.end();
}

bool HoldsJpegStart(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kStart[] = {0xFF, 0xD8, 0xFF};
  return std::search(bytes.begin(), bytes.end(), std::begin(kStart), std::end(kStart)) != bytes.end();
}
}  // namespace

TServerPushConnection::TServerPushConnection(const TStreamUrl& url, const TLiveSettings& settings,
                                             IConnectionSink& sink)
    : Proctimer(std::make_unique<TEventTimer>()),
      Livesocket(std::make_unique<TWSocket>()),
      ReconnectTimer(std::make_unique<QTimer>()),
      WatchdogTimer(std::make_unique<QTimer>()),
      RecvBuffer(std::make_unique<uint8_t[]>(kRecvBufferSize)),
      url_(url),
      settings_(settings),
      sink_(sink) {
  // Run when data arrives rather than every millisecond (see TEventTimer).
  Proctimer->setObjectName(QStringLiteral("Proctimer"));
  Livesocket->setObjectName(QStringLiteral("Livesocket"));
  // Staying live: each armed for the one moment something is due.
  ReconnectTimer->setObjectName(QStringLiteral("ReconnectTimer"));
  ReconnectTimer->setSingleShot(true);
  WatchdogTimer->setObjectName(QStringLiteral("WatchdogTimer"));
  WatchdogTimer->setSingleShot(true);

  Livesocket->OnSessionConnected = [this](TWSocket& s, uint16_t e) { LivesocketSessionConnected(s, e); };
  Livesocket->OnDataAvailable = [this](TWSocket& s, uint16_t e) { LivesocketDataAvailable(s, e); };
  Livesocket->OnChangeState = [this](TWSocket& s, TSocketState o, TSocketState n) {
    LivesocketChangeState(s, o, n);
  };
  Livesocket->OnVerifyPeer = [this](TWSocket&, const TPeerCertificate& p) { return LivesocketVerifyPeer(p); };
  QObject::connect(Proctimer.get(), &TEventTimer::timeout, [this] { ProctimerTimer(); });
  QObject::connect(ReconnectTimer.get(), &QTimer::timeout, [this] { ReconnectTimerTimer(); });
  QObject::connect(WatchdogTimer.get(), &QTimer::timeout, [this] { WatchdogTimerTimer(); });
}

TServerPushConnection::~TServerPushConnection() {
  Detach();
}

void TServerPushConnection::Detach() {
  // No event may reach an owner that is going away.
  Livesocket->OnSessionConnected = nullptr;
  Livesocket->OnDataAvailable = nullptr;
  Livesocket->OnChangeState = nullptr;
  Livesocket->OnVerifyPeer = nullptr;
  Proctimer->stop();
  ReconnectTimer->stop();
  WatchdogTimer->stop();
}

std::string TServerPushConnection::Where() const {
  return Livesocket->Addr + ":" + Livesocket->Port;
}

bool TServerPushConnection::Connect() {
  // A control character would end the request line early and forge header
  // lines of its own: nothing is sent, and nothing is tried again.
  if (UrlHasControlCharacter(url_.URLText)) return false;
  Livesocket->Addr = url_.HostText;
  Livesocket->Port = url_.PortText;
  Livesocket->Tls = url_.Scheme == UrlScheme::Https;
  State.TimerResumed = false;
  Livesocket->Resume();
  State.DataStarted = false;
  // The last connection's close is not this one's.
  State.SocketClosed = false;
  TStayingLiveState& s = Staying;
  s.Answer.Reset();
  s.Dechunk.Reset();
  s.AnswerBytes = 0;
  s.AnswerJudged = false;
  s.RetryAtOnce = false;
  s.EndOfConnection = ConnectionEnd{};
  s.EndOfConnection.bufferBytes = RecvBufferSize;
  s.LastDataTick = s.ConnectionTick = TickCountMs();
  s.HeadTick = 0;
  s.Reconnect.ConnectionStarted(s.LastDataTick);
  Livesocket->Connect();
  ArmWatchdog();
  return true;
}

void TServerPushConnection::Abort() {
  State.Aborting = true;
  // Pending events run while the socket closes. A socket that will not close
  // in an orderly way within a few seconds is aborted, so that no restart can
  // hang the viewer. The close seen meanwhile is our own: the caller decides
  // what follows, not the frame loop.
  const bool outer = !inAbortLivin_;
  inAbortLivin_ = true;
  QDeadlineTimer deadline(3000);
  while (Livesocket->State() != wsClosed) {
    QCoreApplication::processEvents();
    if (deadline.hasExpired())
      Livesocket->Abort();
    else
      Livesocket->Close();
  }
  if (outer) inAbortLivin_ = false;
  Proctimer->stop();
  ReconnectTimer->stop();
  WatchdogTimer->stop();
  BufLen = 0;
  ++BufferEmptied;
}

void TServerPushConnection::LivesocketSessionConnected(TWSocket& socket, uint16_t error) {
  if (State.TimerResumed) return;
  ConnectionEnd& end = Staying.EndOfConnection;
  if (error != 0) {
    // A refused certificate has said why already.
    if (end.answerText.empty()) {
      end.connectFailed = true;
      const std::string where = socket.Addr + ":" + socket.Port;
      end.connectReason = error == WSAECONNREFUSED     ? ConnectionRefusedReason(where)
                          : error == WSAHOST_NOT_FOUND ? HostNotFoundReason(socket.Addr)
                                                       : CannotConnectReason(where, socket.ErrorText());
    }
    sink_.Trace("Cannot connect to " + socket.Addr + ":" + socket.Port + ": " + socket.ErrorText());
  } else if (!Staying.Reconnect.HoldsReason()) {
    ClearConnectionMessage();
  }
  // Credentials go out only once a 401 has named the scheme; each Digest
  // request counts its nonce, so nothing is drawn for a failed connect.
  const RequestAuthorization authorization{
      error == 0 ? Staying.Login.AuthorizationFor("GET", url_.RequestPath) : ""};
  const std::string request = BuildStreamRequest(url_.RequestPath, url_.HostText, authorization);
  sink_.RequestSent(url_.RequestPath);
  State.FirstChunk = true;
  Livesocket->SendStr(request);
  State.Aborting = false;
  Proctimer->start();
}

void TServerPushConnection::LivesocketDataAvailable(TWSocket&, uint16_t) {
  // Flow control instead of a pause at the first chunk: the socket stops
  // reading while the buffer is full and the frame loop resumes it once it has
  // cut frames out, so a faster sender is slowed by TCP instead of cut off.
  State.DataStarted = true;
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
  State.FirstChunk = false;
  if (State.Aborting) return;
  TStayingLiveState& s = Staying;
  s.LastDataTick = TickCountMs();
  const int64_t before = s.AnswerBytes;
  s.AnswerBytes += n;
  if (!s.AnswerJudged) {
    s.Answer.Feed(std::span<const uint8_t>(chunk, static_cast<size_t>(n)));
    JudgeAnswer(false);
  }
  if (s.HeadTick == 0 && s.Answer.Head().kind != AnswerKind::Pending) s.HeadTick = s.LastDataTick;
  const int kept = s.Answer.Head().chunked ? Dechunked(chunk, n, before) : n;
  BufLen += kept;
  State.RecvCount += kept;
  ScheduleFrameLoop();
}

int TServerPushConnection::Dechunked(uint8_t* chunk, int n, int64_t answerBytesBefore) {
  TStayingLiveState& s = Staying;
  // The head's own bytes pass as they came; the frame loop skips them.
  const auto bodyAt = static_cast<int64_t>(s.Answer.Head().headBytes) - answerBytesBefore;
  const auto skip = static_cast<size_t>(std::clamp<int64_t>(bodyAt, 0, n));
  if (s.Dechunk.Ended() || s.Dechunk.Failed()) return static_cast<int>(skip);
  const size_t data =
      s.Dechunk.Decode(std::span<const uint8_t>(chunk + skip, static_cast<size_t>(n) - skip), chunk + skip);
  if (s.Dechunk.Failed()) {
    // Framing that cannot be trusted: what came before it is shown, then the
    // connection ends with the reason.
    if (s.EndOfConnection.answerText.empty())
      s.EndOfConnection.answerText = "malformed chunked encoding (" + s.Dechunk.Error() + ")";
    Livesocket->Abort();
  } else if (s.Dechunk.Ended()) {
    Livesocket->Close();  // the answer is complete; the server would close now
  }
  return static_cast<int>(skip + data);
}

void TServerPushConnection::JudgeAnswer(bool closed) {
  TStayingLiveState& s = Staying;
  if (s.AnswerJudged) return;
  const ResponseHead& head = s.Answer.Head();
  // An answer that is no stream ends the connection at once: its page or
  // body is of no use, and the policy decides when to ask again.
  auto end = [&](std::string reason) {
    s.AnswerJudged = true;
    s.EndOfConnection.answerText = std::move(reason);
    if (!closed) Livesocket->Abort();
  };
  switch (head.kind) {
    case AnswerKind::Invalid:
    case AnswerKind::Pending:
      return;
    case AnswerKind::NotHttp:
      s.AnswerJudged = true;  // the bytes are the stream itself
      return;
    case AnswerKind::Stream:
      s.Login.OnAdmitted();
      if (s.Answer.Content() == ContentVerdict::Pictures) s.AnswerJudged = true;
      if (s.Answer.Content() == ContentVerdict::NotPictures) end(s.Answer.NotPicturesText());
      return;
    case AnswerKind::Unauthorized: {
      // Credentials that have not answered this challenge yet go out on the
      // next request at once; otherwise the user is asked, and no attempt is
      // made while the login panel is open.
      const AuthNext next = s.Login.OnUnauthorized(head.challenges, head.challengeOffered);
      if (next == AuthNext::RetryNow)
        s.RetryAtOnce = true;
      else
        sink_.CredentialsNeeded();
      end(LoginReason(next, head, Where()));
      return;
    }
    case AnswerKind::Refused:
      s.Login.OnAdmitted();
      end(RefusedAnswerReason(head, Where()));
      return;
  }
}

void TServerPushConnection::LivesocketChangeState(TWSocket&, TSocketState, TSocketState newState) {
  sink_.ConnectionRunning(newState != wsClosed);
  // The one place a close is noticed; the frame loop acts on it, also when
  // the buffer is empty or the connection never delivered a byte.
  if (newState != wsClosed) return;
  State.SocketClosed = true;
  if (inAbortLivin_) return;
  Proctimer->start();
  ScheduleFrameLoop();
}

bool TServerPushConnection::LivesocketVerifyPeer(const TPeerCertificate& peer) {
  ConnectionEnd& end = Staying.EndOfConnection;
  std::optional<Sha256> pin;
  if (!settings_.CertFingerprint.empty()) {
    pin = ParseCertFingerprint(settings_.CertFingerprint);
    // A pin that does not read must not fall back to the store silently.
    if (!pin) {
      end.answerText = "setting certfingerprint is not a SHA-256 fingerprint";
      return false;
    }
  }
  const CertVerdict verdict = JudgeCertificate(peer.verifiedByStore, peer.sha256, pin);
  if (verdict == CertVerdict::Trusted || verdict == CertVerdict::Pinned) return true;
  end.answerText =
      CertRefusedText(Livesocket->Addr, Livesocket->Port, verdict, peer.storeReason, peer.sha256);
  return false;
}

void TServerPushConnection::ScheduleFrameLoop() {
  Proctimer->Trigger();
}

void TServerPushConnection::ProctimerTimer() {
  if (State.DataStarted && BufLen > 0) {
    sink_.RunFrameLoop();  // restarts when the socket has closed
  } else if (State.SocketClosed && !inAbortLivin_) {
    // The last frames' pictures are shown before the close is acted on.
    if (sink_.PicturesPending()) return;
    RestartAfterClose();
    return;
  }
  // While the frame loop waits for decoded pictures, a full buffer holds
  // whole frames: reading stays paused until they are shown (nothing is
  // dropped; TCP holds the sender back meanwhile).
  const bool held = sink_.FramesHeld();
  const bool full = BufLen >= RecvBufferSize;
  // A full buffer that the frame loop could not cut a frame from holds a
  // frame larger than the buffer, or bytes that never form one: the
  // overflow abort, and the frame loop restarts the stream as after any close.
  if (full && !held && !State.SocketClosed) {
    const bool pictures = HoldsCompletePicture(std::span<const uint8_t>(RecvBuffer.get(), BufLen));
    ConnectionEnd& end = Staying.EndOfConnection;
    end.bufferOverflow = !pictures;
    end.sawJpegStart = end.sawJpegStart || pictures;
    Livesocket->Abort();
  }
  if (State.DataStarted && !(held && full)) {
    State.TimerResumed = true;
    Livesocket->Resume();
  }
}

void TServerPushConnection::ResetBuffer() {
  BufLen = 0;
  ++BufferEmptied;
  if (RecvBufferSize == settings_.BufferSize) return;
  // Once per change of the setting, while the buffer is empty (a restart).
  RecvBuffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(settings_.BufferSize));
  RecvBufferSize = settings_.BufferSize;
}

void TServerPushConnection::RestartAfterClose() {
  TStayingLiveState& s = Staying;
  // The close may decide what the answer was (a head without its blank line).
  s.Answer.Finish();
  JudgeAnswer(true);
  // Nothing was cut from the buffer unless a frame was, so it still holds
  // what the connection brought; after a frame, a JPEG start says nothing.
  if (!s.EndOfConnection.sawJpegStart && s.Reconnect.FramesThisConnection() == 0)
    s.EndOfConnection.sawJpegStart =
        s.Answer.SawJpegStart() ||
        HoldsJpegStart(std::span<const uint8_t>(RecvBuffer.get(), static_cast<size_t>(std::max(BufLen, 0))));
  const std::string reason = EndReason(s.EndOfConnection);
  const int64_t delayMs = s.RetryAtOnce ? 0 : s.Reconnect.ConnectionEnded(reason, TickCountMs());
  sink_.Trace("Connection to " + Where() + " ended (" + reason + "); next attempt in " +
              std::to_string(delayMs) + " ms");
  sink_.ConnectionEnded(reason, delayMs);
  s.HeldDelayMs = -1;
  if (url_.HostText.empty()) {
    // Nothing could be asked for; the load's own message stays.
    if (!url_.URLText.empty()) sink_.StatusMessage(kInvalidUrlText);
    return;
  }
  if (sink_.CredentialsPending()) {
    // No attempt until the user confirms the login panel (or cancels it).
    s.HeldDelayMs = delayMs;
    s.HeldReason = reason;
    ShowConnectionMessage(ReasonMessage(reason));
    return;
  }
  if (delayMs == 0) {
    sink_.Reconnect();
    return;
  }
  WaitToReconnect(delayMs, reason);
}

void TServerPushConnection::WaitToReconnect(int64_t delayMs, const std::string& reason) {
  ShowConnectionMessage(ReconnectText(delayMs, reason));
  ReconnectTimer->start(static_cast<int>(std::min<int64_t>(delayMs, INT_MAX)));
  ArmWatchdog();  // the pictures stay watched while the viewer waits
}

void TServerPushConnection::ReconnectTimerTimer() {
  if (sink_.CredentialsPending()) {
    Staying.HeldDelayMs = 0;
    return;
  }
  sink_.Reconnect();
}

void TServerPushConnection::ResumeAfterLogin() {
  TStayingLiveState& s = Staying;
  if (s.HeldDelayMs < 0 || Livesocket->State() != wsClosed || ReconnectTimer->isActive()) return;
  const int64_t delayMs = s.HeldDelayMs;
  s.HeldDelayMs = -1;
  if (delayMs == 0)
    sink_.Reconnect();
  else
    WaitToReconnect(delayMs, s.HeldReason);
}

void TServerPushConnection::ArmWatchdog() {
  if (!WatchdogTimer->isActive()) WatchdogTimer->start(0);
}

void TServerPushConnection::RearmWatchdog() {
  WatchdogTimer->stop();
  ArmWatchdog();
}

void TServerPushConnection::WatchdogTimerTimer() {
  const bool open = Livesocket->State() != wsClosed;
  if (!open && !ReconnectTimer->isActive()) return;  // stopped: nothing to watch
  const int64_t now = TickCountMs();
  const int stallTimeout = settings_.StallTimeout;
  TStayingLiveState& s = Staying;
  int64_t nextMs = -1;
  auto soonest = [&nextMs](int64_t ms) {
    if (ms >= 0 && (nextMs < 0 || ms < nextMs)) nextMs = ms;
  };
  if (open) {
    // A head or a first frame that drips in feeds the no-data check with
    // every byte, so each has a deadline of its own.
    const bool headDue = s.HeadTick == 0,
               frameDue = s.HeadTick != 0 && s.Reconnect.FramesThisConnection() == 0;
    if (WatchdogDue(s.LastDataTick, now, stallTimeout)) {
      // No byte for that long: ended like any close, through the policy.
      s.EndOfConnection.noDataSeconds = stallTimeout;
      if (Livesocket->State() != wsConnected && s.EndOfConnection.answerText.empty()) {
        s.EndOfConnection.connectFailed = true;
        s.EndOfConnection.connectReason =
            Livesocket->Handshaking()
                ? TlsHandshakeTimeoutReason(Where(), stallTimeout)
                : CannotConnectReason(Where(), "no answer for " + std::to_string(stallTimeout) + " s");
      }
      Livesocket->Abort();
    } else if (headDue && WatchdogDue(s.ConnectionTick, now, stallTimeout)) {
      s.EndOfConnection.headDeadlineSeconds = stallTimeout;
      Livesocket->Abort();
    } else if (frameDue && WatchdogDue(s.HeadTick, now, stallTimeout)) {
      s.EndOfConnection.frameDeadlineSeconds = stallTimeout;
      Livesocket->Abort();
    } else {
      soonest(WatchdogRemainingMs(s.LastDataTick, now, stallTimeout));
      if (headDue) soonest(WatchdogRemainingMs(s.ConnectionTick, now, stallTimeout));
      if (frameDue) soonest(WatchdogRemainingMs(s.HeadTick, now, stallTimeout));
    }
  }
  soonest(sink_.WatchPanels(now, settings_.StallTime));
  if (nextMs >= 0 && !WatchdogTimer->isActive())
    WatchdogTimer->start(static_cast<int>(std::min<int64_t>(nextMs, INT_MAX)));
}

void TServerPushConnection::FrameCut(int64_t nowMs) {
  // The reason of a run of failing connections stays until one runs clean.
  if (Staying.Reconnect.FrameReceived(nowMs)) ClearConnectionMessage();
}

void TServerPushConnection::ShowConnectionMessage(const std::string& text) {
  sink_.StatusMessage(text);
  Staying.ConnectionMessage = text;
}

void TServerPushConnection::ClearConnectionMessage() {
  // Only the connection's own message goes; "Saving to: " and the others stay.
  std::string& message = Staying.ConnectionMessage;
  if (!message.empty() && sink_.StatusMessageShown() == message) sink_.StatusMessage("");
  message.clear();
}

bool TServerPushConnection::ScopeLoginToUrl(const std::optional<UrlUserInfo>& userInfo) {
  TStayingLiveState& s = Staying;
  const std::string origin = StreamOrigin(url_);
  const std::string urlUserInfo = userInfo ? userInfo->user + ":" + userInfo->password + "@" : std::string();
  const bool newOrigin = origin != s.LoginOrigin;
  if (newOrigin) {
    // Another camera: nothing of the old one's login may reach it, not even
    // from the panel that asked for it.
    s.LoginOrigin = origin;
    s.Login.Clear();
  } else if (urlUserInfo == s.LoginUrlUserInfo) {
    return false;  // the same URL's credentials again: the login stays as it is
  }
  s.LoginUrlUserInfo = urlUserInfo;
  State.UserID = userInfo ? userInfo->user : std::string();
  State.Password = userInfo ? userInfo->password : std::string();
  s.Login.Set(State.UserID, State.Password);
  return newOrigin;
}

void TServerPushConnection::SetLogin(std::string user, std::string password) {
  State.UserID = std::move(user);
  State.Password = std::move(password);
  Staying.Login.Set(State.UserID, State.Password);
  Staying.HeldDelayMs = -1;
}

void TServerPushConnection::ForgetLogin() {
  State.UserID.clear();
  State.Password.clear();
  Staying.Login.Clear();
  Staying.LoginOrigin.clear();
  Staying.LoginUrlUserInfo.clear();
}

}  // namespace npk
