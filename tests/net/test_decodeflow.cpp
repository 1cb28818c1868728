// The viewer with decode workers against a scripted server on loopback: a
// slow pool holds the sender back through the receive buffer (nothing lost,
// no overflow), and a restart with frames still decoding shows none of them.
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "ScriptedServer.h"
#include "TestSupport.h"
#include "pipeline/DecodePool.h"

using npk::TNPKaltoPlugin;
using npktest::Script;
using npktest::Step;

namespace {

// Frame n of a connection: its number in the caption, its brightness from
// the connection, detail enough to make it a few kilobytes.
npktest::JpegRecipe Picture(int n, uint8_t level) {
  npktest::JpegRecipe r;
  r.width = 160;
  r.height = 120;
  r.comments = {"NAME:Frame " + std::to_string(n) + "\nNUMBER:1"};
  r.pixel = [=](int x, int y, int c) {
    return static_cast<uint8_t>(level + ((x * 7 + y * 13 + c * 5 + n) % 24));
  };
  return r;
}

Script Frames(int count, uint8_t level) {
  Script s{Step::AwaitRequest(), Step::Send(npktest::StreamHead())};
  for (int n = 1; n <= count; ++n) {
    s.push_back(Step::Send(npktest::PartHead()));
    s.push_back(Step::Jpeg(Picture(n, level)));
    s.push_back(Step::Send("\r\n"));
  }
  s.push_back(Step::Stall());
  return s;
}

// Held workers start no job until the end of the scope (or an earlier Release).
struct HeldWorkers {
  HeldWorkers() { npk::TDecodePool::HoldWorkersForTest(true); }
  ~HeldWorkers() { Release(); }
  void Release() { npk::TDecodePool::HoldWorkersForTest(false); }
};

TNPKaltoPlugin& Viewer(npktest::ControlFixture& f, const std::string& url) {
  return f.Create({{{"URL", url},
                    {"width", "352"},
                    {"height", "288"},
                    {"decodethreads", "2"},
                    {"buffersize", "20000"},
                    {"stalltime", "0"},
                    {"stalltimeout", "0"}}});
}

int Brightness(TNPKaltoPlugin& c) {
  const QImage& shown = c.Image[1]->Shown();
  return shown.isNull() ? -1 : qGray(shown.pixel(shown.width() / 2, shown.height() / 2));
}

}  // namespace

TEST(DecodeFlow, ASlowPoolPausesReadingAndLosesNothing) {
  constexpr int kFrames = 40;  // about ten times the buffer
  npktest::ScriptedServer server(Frames(kFrames, 100));
  ASSERT_TRUE(server.ok());
  HeldWorkers held;
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Viewer(f, server.url("/display_pic.cgi?cam=1"));
  // One frame is with the (held) workers, the next waits for its panel, and
  // the buffer fills up behind it.
  ASSERT_TRUE(npktest::WaitFor([&] { return c.Connection.BufLen == c.Connection.RecvBufferSize; }))
      << c.Connection.BufLen;
  EXPECT_EQ(c.FramePath.FrameCount, 1);
  EXPECT_EQ(c.FramePath.TotalFrames, 0);
  EXPECT_FALSE(npktest::WaitFor([&] { return server.connections() > 1; }, 300))
      << "a buffer full of whole frames is no frame too large for it";
  held.Release();
  ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.TotalFrames == kFrames; }))
      << c.FramePath.TotalFrames;
  EXPECT_EQ(c.FramePath.FrameCount, kFrames);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_NE(c.Companel[1]->Caption().find("Frame " + std::to_string(kFrames)), std::string::npos)
      << c.Companel[1]->Caption();
}

TEST(DecodeFlow, ARestartWithFramesDecodingShowsNoneOfThem) {
  // Dark pictures on the first connection, bright ones on the next.
  npktest::ScriptedServer server([](int connection) { return Frames(3, connection == 0 ? 20 : 200); });
  ASSERT_TRUE(server.ok());
  HeldWorkers held;
  npktest::ControlFixture f;
  TNPKaltoPlugin& c = Viewer(f, server.url("/display_pic.cgi?cam=1"));
  ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.FrameCount == 1 && c.DecodesInFlight(); }));
  // A script's restart, with the frame still held by the workers: it must
  // neither wait for them nor let their picture through later.
  c.StopLivin();
  c.CheckURL();
  c.RestartURL();
  EXPECT_FALSE(c.DecodesInFlight());
  held.Release();
  ASSERT_TRUE(npktest::WaitFor(
      [&] { return server.connections() == 2 && c.FramePath.FrameCount == 3 && !c.DecodesInFlight(); }));
  EXPECT_EQ(c.FramePath.TotalFrames, 3) << "only the new connection's pictures were shown";
  EXPECT_GT(Brightness(c), 150);
}
