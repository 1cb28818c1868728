/*
 * Resolves a camera through a chain of asynchronous calls, each started from the answer to the one
 * before: clock, services, device information, profiles, then two URIs for each profile, and at
 * last the choice of streams. The steps share description_, which fills up along the way, and
 * generation_, which each callback of the chain compares with the number it captured, so that
 * answers to an abandoned run are dropped. PTZ calls need the Resolved state and a PTZ address,
 * and moves go through one hold object. Presets and motion events are started once the streams
 * have been announced.
 */
#include "onvif/OnvifCamera.h"

namespace npk::onvif {

// The pointer leads into streams, so it holds only until that vector changes; Start replaces the
// whole description. A negative index means that no stream was chosen.
const TOnvifStream* TOnvifDescription::Sub() const {
  return choice.sub >= 0 ? &streams[static_cast<size_t>(choice.sub)] : nullptr;
}

const TOnvifStream* TOnvifDescription::Main() const {
  return choice.main >= 0 ? &streams[static_cast<size_t>(choice.main)] : nullptr;
}

QUrl TOnvifDescription::Snapshot() const {
  for (const TOnvifStream* s : {Main(), Sub()})
    if (s && !s->snapshot.isEmpty()) return s->snapshot;
  for (const TOnvifStream& s : streams)
    if (!s.snapshot.isEmpty()) return s.snapshot;
  return {};
}

TOnvifCamera::TOnvifCamera(QNetworkAccessManager* network, TOnvifCameraOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  device_ = new TOnvifDevice(network, options_.device, options_.login, this);
  device_->Times() = options_.calls;
  // The hold gets two functions, one to move and one to stop. The move calls answered on both
  // paths, with or without PTZ and before any ptzFailed, so the hold learns that the attempt is
  // over even when it failed.
  hold_ = new TPtzHold(
      [this](TPtzVelocity v, std::function<void()> answered) {
        if (!HasPtz()) {
          answered();
          return emit ptzFailed(QStringLiteral("the camera has no PTZ service"));
        }
        device_->ContinuousMove(description_.services.ptz, PtzProfile(), v.pan, v.tilt, v.zoom,
                                [this, answered](TResult<TNothing> r) {
                                  answered();
                                  if (!r.ok())
                                    emit ptzFailed(QStringLiteral("PTZ move: ") + r.error().reason);
                                });
      },
      [this] {
        if (!HasPtz()) return;
        device_->Stop(description_.services.ptz, PtzProfile(), [this](TResult<TNothing> r) {
          if (!r.ok()) emit ptzFailed(QStringLiteral("PTZ stop: ") + r.error().reason);
        });
      },
      this);
  moveFor_.setSingleShot(true);
  // Qt's default coarse timer may be off by about 5 percent, some 50 ms in a move of 1000 ms,
  // which would shift where the camera comes to rest.
  moveFor_.setTimerType(Qt::PreciseTimer);
  connect(&moveFor_, &QTimer::timeout, hold_, &TPtzHold::Release);
}

TOnvifCamera::~TOnvifCamera() = default;

void TOnvifCamera::Start() {
  // Must come before the state and description are reset: stopping a held move needs HasPtz(),
  // which asks for the Resolved state and the old PTZ address.
  Stop();
  ++generation_;
  state_ = TState::Resolving;
  reason_.clear();
  description_ = {};
  presets_.clear();
  const int gen = generation_;
  device_->ReadClock([this, gen](TResult<QDateTime> r) {
    if (!Current(gen)) return;
    // A device that cannot tell its time still gets a login with ours.
    if (!r.ok() && (r.error().kind == TFailure::Network || r.error().kind == TFailure::Timeout ||
                    r.error().kind == TFailure::TooLarge))
      return Fail(r.error().reason);
    // After a fault or an unreadable clock answer this is the offset the device object already
    // had, 0 if no reading ever succeeded.
    description_.clockOffsetMs = device_->ClockOffsetMs();
    AfterClock();
  });
}

void TOnvifCamera::Stop() {
  // Makes Current() false for the callbacks still under way, so they return without touching the
  // description or starting the next step.
  ++generation_;
  moveFor_.stop();
  if (hold_->Holding()) hold_->Release();
  if (events_) {
    events_->Stop();
    events_.reset();
  }
  // Resolved and Failed survive a Stop, so the description and the reason can still be read. An
  // unfinished run has no result to keep and goes back to Idle.
  if (state_ == TState::Resolving) state_ = TState::Idle;
}

// State and reason are set before the signal, so a slot that asks for them sees the failure.
// Callers return straight after, which ends the chain.
void TOnvifCamera::Fail(const QString& reason) {
  state_ = TState::Failed;
  reason_ = reason;
  emit failed(reason_);
}

void TOnvifCamera::AfterClock() {
  const int gen = generation_;
  device_->Services([this, gen](TResult<TServiceAddresses> r) {
    if (!Current(gen)) return;
    if (!r.ok()) return Fail(r.error().reason);
    description_.services = r.value();
    if (description_.services.media.isEmpty() && description_.services.media2.isEmpty())
      return Fail(QStringLiteral("the device has no media service"));
    AfterServices();
  });
}

void TOnvifCamera::AfterServices() {
  const int gen = generation_;
  device_->DeviceInformation([this, gen](TResult<TDeviceInformation> r) {
    if (!Current(gen)) return;
    // Maker and model are for people; only a refused login stops here.
    if (!r.ok() && r.error().kind == TFailure::LoginRefused) return Fail(r.error().reason);
    if (r.ok())
      description_.information = r.value();
    else
      description_.informationReason = r.error().reason;
    // The first media service plays everywhere; media2 where it is the only one.
    description_.media2 = description_.services.media.isEmpty();
    const QUrl media = description_.media2 ? description_.services.media2 : description_.services.media;
    device_->Profiles(media, description_.media2, [this, gen](TResult<std::vector<TMediaProfile>> p) {
      if (!Current(gen)) return;
      if (!p.ok()) return Fail(QStringLiteral("profiles: ") + p.error().reason);
      if (p.value().empty()) return Fail(QStringLiteral("the device lists no media profile"));
      // Each profile is moved out of the answer, with its stream and snapshot URIs empty until
      // NextUri fills them in.
      for (TMediaProfile& profile : p.value()) description_.streams.push_back({std::move(profile), {}, {}});
      AfterProfiles();
    });
  });
}

void TOnvifCamera::AfterProfiles() {
  NextUri(0);
}

// One profile at a time: small devices answer few requests at once.
void TOnvifCamera::NextUri(size_t index) {
  // The end of the chain: with two profiles the indexes run 0, 1, 2, and 2 leads to Resolved. Each
  // step starts from a later answer, so a long list does not deepen the stack.
  if (index >= description_.streams.size()) return Resolved();
  const int gen = generation_;
  const QUrl media = description_.media2 ? description_.services.media2 : description_.services.media;
  const QString token = description_.streams[index].profile.token;
  device_->StreamUri(media, description_.media2, token, [this, gen, index, media, token](TResult<QUrl> r) {
    if (!Current(gen)) return;
    if (!r.ok() && r.error().kind == TFailure::LoginRefused) return Fail(r.error().reason);
    if (r.ok())
      description_.streams[index].rtsp = r.value();
    else if (description_.unresolved.isEmpty())
      description_.unresolved = QStringLiteral("profile %1: %2").arg(token, r.error().reason);
    // Asked even when the stream URI failed, since Snapshot() can fall back on any profile. A
    // failed snapshot just leaves the URI empty and does not stop the camera from playing.
    device_->SnapshotUri(media, description_.media2, token, [this, gen, index](TResult<QUrl> s) {
      if (!Current(gen)) return;
      if (s.ok()) description_.streams[index].snapshot = s.value();
      NextUri(index + 1);
    });
  });
}

void TOnvifCamera::Resolved() {
  description_.choice = ChooseStreams(description_.streams);
  if (description_.choice.main < 0) {
    QStringList encodings;
    for (const TOnvifStream& s : description_.streams)
      if (!s.empty() && !encodings.contains(s.profile.encoding))
        encodings << (s.profile.encoding.isEmpty() ? QStringLiteral("unknown") : s.profile.encoding);
    // If no profile gave a stream, the first URI error explains more than a list of encodings. If
    // there were streams but none was chosen, their encodings are listed instead.
    return Fail(!description_.unresolved.isEmpty() && encodings.isEmpty()
                    ? description_.unresolved
                    : QStringLiteral("no profile with a stream that plays (encodings: %1)")
                          .arg(encodings.isEmpty() ? QStringLiteral("none") : encodings.join(u", ")));
  }
  state_ = TState::Resolved;
  // Only main was tested above, so this relies on ChooseStreams setting sub whenever it sets main.
  emit profilesResolved(*description_.Sub(), *description_.Main(), description_.Snapshot());
  if (!Current(generation_) || state_ != TState::Resolved) return;  // a slot may have stopped us
  if (HasPtz()) RefreshPresets();
  if (options_.events && !description_.services.events.isEmpty()) {
    events_ = std::make_unique<TPullPointEvents>(device_, description_.services.events, options_.eventTimes);
    // Connected before Start, so that a failure reported at once is not lost.
    connect(events_.get(), &TPullPointEvents::motionChanged, this, &TOnvifCamera::motionChanged);
    connect(events_.get(), &TPullPointEvents::failed, this, &TOnvifCamera::eventsFailed);
    events_->Start();
  }
}

QString TOnvifCamera::EventsReason() const {
  return events_ ? events_->Reason() : QString();
}

QString TOnvifCamera::PtzProfile() const {
  // The main stream's profile if it has a PTZ configuration, else any that has.
  for (const TOnvifStream* s : {description_.Main(), description_.Sub()})
    if (s && s->profile.hasPtz) return s->profile.token;
  for (const TOnvifStream& s : description_.streams)
    if (s.profile.hasPtz) return s.profile.token;
  // HasPtz() goes by the service address and not by the profiles, so a call may come here with no
  // profile marked for PTZ. The main stream's token is then tried.
  return description_.Main() ? description_.Main()->profile.token : QString();
}

void TOnvifCamera::PtzHold(TPtzVelocity v) {
  // Without this, the timer of an earlier PtzMoveFor would end the new hold: after a 500 ms move,
  // a hold begun at 200 ms would stop 300 ms later.
  moveFor_.stop();
  hold_->Hold(v);
}

void TOnvifCamera::PtzRelease() {
  moveFor_.stop();
  hold_->Release();
}

void TOnvifCamera::PtzMoveFor(TPtzVelocity v, int ms) {
  hold_->Hold(v);
  // Starting a running timer restarts it, so a second timed move replaces the first one's end. A
  // negative time counts as 0 and releases on the next pass of the event loop.
  moveFor_.start(std::max(ms, 0));
}

void TOnvifCamera::RefreshPresets() {
  if (!HasPtz()) return emit ptzFailed(QStringLiteral("the camera has no PTZ service"));
  const int gen = generation_;
  device_->Presets(description_.services.ptz, PtzProfile(), [this, gen](TResult<std::vector<TPtzPreset>> r) {
    if (!Current(gen)) return;
    if (!r.ok()) return emit ptzFailed(QStringLiteral("PTZ presets: ") + r.error().reason);
    presets_ = r.value();
    emit presetsChanged();
  });
}

void TOnvifCamera::GotoPreset(int slot) {
  if (!HasPtz()) return emit ptzFailed(QStringLiteral("the camera has no PTZ service"));
  // Slots count from 1 and the vector from 0: with three presets, slot 3 is index 2 and slot 4 is
  // refused without asking the device. Testing for less than 1 first keeps a negative slot out of
  // the unsigned cast.
  if (slot < 1 || static_cast<size_t>(slot) > presets_.size())
    return emit ptzFailed(QStringLiteral("the camera has no preset %1").arg(slot));
  device_->GotoPreset(description_.services.ptz, PtzProfile(), presets_[static_cast<size_t>(slot - 1)].token,
                      [this](TResult<TNothing> r) {
                        if (!r.ok()) emit ptzFailed(QStringLiteral("PTZ preset: ") + r.error().reason);
                      });
}

void TOnvifCamera::SetPreset(int slot) {
  if (!HasPtz()) return emit ptzFailed(QStringLiteral("the camera has no PTZ service"));
  if (slot < 1) return emit ptzFailed(QStringLiteral("no preset %1").arg(slot));
  // With three presets, slot 2 sends that preset's token and no name, so it is set anew. Slot 9
  // sends no token and the name "Preset 9", and its later slot is its place in the device's list,
  // not necessarily 9.
  const bool existing = static_cast<size_t>(slot) <= presets_.size();
  const QString token = existing ? presets_[static_cast<size_t>(slot - 1)].token : QString();
  const QString name = existing ? QString() : QStringLiteral("Preset %1").arg(slot);
  const int gen = generation_;
  device_->SetPreset(description_.services.ptz, PtzProfile(), token, name, [this, gen](TResult<QString> r) {
    if (!Current(gen)) return;
    if (!r.ok()) return emit ptzFailed(QStringLiteral("PTZ set preset: ") + r.error().reason);
    // The list is read again instead of being patched here, because slots follow the device's own
    // order. presetsChanged comes with that answer.
    RefreshPresets();
  });
}

}  // namespace npk::onvif
