#include "sources/RtspPanelSource.h"

#include <QHostAddress>
#include <algorithm>
#include <exception>
#include <utility>

#include "platform/Clock.h"
#include "platform/HostLookup.h"
#include "platform/ThreadWakeUp.h"
#include "sources/PictureSlot.h"
#include "sources/RemuxRecorder.h"
#include "sources/SourceEvents.h"
#include "sources/SourceReaper.h"
#include "sources/SourceUrl.h"

namespace npk {

// One attempt: the thread and what it writes, kept together so that the
// reaper can take them all once the attempt is let go.
struct TRtspPanelSource::TAttempt {
  std::unique_ptr<TPictureSlot> slot;
  std::unique_ptr<TSourceEventQueue> events;
  std::unique_ptr<TRtspSource> source;
};

TRtspPanelSource::TRtspPanelSource(TSourceConfig config, IPanelSourceHost& host)
    : config_(std::move(config)), host_(host), wake_(std::make_unique<TThreadWakeUp>([this] {
        Guarded("Drain", [this] { Drain(); });
      })) {
  if (const auto authority = RtspAuthorityOf(config_.url)) peer_ = RtspPeerText(*authority);
  retry_.setSingleShot(true);
  QObject::connect(&retry_, &QTimer::timeout, [this] { Guarded("Retry", [this] { StartAttempt(); }); });
}

TRtspPanelSource::~TRtspPanelSource() {
  RequestStop();
}

template <typename F>
void TRtspPanelSource::Guarded(const char* where, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    try {
      host_.SourceTrace(std::string(where) + " failed: " + e.what());
      Retire();
      Fail(std::string("internal error: ") + e.what(), 0);
    } catch (...) {
      // Nothing more can be said; the next attempt is not scheduled.
    }
  }
}

void TRtspPanelSource::Start() {
  stopped_ = false;
  StartAttempt();
}

void TRtspPanelSource::StartAttempt() {
  if (stopped_) return;
  retry_.stop();
  Retire();
  host_.SourceAttempt();
  policy_.ConnectionStarted(TickCountMs());
  failure_.clear();
  failureStatus_ = 0;
  if (const auto problem = RtspUrlProblem(config_.url)) return Fail(*problem, 0);
  const auto authority = RtspAuthorityOf(config_.url);
  if (!authority) return Fail("no host or port in the URL", 0);
  if (!QHostAddress(QString::fromStdString(authority->host)).isNull())
    return Launch(config_.url, std::string());
  // The library's own lookup could not be interrupted: the address goes to it
  // as a number, the name stays for TLS and messages.
  const std::string host = authority->host;
  lookup_ = LookUpHost(host, [this, host, authority = *authority](const THostLookupResult& result) {
    lookup_ = 0;
    Guarded("Lookup", [&] {
      if (stopped_) return;
      if (result.addresses.empty()) {
        Fail(result.notFound ? HostNotFoundReason(host)
                             : "cannot look up " + host + " (" + result.error + ")",
             0);
        return;
      }
      // The first of the name's addresses; the next attempt asks again.
      const QHostAddress& address = result.addresses.front();
      Launch(RtspUrlWithAddress(config_.url, authority, address.toString().toStdString()), host);
    });
  });
}

void TRtspPanelSource::Launch(const std::string& libraryUrl, const std::string& hostName) {
  auto attempt = std::make_shared<TAttempt>();
  attempt->slot = std::make_unique<TPictureSlot>(wake_->Poster());
  attempt->events = std::make_unique<TSourceEventQueue>(wake_->Poster());
  TRtspConfig c;
  c.url = libraryUrl;
  c.hostName = hostName;
  c.transport = config_.transport;
  c.openTimeoutMs = config_.openTimeoutMs;
  c.readTimeoutMs = config_.readTimeoutMs;
  c.maxPixels = config_.maxPixels;
  c.tag = config_.panel;
  // A recording takes the camera's audio too; it goes on in this attempt.
  c.audio = recorder_ && recorder_->Recording();
  audio_ = c.audio;
  attempt->source = std::make_unique<TRtspSource>(std::move(c), *attempt->slot, *attempt->events);
  if (audio_) attempt->source->AttachRecorder(recorder_);
  attempt->source->SetWantedSize(wanted_);
  attempt_ = std::move(attempt);
  host_.SourceTrace("opens " + RedactSourceUrl(config_.url) +
                    (hostName.empty() ? std::string() : " at " + RedactSourceUrl(libraryUrl)));
  attempt_->source->Start();
}

void TRtspPanelSource::Retire() {
  if (lookup_ != 0) {
    CancelHostLookup(lookup_);
    lookup_ = 0;
  }
  if (!attempt_) return;
  std::shared_ptr<TAttempt> attempt = std::move(attempt_);
  const TRtspStats stats = attempt->source->Stats();
  bytesBefore_ += stats.bytes;
  decodedBefore_ += stats.framesDecoded;
  errorsBefore_ += stats.decodeErrors;
  droppedBefore_ += attempt->slot->Overwritten();
  // Its recorder is fed no more (it goes on in the next attempt); the
  // thread ends on its own time, on the reaper's thread.
  attempt->source->DetachRecorder();
  attempt->source->RequestStop();
  Reap([attempt = std::move(attempt)]() mutable {
    attempt->source->Stop();
    attempt.reset();
  });
}

void TRtspPanelSource::RequestStop() {
  stopped_ = true;
  retry_.stop();
  Retire();
}

void TRtspPanelSource::SetWantedSize(QSize size) {
  wanted_ = size.width() > 0 && size.height() > 0 ? size : QSize();
  if (attempt_) attempt_->source->SetWantedSize(wanted_);
}

TSourceStats TRtspPanelSource::Stats() const {
  TSourceStats s;
  s.bytes = bytesBefore_;
  s.framesDecoded = decodedBefore_;
  s.framesDropped = droppedBefore_;
  s.decodeErrors = errorsBefore_;
  if (attempt_) {
    const TRtspStats now = attempt_->source->Stats();
    s.bytes += now.bytes;
    s.framesDecoded += now.framesDecoded;
    s.framesDropped += attempt_->slot->Overwritten();
    s.decodeErrors += now.decodeErrors;
    s.framesPerSecond = now.framesPerSecond;
  }
  return s;
}

bool TRtspPanelSource::SetRecorder(std::shared_ptr<TRemuxRecorder> recorder) {
  recorder_ = std::move(recorder);
  if (!attempt_) return true;  // the next attempt takes it
  if (!recorder_) {
    attempt_->source->DetachRecorder();
  } else if (audio_) {
    attempt_->source->AttachRecorder(recorder_);
  } else {
    // Again, with the camera's audio for the file.
    StartAttempt();
  }
  return true;
}

void TRtspPanelSource::RetryNow() {
  if (stopped_ || attempt_ || lookup_ != 0) return;
  StartAttempt();
}

void TRtspPanelSource::Drain() {
  if (!attempt_) return;
  // The picture first: it belongs to the attempt whose events follow.
  if (auto picture = attempt_->slot->Take()) {
    policy_.FrameReceived(TickCountMs());
    // Converted for another size (the layout changed since): the next
    // ones come at the panel's size.
    const QSize size = host_.SourcePanelSize();
    if (size.width() > 0 && size.height() > 0 && picture->picture.size() != size) SetWantedSize(size);
    TSourcePicture shown;
    shown.picture = std::move(picture->picture);
    shown.info = picture->info;
    host_.SourcePicture(std::move(shown));
    if (!attempt_) return;  // the host stopped the source meanwhile
  }
  bool ended = false;
  for (const TSourceEvent& e : attempt_->events->TakeAll()) {
    switch (e.kind) {
      case TSourceEventKind::Opened:
        host_.SourceOpened(e.codec, e.size);
        break;
      case TSourceEventKind::Error:
        failure_ = e.text;
        failureStatus_ = e.status;
        break;
      case TSourceEventKind::Ended:
        ended = true;
        break;
      default:
        break;
    }
    if (!attempt_) return;
  }
  if (ended) AttemptEnded();
}

void TRtspPanelSource::AttemptEnded() {
  Retire();
  Fail(failure_.empty() ? std::string(kReasonServerClosed) : failure_, failureStatus_);
}

void TRtspPanelSource::Fail(std::string reason, int status) {
  if (stopped_) return;
  TSourceFailure f;
  f.reason = ReasonNamingPeer(reason, peer_);
  f.peer = peer_;
  f.status = status;
  f.retryInMs = policy_.ConnectionEnded(reason, TickCountMs());
  host_.SourceTrace("ended: " + f.reason);
  retry_.start(static_cast<int>(std::min<int64_t>(f.retryInMs, ReconnectPolicy::kMaxDelayMs * 2)));
  host_.SourceFailed(f);
}

}  // namespace npk
