// ONVIF against the tests' device simulator:
//  - discovery: 20 devices answering one probe, in a network of our own
//    (root): the time until all 20 are found, and that none came twice;
//  - PTZ: from the release of a hold to the Stop's arrival at the device;
//  - motion: from the event at the device to the camera's motionChanged.
// Each is run several times; the medians are the figures to hold against
// the targets (3 s, 100 ms, 1 s).
//
// usage: bench_onvif [--rounds N]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "OnvifSimulator.h"
#include "OwnNetwork.h"
#include "onvif/Discovery.h"
#include "onvif/OnvifCamera.h"

using namespace npk::onvif;
using npktest::OnvifSimulator;

namespace {

// Runs the event loop of the calling thread while it polls, so signals and network replies reach
// their handlers only during this wait. The condition is tested before the clock, so one that
// already holds succeeds without handling any event. False means the time ran out.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

struct Spread {
  double median = 0, p95 = 0, max = 0;
};

// Takes a copy because it sorts. The median is the element at size / 2, the upper of the middle
// two for an even count. With 10 samples the 95th percentile is index 9, the same as the maximum;
// with 30 it is index 28, the second largest.
Spread SpreadOf(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back()};
}

// The printed count is of samples, not rounds: a round that timed out adds none, so a count below
// the expected one shows the loss. With no samples the figures are all 0.
void Row(const char* what, const std::vector<double>& ms, const char* target) {
  const Spread s = SpreadOf(ms);
  std::printf("%-38s %5zu %10.1f %10.1f %10.1f   %s\n", what, ms.size(), s.median, s.p95, s.max, target);
}

void Discovery(int rounds) {
  npktest::OwnNetwork net;
  if (!net.ok()) {
    std::printf("discovery: skipped, no network of our own (%s)\n", net.why().c_str());
    return;
  }
  OnvifSimulator sim({"--devices", "20", "--no-ptz", "--no-events"});
  if (!sim.ok() || !sim.discovery()) {
    std::printf("discovery: the simulator did not start: %s\n", sim.Log().c_str());
    return;
  }
  std::vector<double> allFound;
  int twice = 0, missing = 0;
  for (int r = 0; r < rounds; ++r) {
    TOnvifDiscovery discovery;
    // A multiset, so that an endpoint reported again is kept and can be counted below.
    std::multiset<QString> endpoints;
    bool finished = false;
    QElapsedTimer clock;
    // Stays negative if the round never gets to 20 reports; such a round gives no time.
    double lastMs = -1;
    QObject::connect(&discovery, &TOnvifDiscovery::deviceFound, [&](const TDiscoveredDevice& d) {
      endpoints.insert(d.match.endpoint);
      if (endpoints.size() == 20) lastMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    });
    QObject::connect(&discovery, &TOnvifDiscovery::finished, [&] { finished = true; });
    // Started before the probe because the deviceFound handler reads it.
    clock.start();
    QString error;
    if (!discovery.Start({.seconds = 3, .interfaceName = QStringLiteral("lo")}, &error)) {
      std::printf("discovery: %s\n", error.toStdString().c_str());
      return;
    }
    WaitFor([&] { return finished; }, 10000);
    // Walks the distinct endpoints and adds the surplus of each: one reported three times adds 2.
    for (const QString& e : std::set<QString>(endpoints.begin(), endpoints.end()))
      twice += static_cast<int>(endpoints.count(e)) - 1;
    missing += 20 - static_cast<int>(std::set<QString>(endpoints.begin(), endpoints.end()).size());
    if (lastMs >= 0) allFound.push_back(lastMs);
  }
  Row("discovery: all 20 found (ms)", allFound, "target: within the probe's 3 s");
  std::printf("%-38s %d missing, %d found twice, over %d rounds\n", "", missing, twice, rounds);
}

// Records what the camera signals. The handlers hold this object's address, so it must stay in
// place while the camera lives. The network manager is declared first and therefore outlives the
// camera that uses it.
struct Camera {
  explicit Camera(const OnvifSimulator& sim) {
    TOnvifCameraOptions o;
    o.device = QUrl(QString::fromStdString(sim.url()));
    // Has to agree with the --user and --password given to the simulator in PtzAndMotion.
    o.login = {"admin", "secret"};
    camera = std::make_unique<TOnvifCamera>(&network, o);
    QObject::connect(camera.get(), &TOnvifCamera::profilesResolved, [this] { resolved = true; });
    QObject::connect(camera.get(), &TOnvifCamera::motionChanged, [this](bool on) {
      motion = on;
      motionAt = OnvifSimulator::Now();
    });
    // Comes after the connections, so no early signal is missed.
    camera->Start();
  }
  QNetworkAccessManager network;
  std::unique_ptr<TOnvifCamera> camera;
  bool resolved = false, motion = false;
  double motionAt = 0;
};

void PtzAndMotion(int rounds) {
  OnvifSimulator sim({"--user", "admin", "--password", "secret", "--no-discovery"});
  if (!sim.ok()) {
    std::printf("ptz: the simulator did not start: %s\n", sim.Log().c_str());
    return;
  }
  Camera cam(sim);
  if (!WaitFor([&] { return cam.resolved; }, 20000)) {
    std::printf("ptz: the camera did not resolve: %s\n", cam.camera->Reason().toStdString().c_str());
    return;
  }
  std::vector<double> toStop, toSecondStop;
  for (int r = 0; r < rounds; ++r) {
    // Requests pile up over the rounds; these counts mark where this round's begin. With 4 Stops
    // so far, its own are all[4] and all[5].
    const size_t moves = sim.Requests("ContinuousMove").size(), stops = sim.Requests("Stop").size();
    cam.camera->PtzHold({0.5, 0, 0});
    // The release is timed only after the move has arrived, so the move's own delay stays out of
    // the figure.
    WaitFor([&] { return sim.Requests("ContinuousMove").size() > moves; }, 5000);
    const double released = OnvifSimulator::Now();
    cam.camera->PtzRelease();
    // Waiting for both Stops also keeps the second from being counted in the next round.
    WaitFor([&] { return sim.Requests("Stop").size() >= stops + 2; }, 5000);
    const auto all = sim.Requests("Stop");
    if (all.size() >= stops + 2) {
      toStop.push_back((all[stops].t - released) * 1e3);
      toSecondStop.push_back((all[stops + 1].t - released) * 1e3);
    }
  }
  Row("ptz: release to Stop (ms)", toStop, "target: median <= 100 ms, always <= 300 ms");
  Row("ptz: release to the second Stop (ms)", toSecondStop, "500 ms by design");

  // The camera should be asking for events before the first one is raised.
  WaitFor([&] { return !sim.Requests("PullMessages").empty(); }, 10000);
  std::vector<double> toMotion;
  for (int r = 0; r < rounds; ++r) {
    // On, then off: each round ends in the state it began with and gives up to two samples.
    for (bool on : {true, false}) {
      const double asked = OnvifSimulator::Now();
      sim.Command(on ? "motion 0 on" : "motion 0 off");
      if (WaitFor([&] { return cam.motion == on; }, 5000)) toMotion.push_back((cam.motionAt - asked) * 1e3);
    }
  }
  Row("motion: event to motionChanged (ms)", toMotion, "target: <= 1 s to the cell's frame");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int rounds = 10;
  // Stops one short of the end so that argv[i + 1] exists; a trailing --rounds is ignored. Zero, a
  // negative number or a word becomes 1.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  std::printf("%-38s %5s %10s %10s %10s\n", "", "n", "median", "95th", "max");
  Discovery(rounds);
  PtzAndMotion(rounds * 3);
  return 0;
}
