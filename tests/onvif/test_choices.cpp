// The pure choices: which address to use for what a device names, and which
// profiles are the sub and main streams.
#include <gtest/gtest.h>

#include "onvif/DeviceAddress.h"
#include "onvif/StreamChoice.h"

using namespace npk::onvif;

namespace {

// Each network is an address and its prefix length: with 24, every 192.168.1.x host counts as
// ours, and with 8, every 127.x.x.x.
const std::vector<TLocalNetwork> kOurs = {{QHostAddress("127.0.0.1"), 8}, {QHostAddress("192.168.1.7"), 24}};

TEST(OnvifAddresses, AnUnreachableHostTakesTheOneThatAnswered) {
  struct Row {
    const char* named;
    const char* answered;
    const char* want;
  };
  // Each row gives the address a device named, the host that answered and the address to use. Only
  // the host may change: port, path and query are carried over, as in ":554/main?x=1".
  const Row rows[] = {
      {"http://0.0.0.0:8080/onvif/device_service", "192.168.1.20",
       "http://192.168.1.20:8080/onvif/device_service"},
      {"rtsp://0.0.0.0/sub", "camera.lan", "rtsp://camera.lan/sub"},
      {"rtsp://[::]:554/sub", "192.168.1.20", "rtsp://192.168.1.20:554/sub"},
      // A device on our network that names another network's address.
      {"rtsp://10.9.9.9:554/main?x=1", "192.168.1.20", "rtsp://192.168.1.20:554/main?x=1"},
      {"http://192.0.2.7:81/onvif/media", "127.0.0.1", "http://127.0.0.1:81/onvif/media"},
      // Its own loopback, reached over the network.
      {"rtsp://127.0.0.1/sub", "192.168.1.20", "rtsp://192.168.1.20/sub"},
      // Kept: the same host, another host on our network, loopback over loopback, a name.
      {"rtsp://192.168.1.20/sub", "192.168.1.20", "rtsp://192.168.1.20/sub"},
      {"rtsp://192.168.1.30/sub", "192.168.1.20", "rtsp://192.168.1.30/sub"},
      {"rtsp://127.0.0.1:8554/sub", "127.0.0.1", "rtsp://127.0.0.1:8554/sub"},
      {"rtsp://nvr.example/sub", "192.168.1.20", "rtsp://nvr.example/sub"},
      // A routed device (not on our networks) may name any address.
      {"rtsp://10.9.9.9/sub", "172.16.0.4", "rtsp://10.9.9.9/sub"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.named);
    EXPECT_EQ(ReachableUrl(QUrl(r.named), r.answered, kOurs).toString(), r.want);
  }
}

TEST(OnvifAddresses, TheDeviceAddressOfAProbeMatch) {
  const QHostAddress from("192.168.1.20");
  const QUrl mine("http://192.168.1.20/onvif/device_service"), other("http://10.9.9.9/onvif/device_service"),
      v6("http://[fe80::1]/onvif/device_service"), neighbour("http://192.168.1.21/onvif/device_service");
  // The address equal to the sender wins although it is last in the list, so the order of the list
  // does not decide here.
  EXPECT_EQ(*ChooseDeviceAddress({v6, other, mine}, from, kOurs), mine);
  EXPECT_EQ(*ChooseDeviceAddress({other, neighbour}, from, kOurs), neighbour);
  EXPECT_EQ(*ChooseDeviceAddress({other}, from, kOurs), mine);
  EXPECT_EQ(*ChooseDeviceAddress({QUrl("http://0.0.0.0:8080/onvif/device_service")}, from, kOurs),
            QUrl("http://192.168.1.20:8080/onvif/device_service"));
  EXPECT_FALSE(ChooseDeviceAddress({}, from, kOurs));
}

TEST(OnvifStreams, SubAndMainByResolution) {
  // Only encoding, size and the presence of a stream address vary between rows. Passing false for
  // uri leaves an empty QUrl, which stands for a profile without a stream.
  auto stream = [](const char* encoding, int w, int h, bool uri = true) {
    return TOnvifStream{{"t", "n", encoding, w, h, false}, uri ? QUrl("rtsp://h/x") : QUrl(), {}};
  };
  struct Row {
    const char* what;
    std::vector<TOnvifStream> streams;
    // Indexes into streams; -1 means that none was chosen.
    int sub, main;
  };
  // In the first row the pixel counts are 307200, 2073600 and 57600, so sub is index 2 and main
  // index 1. In the rows with MPEG4, G711 or a missing address, the unusable stream would win on
  // size alone: 176x144 is smaller than 1280x720, and 3840x2160 larger than 640x360.
  const Row rows[] = {
      {"by pixels, not order",
       {stream("JPEG", 640, 480), stream("H264", 1920, 1080), stream("H264", 320, 180)},
       2,
       1},
      {"one profile is both", {stream("H265", 2560, 1440)}, 0, 0},
      {"equal sizes: the first", {stream("H264", 640, 360), stream("H264", 640, 360)}, 0, 0},
      {"what does not play is not chosen",
       {stream("MPEG4", 176, 144), stream("H264", 1280, 720), stream("G711", 1, 1)},
       1,
       1},
      {"nor a profile without a stream URI",
       {stream("H264", 3840, 2160, false), stream("H264", 640, 360)},
       1,
       1},
      {"nothing plays", {stream("MPEG4", 640, 480)}, -1, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const TStreamChoice c = ChooseStreams(r.streams);
    EXPECT_EQ(c.sub, r.sub);
    EXPECT_EQ(c.main, r.main);
  }
}

}  // namespace
