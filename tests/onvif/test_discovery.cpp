// WS-Discovery in a network of the test's own: the probe by multicast over
// its loopback, the simulator's devices answering, each found once.
#include <gtest/gtest.h>

#include <set>

#include "OnvifSimulator.h"
#include "OwnNetwork.h"
#include "TestSupport.h"
#include "onvif/Discovery.h"

using namespace npk::onvif;
using namespace npktest;

namespace {

// Wraps the signals of a discovery in a call that blocks until it has finished, so the tests can
// look at a plain list of devices.
class OnvifDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!net.ok()) GTEST_SKIP() << "no network of the test's own: " << net.why();
  }
  // Probes for `seconds` and waits for the end.
  std::vector<TDiscoveredDevice> Discover(int seconds, const QString& interfaceName = QStringLiteral("lo")) {
    std::vector<TDiscoveredDevice> found;
    bool finished = false;
    TOnvifDiscovery discovery;
    // Connected before Start, so no device can be missed. The handlers write to locals by
    // reference; discovery is declared after those locals and is therefore destroyed before them.
    QObject::connect(&discovery, &TOnvifDiscovery::deviceFound,
                     [&](const TDiscoveredDevice& d) { found.push_back(d); });
    QObject::connect(&discovery, &TOnvifDiscovery::finished, [&] { finished = true; });
    QString error;
    // ASSERT cannot be used in a function that returns a value, so a failed start is recorded and
    // the wait below still runs.
    EXPECT_TRUE(discovery.Start({.seconds = seconds, .interfaceName = interfaceName}, &error))
        << error.toStdString();
    // The limit is the probing time plus ten seconds of slack, so 12000 ms for a probe of 2
    // seconds.
    EXPECT_TRUE(WaitFor([&] { return finished; }, seconds * 1000 + 10000));
    return found;
  }

  OwnNetwork net;
};

TEST_F(OnvifDiscovery, ADeviceIsFoundWithWhatItSaysOfItself) {
  OnvifSimulator sim({"--name", "Gate Camera"});
  ASSERT_TRUE(sim.ok() && sim.discovery()) << sim.Log();
  const auto found = Discover(2);
  ASSERT_EQ(found.size(), 1u) << sim.Log();
  const TDiscoveredDevice& d = found[0];
  EXPECT_EQ(d.match.endpoint.toStdString(), sim.devices()[0].endpoint);
  EXPECT_EQ(d.match.name, "Gate Camera");
  EXPECT_EQ(d.match.hardware, "SimCam");
  EXPECT_EQ(d.match.location, "Test Bench");
  EXPECT_TRUE(d.match.IsVideoDevice());
  EXPECT_EQ(d.device.toString().toStdString(), sim.url());
  // The simulator answers over loopback, so the sender's address is the local host.
  EXPECT_EQ(d.answeredFrom, QHostAddress(QHostAddress::LocalHost));
  EXPECT_EQ(d.interfaceName, "lo");
  // The probe asked for video transmitters, and went out again for a lost datagram.
  const auto probes = sim.Requests("Probe");
  ASSERT_GE(probes.size(), 2u) << sim.Log();
  EXPECT_NE(probes[0].fields.at("types").find("NetworkVideoTransmitter"), std::string::npos);
}

TEST_F(OnvifDiscovery, OnEveryInterfaceADeviceThatAnswersTwiceAndNamesNoAddressIsFoundOnce) {
  OnvifSimulator sim({"--duplicate-answers", "--xaddr-host", "0.0.0.0"});
  ASSERT_TRUE(sim.ok() && sim.discovery()) << sim.Log();
  const auto found = Discover(2, {});  // every interface: this network has only its loopback
  ASSERT_EQ(found.size(), 1u) << sim.Log();
  EXPECT_EQ(found[0].device.toString().toStdString(), sim.url());
}

TEST_F(OnvifDiscovery, TwentyDevicesAnsweringOneProbeAreAllFoundOnce) {
  OnvifSimulator sim({"--devices", "20"});
  ASSERT_TRUE(sim.ok() && sim.discovery()) << sim.Log();
  const auto found = Discover(8);
  // Twenty results with twenty different endpoints rule out both a missed device and one reported
  // twice. The addresses are collected too, to match each simulated device with a result.
  std::set<std::string> endpoints, urls;
  for (const auto& d : found) {
    endpoints.insert(d.match.endpoint.toStdString());
    urls.insert(d.device.toString().toStdString());
  }
  EXPECT_EQ(found.size(), 20u);
  EXPECT_EQ(endpoints.size(), 20u);
  for (const auto& dev : sim.devices()) EXPECT_TRUE(urls.count(dev.url)) << dev.url;
}

TEST_F(OnvifDiscovery, AnInterfaceThatIsNotThereIsTheReason) {
  TOnvifDiscovery discovery;
  QString error;
  // The failure is known when Start returns, so the reason can be read without waiting for a
  // signal.
  EXPECT_FALSE(discovery.Start({.seconds = 1, .interfaceName = "eth9"}, &error));
  EXPECT_EQ(error, "no interface named eth9");
}

}  // namespace
