// The one server-push connection: the socket, the receive buffer under flow
// control, the server's answer read as it arrives, the login, the reconnect
// policy and the watchdog. It is given the URL and its settings and tells its
// owner what happened through IConnectionSink; it knows no widget.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/HttpAuth.h"
#include "net/HttpChunked.h"
#include "net/HttpResponse.h"
#include "net/ReconnectPolicy.h"
#include "net/StreamUrl.h"
#include "platform/TWSocket.h"

class QTimer;

namespace npk {

class TEventTimer;

// The receive buffer's size unless the setting "buffersize" gives another.
inline constexpr int32_t kRecvBufferSize = 200000;
inline constexpr int kRecvChunk = 10000;

// Settings: the watchdog in seconds (0 = off), the receive buffer in bytes,
// and an HTTPS camera's pinned certificate (settings file only).
struct TLiveSettings {
  int32_t StallTime = kDefaultStallTimeS, StallTimeout = kDefaultStallTimeoutS;
  int32_t BufferSize = kRecvBufferSize;
  std::string CertFingerprint;
};

// The connection's own flags (credentials: memory only).
struct TConnectionState {
  std::string UserID, Password;
  bool FirstChunk = false, DataStarted = false, TimerResumed = false, Aborting = false, SocketClosed = false;
  int64_t RecvCount = 0;
};

// Staying live: the server's answer, the login, the wait between attempts,
// and what ended the connection.
struct TStayingLiveState {
  ResponseReader Answer;
  ChunkedDecoder Dechunk;   // the body of a chunked answer
  int64_t AnswerBytes = 0;  // received on this connection
  HttpCredentials Login;
  std::string LoginOrigin;       // "http://host:port" the credentials belong to
  std::string LoginUrlUserInfo;  // the URL's user:password@ last taken ("" for none)
  ReconnectPolicy Reconnect;
  ConnectionEnd EndOfConnection;  // filled while the connection runs
  bool RetryAtOnce = false;       // a 401 the credentials answer on the next request
  bool AnswerJudged = false;      // the answer's head (and a 200's content) has been acted on
  int64_t LastDataTick = 0;       // the connection's start or its last byte
  int64_t ConnectionTick = 0;     // the connection's start: its answer's head is due a stall timeout later
  int64_t HeadTick = 0;           // the head was known (0: not yet): a frame is due a stall timeout later
  std::string ConnectionMessage;  // the connection's last message in panel 3, cleared on success
  int64_t HeldDelayMs = -1;       // an attempt the login panel holds (-1: none)
  std::string HeldReason;
};

// What the connection tells its owner. Every call comes on the owner's thread,
// from the socket's and the timers' events.
class IConnectionSink {
 public:
  virtual ~IConnectionSink() = default;
  // Bytes wait in the receive buffer: cut and show the frames (the frame loop).
  virtual void RunFrameLoop() = 0;
  // The socket has opened (true) or closed (false).
  virtual void ConnectionRunning(bool running) = 0;
  // The request for this path goes out.
  virtual void RequestSent(const std::string& requestPath) = 0;
  // The connection has ended and the buffer holds no more frames: reason and
  // the policy's delay before the next attempt. The owner stops the stream
  // and reads the URL again; the connection then schedules the next attempt.
  virtual void ConnectionEnded(const std::string& reason, int64_t delayMs) = 0;
  // Connect again now (the policy's wait is over, or none was needed).
  virtual void Reconnect() = 0;
  // The server wants credentials the connection does not have: ask the user.
  virtual void CredentialsNeeded() = 0;
  // The user is being asked; no attempt is made meanwhile.
  virtual bool CredentialsPending() const = 0;
  // The message panel: show text, and what it shows now.
  virtual void StatusMessage(const std::string& text) = 0;
  virtual std::string StatusMessageShown() const = 0;
  // A line for the diagnostic log; a log that cannot be written is the owner's to report.
  virtual void Trace(const std::string& text) = 0;
  // The frozen-picture marks of the panels at nowMs, for a stall time of
  // stallTimeS: milliseconds until the next panel is due, -1 for none.
  virtual int64_t WatchPanels(int64_t nowMs, int stallTimeS) = 0;
  // Decode workers: the frame loop stopped cutting until a panel's picture
  // is shown (the buffer holds whole frames; the owner runs the loop again),
  // and pictures are still being decoded (a close waits for them).
  virtual bool FramesHeld() const { return false; }
  virtual bool PicturesPending() const { return false; }
};

class TServerPushConnection {
 public:
  TServerPushConnection(const TStreamUrl& url, const TLiveSettings& settings, IConnectionSink& sink);
  ~TServerPushConnection();
  TServerPushConnection(const TServerPushConnection&) = delete;
  TServerPushConnection& operator=(const TServerPushConnection&) = delete;

  // Connects to the URL's host and port; false, and nothing sent, for a URL
  // that cannot go into a request line.
  bool Connect();
  // Closes the socket while pending events run (aborted after 3 s), stops
  // the timers and empties the buffer.
  void Abort();
  bool InAbortLivin() const { return inAbortLivin_; }
  // No event reaches the owner from here on (its destruction).
  void Detach();

  // The socket's events and the frame-loop trigger.
  void LivesocketSessionConnected(TWSocket& socket, uint16_t error);
  void LivesocketDataAvailable(TWSocket& socket, uint16_t error);
  void LivesocketChangeState(TWSocket& socket, TSocketState oldState, TSocketState newState);
  bool LivesocketVerifyPeer(const TPeerCertificate& peer);
  void ProctimerTimer();
  // The one place the frame loop is asked for: once on the next pass of the
  // event loop, however often it is asked before then.
  void ScheduleFrameLoop();

  // The buffer emptied for a new connection, at the size the setting asks.
  void ResetBuffer();

  // The connection has ended (SocketClosed, nothing left to cut): the owner's
  // stop routine, then the next attempt at once or after the policy's wait.
  void RestartAfterClose();
  // The frame loop has cut a frame.
  void FrameCut(int64_t nowMs);

  // Credentials stay with the scheme, host and port they were given for, and
  // a URL's user:password@ is taken only when it is new, so that what the
  // user typed last wins until then. True when the URL names another camera:
  // whatever the user was asked for it is void.
  bool ScopeLoginToUrl(const std::optional<UrlUserInfo>& userInfo);
  // Credentials the user gave; they replace an attempt held for them.
  void SetLogin(std::string user, std::string password);
  // Forgets the login (a load of the settings).
  void ForgetLogin();
  // The user was not asked after all: the attempt held goes ahead as the policy said.
  void ResumeAfterLogin();

  // Runs the watchdog soon, when it is not armed (a new connection, a frame).
  void ArmWatchdog();
  // Re-armed for new limits; a stopped stream stays unwatched.
  void RearmWatchdog();

  TConnectionState State;
  TStayingLiveState Staying;

  // ---- Components (design names) ----
  std::unique_ptr<TEventTimer> Proctimer;
  std::unique_ptr<TWSocket> Livesocket;
  std::unique_ptr<QTimer> ReconnectTimer;  // single shot: the policy's wait
  std::unique_ptr<QTimer> WatchdogTimer;   // single shot: the next mark or no-data check due

  // ---- Receive buffer ----
  std::unique_ptr<uint8_t[]> RecvBuffer;
  int32_t BufLen = 0;
  uint32_t BufferEmptied = 0;  // counts the times BufLen went back to 0: a scan of the buffer starts over
  int32_t RecvBufferSize = kRecvBufferSize;  // bytes allocated; follows BufferSize at a restart

 private:
  // The answer's head and content as they become known: act on a refusal,
  // a 401 or a page that is no stream.
  void JudgeAnswer(bool closed);
  // What of n received bytes at chunk stays for the frame loop: a chunked
  // body's data, de-chunked in place; everything else as it came.
  int Dechunked(uint8_t* chunk, int n, int64_t answerBytesBefore);
  void ReconnectTimerTimer();
  void WatchdogTimerTimer();
  void WaitToReconnect(int64_t delayMs, const std::string& reason);
  // Panel 3 for the connection; ClearConnectionMessage leaves other messages.
  void ShowConnectionMessage(const std::string& text);
  void ClearConnectionMessage();
  std::string Where() const;

  const TStreamUrl& url_;
  const TLiveSettings& settings_;
  IConnectionSink& sink_;
  bool inAbortLivin_ = false;  // Abort is pumping events
};

}  // namespace npk
