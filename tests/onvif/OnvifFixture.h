// A camera of the client under test, pointed at a device of the simulator,
// with everything it tells recorded.
#pragma once

#include <QNetworkAccessManager>
#include <memory>
#include <string>
#include <vector>

#include "OnvifSimulator.h"
#include "TestSupport.h"
#include "onvif/OnvifCamera.h"

namespace npktest {

// The RTSP port the simulator's stream URIs name when no server is needed.
inline constexpr int kNoRtspServerPort = 5554;

struct CameraUnderTest {
  explicit CameraUnderTest(const OnvifSimulator& sim, npk::onvif::TLogin login = {"admin", "secret"},
                           int device = 0) {
    options.device = QUrl(QString::fromStdString(sim.url(device)));
    options.login = std::move(login);
    options.calls.requestMs = 4000;
    options.eventTimes.pullSeconds = 1;
    options.eventTimes.graceMs = 2000;
    options.eventTimes.retryMs = 500;
  }

  // Makes the camera with the options as they stand and starts it.
  void Start() {
    camera = std::make_unique<npk::onvif::TOnvifCamera>(&network, options);
    using C = npk::onvif::TOnvifCamera;
    QObject::connect(camera.get(), &C::profilesResolved,
                     [this](const auto& s, const auto& m, const QUrl& snap) {
                       resolved = true;
                       sub = s;
                       main = m;
                       snapshot = snap;
                     });
    QObject::connect(camera.get(), &C::failed, [this](const QString& why) { failure = why.toStdString(); });
    QObject::connect(camera.get(), &C::motionChanged, [this](bool on) { motion.push_back(on); });
    QObject::connect(camera.get(), &C::eventsFailed, [this](const QString& why) {
      eventsFailed.push_back({resolved, why.toStdString()});
    });
    QObject::connect(camera.get(), &C::ptzFailed,
                     [this](const QString& why) { ptzFailed.push_back(why.toStdString()); });
    QObject::connect(camera.get(), &C::presetsChanged, [this] { ++presetsChanged; });
    camera->Start();
  }
  // Starts and waits until it resolved or failed.
  bool Resolve(int timeoutMs = 20000) {
    Start();
    return WaitFor([&] { return resolved || !failure.empty(); }, timeoutMs) && resolved;
  }

  npk::onvif::TOnvifCameraOptions options;
  QNetworkAccessManager network;
  std::unique_ptr<npk::onvif::TOnvifCamera> camera;
  bool resolved = false;
  std::string failure;
  npk::onvif::TOnvifStream sub, main;
  QUrl snapshot;
  std::vector<bool> motion;
  struct EventFailure {
    bool afterResolved;
    std::string reason;
  };
  std::vector<EventFailure> eventsFailed;
  std::vector<std::string> ptzFailed;
  int presetsChanged = 0;
};

inline std::string Str(const QUrl& url) {
  return url.toString().toStdString();
}

}  // namespace npktest
