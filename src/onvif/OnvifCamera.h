// An ONVIF camera as the viewer uses it: from its device-service address
// and login to its sub and main RTSP streams and snapshot URI, its PTZ
// (hold-to-move, presets) and its motion events. Everything runs on the
// window's thread and waits on nothing; each call has a deadline. A failure
// to resolve is one `failed` with the reason; events that fail leave the
// camera without events (the reason kept), and never touch its video.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

#include "onvif/OnvifDevice.h"
#include "onvif/PtzHold.h"
#include "onvif/PullPointEvents.h"
#include "onvif/StreamChoice.h"

class QNetworkAccessManager;

namespace npk::onvif {

struct TOnvifCameraOptions {
  QUrl device;  // http://host:port/onvif/device_service
  TLogin login;
  bool events = true;  // subscribe to motion when the device has an event service
  TCallTimes calls;
  TEventTimes eventTimes;
};

// What resolving found.
struct TOnvifDescription {
  TDeviceInformation information;
  TServiceAddresses services;
  bool media2 = false;                // the profiles came from the media2 service
  std::vector<TOnvifStream> streams;  // each profile with its URIs, in the device's order
  TStreamChoice choice;
  qint64 clockOffsetMs = 0;
  QString unresolved;         // why some profile has no stream URI (the first reason)
  QString informationReason;  // why there is no device information (it is not needed to play)
  const TOnvifStream* Sub() const;
  const TOnvifStream* Main() const;
  // The main stream's snapshot URI, else the sub's, else any profile's.
  QUrl Snapshot() const;
};

class TOnvifCamera final : public QObject {
  Q_OBJECT
 public:
  enum class TState { Invalid = 0, Idle, Resolving, Resolved, Failed };

  TOnvifCamera(QNetworkAccessManager* network, TOnvifCameraOptions options, QObject* parent = nullptr);
  ~TOnvifCamera() override;

  // Asks the device for everything anew (also after a failure).
  void Start();
  // Ends the events' subscription and forgets what was pending.
  void Stop();

  TState State() const { return state_; }
  const QString& Reason() const { return reason_; }
  const TOnvifDescription& Description() const { return description_; }
  TOnvifDevice& Device() { return *device_; }

  // PTZ; without a PTZ service each call is one ptzFailed.
  bool HasPtz() const { return state_ == TState::Resolved && !description_.services.ptz.isEmpty(); }
  void PtzHold(TPtzVelocity v);
  void PtzRelease();
  // Moves for ms, then stops (as a hold released after ms).
  void PtzMoveFor(TPtzVelocity v, int ms);
  const std::vector<TPtzPreset>& Presets() const { return presets_; }
  void RefreshPresets();
  // Slot n (1 ...) is the n-th preset of the device's list; setting a slot
  // past its end makes a new preset named "Preset n".
  void GotoPreset(int slot);
  void SetPreset(int slot);

  bool MotionOn() const { return events_ && events_->MotionOn(); }
  // Why the camera has no events: empty while they run or were not asked for.
  QString EventsReason() const;

 signals:
  void profilesResolved(const npk::onvif::TOnvifStream& sub, const npk::onvif::TOnvifStream& main,
                        const QUrl& snapshot);
  void failed(const QString& reason);
  void motionChanged(bool on);
  void eventsFailed(const QString& reason);
  void presetsChanged();
  void ptzFailed(const QString& reason);

 private:
  void Fail(const QString& reason);
  void AfterClock();
  void AfterServices();
  void AfterProfiles();
  void NextUri(size_t index);
  void Resolved();
  QString PtzProfile() const;
  bool Current(int generation) const { return generation == generation_; }

  TOnvifCameraOptions options_;
  TOnvifDevice* device_;
  TPtzHold* hold_;
  std::unique_ptr<TPullPointEvents> events_;
  TState state_ = TState::Idle;
  QString reason_;
  TOnvifDescription description_;
  std::vector<TPtzPreset> presets_;
  int generation_ = 0;  // answers to an earlier Start are ignored
  QTimer moveFor_;
};

}  // namespace npk::onvif
