// From a device's address and login to its sub and main streams, against
// the simulator in each of its spellings and faults.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <set>

#include "MediaProbe.h"
#include "OnvifFixture.h"
#include "RtspTestServer.h"

using namespace npk::onvif;
using namespace npktest;

namespace {

// The login must match the default one of CameraUnderTest, and the port the stream URIs expected
// below. Nothing has to listen on that port, as these tests only compare the URIs.
std::vector<std::string> WithLogin(std::vector<std::string> args) {
  args.insert(args.end(),
              {"--user", "admin", "--password", "secret", "--rtsp-port", std::to_string(kNoRtspServerPort)});
  return args;
}

TEST(OnvifCamera, ResolvesSubMainAndSnapshotWithTheLogin) {
  OnvifSimulator sim(WithLogin({}));
  ASSERT_TRUE(sim.ok()) << sim.Log();
  CameraUnderTest cam(sim);
  ASSERT_TRUE(cam.Resolve()) << cam.failure << "\n" << sim.Log();
  // The simulator's port differs from run to run, and the snapshot is served from it, so the
  // expected address is built from the port it reports.
  const std::string port = std::to_string(sim.devices()[0].port);
  EXPECT_EQ(Str(cam.sub.rtsp), "rtsp://127.0.0.1:5554/sub");
  EXPECT_EQ(cam.sub.profile.width, 320);
  EXPECT_EQ(cam.sub.profile.height, 180);
  EXPECT_EQ(Str(cam.main.rtsp), "rtsp://127.0.0.1:5554/main");
  EXPECT_EQ(cam.main.profile.encoding, "H264");
  EXPECT_EQ(Str(cam.snapshot), "http://127.0.0.1:" + port + "/onvif/snapshot/main.jpg");
  const TOnvifDescription& d = cam.camera->Description();
  // The description lists three streams, though only two of them are handed out as sub and main.
  EXPECT_EQ(d.streams.size(), 3u);
  EXPECT_EQ(d.information.manufacturer, "NPK Sim");
  EXPECT_EQ(d.information.model, "SimCam 1");
  EXPECT_TRUE(cam.camera->HasPtz());

  // The clock first, anonymously; then every call with a login the device took.
  const auto requests = sim.Requests();
  // Guards requests[0] below and makes sure there are enough calls for the login check to mean
  // something.
  ASSERT_GT(requests.size(), 5u);
  EXPECT_EQ(requests[0].op, "GetSystemDateAndTime");
  EXPECT_EQ(requests[0].fields.at("auth"), "none");
  // A set, because an operation may be asked for more than once, such as a stream URI for each
  // profile, and only its presence matters.
  std::set<std::string> asked;
  for (const auto& r : requests) {
    asked.insert(r.op);
    // These three are not held to the login check: ONVIF lets a device answer them before anyone
    // has logged in.
    if (r.op != "GetSystemDateAndTime" && r.op != "GetServices" && r.op != "GetCapabilities") {
      EXPECT_EQ(r.fields.at("auth"), "ok") << r.op;
    }
  }
  for (const char* op :
       {"GetServices", "GetDeviceInformation", "GetProfiles", "GetStreamUri", "GetSnapshotUri"})
    EXPECT_TRUE(asked.count(op)) << op;
}

// An address of none of this machine's networks (documentation and
// carrier ranges first: a test machine may well sit on one of them).
std::string AnotherNetworksAddress() {
  // Read from the machine at run time, so that the chosen address cannot be one that the camera
  // would rightly take as local.
  const auto ours = LocalNetworks();
  for (const char* candidate : {"203.0.113.7", "198.51.100.7", "100.64.200.7", "10.254.253.7"}) {
    bool mine = false;
    for (const TLocalNetwork& n : ours)
      mine = mine || QHostAddress(candidate).isInSubnet(n.address, n.prefixLength);
    if (!mine) return candidate;
  }
  return "0.0.0.0";
}

// Each device variant resolves to the same streams.
TEST(OnvifCamera, DevicesOfEveryKindResolveToTheirStreams) {
  struct Row {
    const char* what;
    std::vector<std::string> args;
    // May be left empty with {}, and the row then gets only the checks that all rows share.
    std::function<void(const CameraUnderTest&, const OnvifSimulator&)> check;
  };
  const Row rows[] = {
      {"a clock six hours off",
       {"--clock-offset", "21600"},
       [](const CameraUnderTest& c, const OnvifSimulator&) {
         // 21600 seconds are 21600e3 ms; the 5 seconds either way leave room for the time the
         // calls take.
         EXPECT_NEAR(static_cast<double>(c.camera->Description().clockOffsetMs), 21600e3, 5e3);
       }},
      {"other namespace prefixes and decoys", {"--prefixes", "alt"}, {}},
      {"0.0.0.0 in its addresses", {"--xaddr-host", "0.0.0.0"}, {}},
      {"another network's address", {"--xaddr-host", AnotherNetworksAddress()}, {}},
      {"media2 only",
       {"--media2"},
       [](const CameraUnderTest& c, const OnvifSimulator&) { EXPECT_TRUE(c.camera->Description().media2); }},
      {"no GetServices",
       {"--no-getservices"},
       [](const CameraUnderTest&, const OnvifSimulator& sim) {
         // Without GetServices the addresses must come from GetCapabilities, and one call has to
         // be enough.
         EXPECT_EQ(sim.Requests("GetCapabilities").size(), 1u);
       }},
      {"no PTZ",
       {"--no-ptz"},
       [](const CameraUnderTest& c, const OnvifSimulator&) { EXPECT_FALSE(c.camera->HasPtz()); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row has a simulator of its own. It is declared before the camera, so the camera is
    // destroyed first, while its device still runs.
    OnvifSimulator sim(WithLogin(row.args));
    ASSERT_TRUE(sim.ok()) << sim.Log();
    CameraUnderTest cam(sim);
    ASSERT_TRUE(cam.Resolve()) << cam.failure << "\n" << sim.Log();
    EXPECT_EQ(Str(cam.sub.rtsp), "rtsp://127.0.0.1:5554/sub");
    EXPECT_EQ(Str(cam.main.rtsp), "rtsp://127.0.0.1:5554/main");
    // Holds also for the rows where --xaddr-host makes the device name another host: the camera
    // has to go on using the one it reached the device at.
    EXPECT_EQ(cam.snapshot.host(), "127.0.0.1");
    // Calling an empty std::function throws, hence the test first.
    if (row.check) row.check(cam, sim);
  }
}

TEST(OnvifCamera, FailuresAreOneReason) {
  struct Row {
    const char* what;
    std::vector<std::string> args;
    TLogin login;
    std::string reasonHas;
  };
  // The two 50 MB rows stop at different points: an announced length of 50 * 1024 * 1024 =
  // 52428800 is refused by its number, while an unannounced one is noticed only once more than
  // 1048576 bytes have come.
  const Row rows[] = {
      {"a wrong password", {}, {"admin", "wrong"}, "the device refused the login (NotAuthorized"},
      {"no login for a device that needs one", {}, {}, "the device refused the login"},
      {"profiles that never come",
       {"--hang", "GetProfiles"},
       {"admin", "secret"},
       "no answer from 127.0.0.1:"},
      {"an answer of 50 MB",
       {"--huge", "GetProfiles"},
       {"admin", "secret"},
       "announced an answer of 52428800 bytes"},
      {"50 MB unannounced",
       {"--huge-unannounced", "GetProfiles"},
       {"admin", "secret"},
       "is larger than 1048576 bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    OnvifSimulator sim(WithLogin(row.args));
    ASSERT_TRUE(sim.ok()) << sim.Log();
    CameraUnderTest cam(sim, row.login);
    // Shorter than the fixture's 4000 ms so that the hanging row ends sooner. It must be set
    // before Resolve, which makes the camera from the options.
    cam.options.calls.requestMs = 1500;
    // Resolve is also false when the wait itself runs out. The next check tells the two apart,
    // because failure is then still empty.
    EXPECT_FALSE(cam.Resolve());
    EXPECT_NE(cam.failure.find(row.reasonHas), std::string::npos) << cam.failure;
    EXPECT_EQ(cam.camera->State(), TOnvifCamera::TState::Failed);
  }
  // A device that is not there.
  QTcpServer closed;
  // Listening without a port number makes the system choose a free one. Closing the server again
  // leaves a port where a connection is refused at once.
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const int port = closed.serverPort();
  closed.close();
  // Needed only because CameraUnderTest takes a simulator; its address is replaced two lines
  // below.
  OnvifSimulator unused({"--no-discovery"});
  CameraUnderTest cam(unused);
  cam.options.device = QUrl(QStringLiteral("http://127.0.0.1:%1/onvif/device_service").arg(port));
  EXPECT_FALSE(cam.Resolve());
  EXPECT_EQ(cam.failure, "connection refused by 127.0.0.1:" + std::to_string(port));
}

// The device takes the digest only with its own clock's creation time.
TEST(OnvifCamera, TheClockOffsetIsWhatMakesTheLoginWork) {
  OnvifSimulator sim(WithLogin({"--clock-offset", "21600"}));
  ASSERT_TRUE(sim.ok()) << sim.Log();
  QNetworkAccessManager network;
  // The device is used directly, without a camera, because a camera would read the clock first and
  // the refusal could not be seen.
  TOnvifDevice device(&network, QUrl(QString::fromStdString(sim.url())), {"admin", "secret"});
  // Empty until the callback has run, so that waiting for an answer and judging it stay two steps.
  std::optional<TResult<TDeviceInformation>> before, after;
  device.DeviceInformation([&](auto r) { before = r; });
  ASSERT_TRUE(WaitFor([&] { return before.has_value(); }));
  ASSERT_FALSE(before->ok());
  EXPECT_EQ(before->error().kind, TFailure::LoginRefused);
  // The simulator's log shows that the creation time was refused, not the password. The number is
  // left open at the end so that 21600 and a few seconds more both match.
  EXPECT_NE(sim.Log().find("why=Created_216"), std::string::npos) << sim.Log();

  bool clockRead = false;
  // If reading fails, clockRead stays false and the wait below runs out.
  device.ReadClock([&](auto r) { clockRead = r.ok(); });
  ASSERT_TRUE(WaitFor([&] { return clockRead; }));
  // The same device object and login as before; the clock reading in between is the only change.
  device.DeviceInformation([&](auto r) { after = r; });
  ASSERT_TRUE(WaitFor([&] { return after.has_value(); }));
  ASSERT_TRUE(after->ok()) << after->error().reason.toStdString();
  EXPECT_EQ(after->value().manufacturer, "NPK Sim");
}

// The stream URI the camera resolved to plays: ffprobe reads it from the tests' RTSP server.
TEST(OnvifCamera, TheResolvedSubStreamPlays) {
  if (RunProgram({"ffprobe", "-version"}).exitCode != 0) GTEST_SKIP() << "ffprobe is not installed";
  RtspTestServer rtsp;
  ASSERT_TRUE(rtsp.ok()) << rtsp.Log();
  // WithLogin is not used, since it would add the port where no server listens. The RTSP server
  // has to be up first, as its port goes into the simulator's arguments.
  OnvifSimulator sim({"--user", "admin", "--password", "secret", "--rtsp-port", std::to_string(rtsp.port())});
  ASSERT_TRUE(sim.ok()) << sim.Log();
  CameraUnderTest cam(sim);
  ASSERT_TRUE(cam.Resolve()) << cam.failure;
  for (const TOnvifStream* s : {&cam.sub, &cam.main}) {
    // The timeout is in microseconds, 15 seconds here. The output options leave one bare line per
    // stream, such as h264,320,180.
    const TProgramResult probe = RunProgram(
        {"ffprobe", "-v", "error", "-rw_timeout", "15000000", "-rtsp_transport", "tcp", "-select_streams",
         "v:0", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", Str(s->rtsp)});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    // The size is compared with what the device said of the profile, so a URI paired with the
    // wrong profile would fail here.
    EXPECT_EQ(probe.out,
              "h264," + std::to_string(s->profile.width) + "," + std::to_string(s->profile.height) + "\n")
        << probe.err;
  }
}

}  // namespace
