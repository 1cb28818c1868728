// The RTSP source against a real RTSP server on loopback (rtsp_server.py):
// pictures of each codec at the size asked for, and the faults a camera has:
// silence, a missing path, credentials, a server that goes and comes back, a
// peer that never answers, a picture over the pixel limit.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <atomic>
#include <memory>

#include "RtspTestServer.h"
#include "TestSupport.h"
#include "sources/RtspSource.h"

namespace npk {
namespace {

using npktest::RtspTestServer;
using npktest::WaitFor;

// A busy machine: generous deadlines; none of them is a sleep.
constexpr int kWaitMs = 30000;

TRtspConfig Config(const std::string& url, TRtspTransport transport = TRtspTransport::Tcp) {
  TRtspConfig c;
  c.url = url;
  c.transport = transport;
  c.openTimeoutMs = 20000;
  c.readTimeoutMs = 20000;
  c.tag = 7;
  return c;
}

// A panel's view of one source: its slot, its events, and what it took.
struct Rig {
  std::atomic<int> pictureWakes{0};
  TPictureSlot slot{[this] { pictureWakes.fetch_add(1); }};
  TSourceEventQueue events;
  std::vector<TSourceEvent> seen;
  std::unique_ptr<TRtspSource> source;

  void Start(TRtspConfig config, QSize wanted = {}) {
    source = std::make_unique<TRtspSource>(std::move(config), slot, events);
    source->SetWantedSize(wanted);
    source->Start();
  }
  void Pump() {
    for (auto& e : events.TakeAll()) seen.push_back(std::move(e));
  }
  const TSourceEvent* Find(TSourceEventKind kind) {
    Pump();
    for (const auto& e : seen)
      if (e.kind == kind) return &e;
    return nullptr;
  }
  bool WaitEvent(TSourceEventKind kind, int timeoutMs = kWaitMs) {
    return WaitFor([&] { return Find(kind) != nullptr; }, timeoutMs);
  }
  // Takes pictures until `count` were taken (or the source ended or time ran out).
  std::vector<TSlotPicture> Pictures(int count, int timeoutMs = kWaitMs) {
    std::vector<TSlotPicture> taken;
    WaitFor(
        [&] {
          while (auto p = slot.Take()) taken.push_back(std::move(*p));
          return static_cast<int>(taken.size()) >= count || source->Finished();
        },
        timeoutMs);
    return taken;
  }
  std::string AllText() {
    Pump();
    std::string all = source ? source->ShownUrl() + "\n" : std::string();
    for (const auto& e : seen) all += e.codec + " " + e.text + "\n";
    return all;
  }
};

struct SourceCase {
  const char* name;
  const char* path;
  TRtspTransport transport;
  QSize wanted;  // empty: the stream's own
  const char* codec;
  QSize streamSize;
};

void PrintTo(const SourceCase& c, std::ostream* os) {
  *os << c.name;
}

class RtspSourceStreams : public ::testing::TestWithParam<SourceCase> {};

TEST_P(RtspSourceStreams, PicturesArriveAtTheWantedSizeAndChange) {
  const SourceCase& c = GetParam();
  RtspTestServer server;
  ASSERT_TRUE(server.ok()) << server.Log();
  Rig rig;
  rig.Start(Config(server.url(c.path), c.transport), c.wanted);

  ASSERT_TRUE(rig.WaitEvent(TSourceEventKind::Opened)) << rig.AllText() << server.Log();
  const TSourceEvent* opened = rig.Find(TSourceEventKind::Opened);
  EXPECT_EQ(opened->codec, c.codec);
  EXPECT_EQ(opened->size, c.streamSize);
  EXPECT_EQ(opened->tag, 7);

  const QSize expected = c.wanted.isEmpty() ? c.streamSize : c.wanted;
  auto pictures = rig.Pictures(6);
  ASSERT_GE(pictures.size(), 6u) << rig.AllText();
  for (const auto& p : pictures) {
    EXPECT_EQ(p.picture.size(), expected);
    EXPECT_EQ(p.picture.format(), QImage::Format_RGB32);
    EXPECT_EQ(p.info.sourceSize, c.streamSize);
    EXPECT_LE(p.info.received, p.info.published);
  }
  EXPECT_EQ(qAlpha(pictures.back().picture.pixel(0, 0)), 255);  // RGB32 is opaque
  EXPECT_GT(pictures.back().info.sequence, pictures.front().info.sequence);
  EXPECT_NE(pictures.front().picture, pictures.back().picture) << "the picture does not move";
  // A still part of the test pattern keeps its colour through decode and
  // conversion: not a blank or garbled picture.
  const QImage& last = pictures.back().picture;
  int distinct = 0;
  for (int x = 0; x < last.width(); x += std::max(1, last.width() / 16))
    distinct += last.pixel(x, last.height() / 2) != last.pixel(0, last.height() / 2);
  EXPECT_GT(distinct, 3) << "a flat picture";

  // The panel changes size: the next pictures follow.
  const QSize smaller(expected.width() / 2, expected.height() / 2);
  rig.source->SetWantedSize(smaller);
  ASSERT_TRUE(WaitFor(
      [&] {
        auto p = rig.slot.Take();
        return p && p->picture.size() == smaller;
      },
      kWaitMs));

  const TRtspStats stats = rig.source->Stats();
  EXPECT_GE(stats.framesDecoded, 6u);
  EXPECT_GE(stats.framesPublished, stats.framesDecoded - 1);
  EXPECT_GT(stats.bytes, 0u);
  rig.source->Stop();
  EXPECT_TRUE(rig.source->Finished());
  EXPECT_TRUE(rig.Find(TSourceEventKind::Ended));
  EXPECT_FALSE(rig.Find(TSourceEventKind::Error)) << rig.AllText();  // a stop is no error
}

INSTANTIATE_TEST_SUITE_P(
    RtspSource, RtspSourceStreams,
    ::testing::Values(
        SourceCase{"H264Sub", "/sub", TRtspTransport::Tcp, QSize(160, 90), "h264", QSize(320, 180)},
        SourceCase{"H264Main", "/main", TRtspTransport::Tcp, QSize(), "h264", QSize(1280, 720)},
        SourceCase{"H265", "/h265", TRtspTransport::Tcp, QSize(176, 144), "hevc", QSize(320, 180)},
        SourceCase{"Mjpeg", "/mjpeg", TRtspTransport::Tcp, QSize(100, 75), "mjpeg", QSize(320, 240)},
        SourceCase{"H264SubUdp", "/sub", TRtspTransport::Udp, QSize(640, 360), "h264", QSize(320, 180)}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// A server that keeps the session but sends nothing more: every frame it
// sent arrives, then no picture, and a stop ends the blocked read at once.
TEST(RtspSource, StalledServerGivesNoPicturesAndStopIsFast) {
  RtspTestServer server;
  ASSERT_TRUE(server.ok()) << server.Log();
  Rig rig;
  TRtspConfig config = Config(server.url("/sub"));
  config.readTimeoutMs = 0;  // no limit: only the stop may end it
  rig.Start(config);
  ASSERT_GE(rig.Pictures(3).size(), 3u) << rig.AllText();
  ASSERT_EQ(server.Command("stall"), "ok stall");
  const long sent = server.FramesSent("/sub");
  ASSERT_GT(sent, 0);
  // The only client of a fresh server has every frame from the first key
  // frame on, and all of them are decoded but the last: the library's H.264
  // parser ends a picture only when the next one begins.
  EXPECT_TRUE(WaitFor([&] { return rig.slot.Published() + 1 >= static_cast<uint64_t>(sent); }, kWaitMs))
      << rig.slot.Published() << " of " << sent;
  const uint64_t published = rig.slot.Published();
  EXPECT_FALSE(WaitFor([&] { return rig.slot.Published() > published; }, 1500));
  EXPECT_LE(published, static_cast<uint64_t>(sent));
  QElapsedTimer timer;
  timer.start();
  rig.source->Stop();
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_TRUE(rig.Find(TSourceEventKind::Ended));
  EXPECT_FALSE(rig.Find(TSourceEventKind::Error)) << rig.AllText();
}

// Silence in the middle of a stream ends the source after its read timeout,
// with that reason, although the session itself stays up.
TEST(RtspSource, ServerFallingSilentEndsWithNoDataReason) {
  RtspTestServer server;
  ASSERT_TRUE(server.ok()) << server.Log();
  Rig rig;
  TRtspConfig config = Config(server.url("/sub"));
  config.readTimeoutMs = 2000;
  rig.Start(config);
  ASSERT_GE(rig.Pictures(3).size(), 3u) << rig.AllText();
  ASSERT_EQ(server.Command("stall"), "ok stall");
  ASSERT_TRUE(rig.WaitEvent(TSourceEventKind::Ended)) << rig.AllText();
  const TSourceEvent* error = rig.Find(TSourceEventKind::Error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, "no data for 2 s");
  EXPECT_EQ(error->status, 0);
}

TEST(RtspSource, MissingPathIsAnErrorWithItsReasonAndNoPicture) {
  RtspTestServer server;
  ASSERT_TRUE(server.ok()) << server.Log();
  Rig rig;
  rig.Start(Config(server.url("/nothing-here")));
  ASSERT_TRUE(rig.WaitEvent(TSourceEventKind::Ended)) << rig.AllText();
  const TSourceEvent* error = rig.Find(TSourceEventKind::Error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->status, 404);
  EXPECT_NE(error->text.find("404 Not Found"), std::string::npos) << error->text;
  EXPECT_EQ(error->tag, 7);
  EXPECT_EQ(rig.slot.Published(), 0u);
  EXPECT_FALSE(rig.Find(TSourceEventKind::Opened));
}

struct AuthCase {
  const char* name;
  const char* method;
};

void PrintTo(const AuthCase& c, std::ostream* os) {
  *os << c.name;
}

class RtspSourceCredentials : public ::testing::TestWithParam<AuthCase> {};

TEST_P(RtspSourceCredentials, WrongOnesAreRefusedRightOnesGivePicturesPasswordNeverShown) {
  const std::string password = "Pw4camera";
  RtspTestServer server({"--user", "viewer", "--password", password, "--auth", GetParam().method});
  ASSERT_TRUE(server.ok()) << server.Log();
  std::string allText;

  for (const std::string& userInfo : {"viewer:wrong" + password, std::string()}) {
    SCOPED_TRACE(userInfo);
    Rig rig;
    rig.Start(Config(server.url("/sub", userInfo)));
    ASSERT_TRUE(rig.WaitEvent(TSourceEventKind::Ended)) << rig.AllText();
    const TSourceEvent* error = rig.Find(TSourceEventKind::Error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, 401);
    EXPECT_NE(error->text.find("401 Unauthorized"), std::string::npos) << error->text;
    EXPECT_EQ(rig.slot.Published(), 0u);
    allText += rig.AllText();
  }

  Rig rig;
  rig.Start(Config(server.url("/sub", "viewer:" + password)), QSize(160, 90));
  EXPECT_GE(rig.Pictures(3).size(), 3u) << rig.AllText();
  EXPECT_EQ(rig.source->ShownUrl(), "rtsp://***@127.0.0.1:" + std::to_string(server.port()) + "/sub");
  allText += rig.AllText();
  EXPECT_EQ(allText.find(password), std::string::npos) << allText;
}

INSTANTIATE_TEST_SUITE_P(RtspSource, RtspSourceCredentials,
                         ::testing::Values(AuthCase{"Basic", "basic"}, AuthCase{"Digest", "digest"}),
                         [](const ::testing::TestParamInfo<AuthCase>& info) {
                           return std::string(info.param.name);
                         });

// The server goes (sessions closed, connections refused) and comes back on
// the same port: the running source ends with a reason, a source started
// while it is away fails, and a new one after its return gets pictures.
TEST(RtspSource, ServerStoppedThenStartedAgainServesANewSource) {
  RtspTestServer server;
  ASSERT_TRUE(server.ok()) << server.Log();
  {
    Rig rig;
    rig.Start(Config(server.url("/sub")));
    ASSERT_GE(rig.Pictures(3).size(), 3u) << rig.AllText();
    ASSERT_EQ(server.Command("stop"), "ok stop");
    ASSERT_TRUE(rig.WaitEvent(TSourceEventKind::Ended)) << rig.AllText();
    const TSourceEvent* error = rig.Find(TSourceEventKind::Error);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->text.empty());
  }
  {
    Rig rig;
    rig.Start(Config(server.url("/sub")));
    ASSERT_TRUE(rig.WaitEvent(TSourceEventKind::Ended)) << rig.AllText();
    const TSourceEvent* error = rig.Find(TSourceEventKind::Error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text, "Connection refused");
  }
  ASSERT_EQ(server.Command("start"), "ok start");
  Rig rig;
  rig.Start(Config(server.url("/sub")));
  EXPECT_GE(rig.Pictures(3).size(), 3u) << rig.AllText() << server.Log();
}

// A peer that takes the connection and never answers: the open is bounded by
// its deadline, and a stop ends it at once.
TEST(RtspSource, PeerThatNeverAnswersIsBoundedByDeadlineAndStop) {
  QTcpServer silent;  // the kernel accepts; nobody ever reads or answers
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(silent.serverPort()) + "/sub";
  {
    Rig rig;
    TRtspConfig config = Config(url);
    config.openTimeoutMs = 1000;
    rig.Start(config);
    ASSERT_TRUE(rig.WaitEvent(TSourceEventKind::Ended)) << rig.AllText();
    const TSourceEvent* error = rig.Find(TSourceEventKind::Error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text, "no answer for 1 s");
  }
  Rig rig;
  TRtspConfig config = Config(url);
  config.openTimeoutMs = 0;  // no limit: only the stop may end it
  rig.Start(config);
  EXPECT_FALSE(WaitFor([&] { return rig.source->Finished(); }, 500));
  QElapsedTimer timer;
  timer.start();
  rig.source->Stop();
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_FALSE(rig.Find(TSourceEventKind::Error)) << rig.AllText();
}

// Each decoder is stopped before it allocates a picture over the limit.
TEST(RtspSource, PictureOverThePixelLimitIsRefusedWithAReason) {
  RtspTestServer server;
  ASSERT_TRUE(server.ok()) << server.Log();
  const struct {
    const char* path;
    int width, height;
  } rows[] = {{"/sub", 320, 180}, {"/h265", 320, 180}, {"/mjpeg", 320, 240}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    Rig rig;
    TRtspConfig config = Config(server.url(r.path));
    config.maxPixels = int64_t{r.width} * r.height - 1;
    rig.Start(config);
    ASSERT_TRUE(rig.WaitEvent(TSourceEventKind::Ended)) << rig.AllText();
    const TSourceEvent* error = rig.Find(TSourceEventKind::Error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text, "picture of " + std::to_string(r.width) + " x " + std::to_string(r.height) +
                               " is larger than the limit of " + std::to_string(config.maxPixels) +
                               " pixels");
    EXPECT_EQ(rig.slot.Published(), 0u);
  }
}

TEST(RtspSource, UrlThatIsNoRtspUrlEndsAtOnce) {
  Rig rig;
  rig.Start(Config("http://user:secret@127.0.0.1:1/display_pic.cgi"));
  ASSERT_TRUE(rig.WaitEvent(TSourceEventKind::Ended));
  const TSourceEvent* error = rig.Find(TSourceEventKind::Error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, "not an RTSP URL");
  EXPECT_EQ(rig.AllText().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace npk
