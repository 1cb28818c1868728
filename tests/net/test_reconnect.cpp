#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/ReconnectPolicy.h"

using namespace npk;

namespace {

// One connection as the policy sees it: frames spread evenly over its life.
struct Connection {
  int frames;
  int64_t lastedMs;
  const char* reason;
};

struct Outcome {
  std::vector<int64_t> delays;
  std::vector<bool> holds;  // HoldsReason after each end
  int cleanAt = -1;         // the connection whose frame made it run clean (the last such)
};

Outcome Play(ReconnectPolicy& p, const std::vector<Connection>& connections) {
  Outcome out;
  int64_t now = 1000000;
  for (size_t i = 0; i < connections.size(); ++i) {
    const Connection& c = connections[i];
    p.ConnectionStarted(now);
    for (int f = 1; f <= c.frames; ++f)
      if (p.FrameReceived(now + c.lastedMs * f / c.frames)) out.cleanAt = static_cast<int>(i);
    now += c.lastedMs;
    out.delays.push_back(p.ConnectionEnded(c.reason, now));
    out.holds.push_back(p.HoldsReason());
    now += out.delays.back();
  }
  return out;
}

std::vector<Connection> Times(int n, Connection c) {
  return std::vector<Connection>(static_cast<size_t>(n), c);
}

}  // namespace

TEST(ReconnectPolicy, BacksOffWithoutFramesAndHoldsBackRepeatedShortConnections) {
  const Connection noFrame{0, 5, "HTTP 404 Not Found"}, onePicture{1, 2, "server closed"},
      fourThenTooLarge{4, 400, "frame larger than the receive buffer (200000 bytes)"},
      stalled{1, 1020, "no data for 1 s"}, healthy{100, 4000, "server closed"};
  const struct {
    const char* what;
    std::vector<Connection> connections;
    std::vector<int64_t> delays;
    std::vector<bool> holds;
  } rows[] = {
      {"no frame: 1 s doubling to 30 s",
       Times(7, noFrame),
       {1000, 2000, 4000, 8000, 16000, 30000, 30000},
       {false, false, false, false, false, false, false}},
      {"a picture, then the close: at once a few times, then about one a second",
       Times(6, onePicture),
       {0, 0, 0, 998, 998, 998},
       {false, false, false, true, true, true}},
      {"four pictures, then one too large: the next starts a second after",
       Times(5, fourThenTooLarge),
       {0, 0, 0, 600, 600},
       {false, false, false, true, true}},
      {"each ends another way: no repeats",
       {onePicture, fourThenTooLarge, onePicture, fourThenTooLarge, onePicture},
       {0, 0, 0, 0, 0},
       {false, false, false, false, false}},
      {"short but a second long: no wait, the reason held",
       Times(5, stalled),
       {0, 0, 0, 0, 0},
       {false, false, false, true, true}},
      {"few frames over a long time count as short",
       Times(4, {4, 10000, "server closed"}),
       {0, 0, 0, 0},
       {false, false, false, true}},
      {"a healthy stream that drops, again and again: at once",
       Times(5, healthy),
       {0, 0, 0, 0, 0},
       {false, false, false, false, false}},
      {"a clean connection ends the run",
       {onePicture, onePicture, onePicture, onePicture, healthy, onePicture, onePicture},
       {0, 0, 0, 998, 0, 0, 0},
       {false, false, false, true, false, false, false}},
      {"a frame resets the doubling",
       {noFrame, noFrame, noFrame, onePicture, noFrame},
       {1000, 2000, 4000, 0, 1000},
       {false, false, false, false, false}},
  };
  for (const auto& r : rows) {
    ReconnectPolicy p([] { return 0.5; });  // no jitter
    const Outcome out = Play(p, r.connections);
    EXPECT_EQ(out.delays, r.delays) << r.what;
    EXPECT_EQ(out.holds, r.holds) << r.what;
  }
}

TEST(ReconnectPolicy, ARunIsReleasedByTheFrameThatMakesAConnectionClean) {
  ReconnectPolicy p([] { return 0.5; });
  Play(p, Times(4, {1, 2, "server closed"}));
  ASSERT_TRUE(p.HoldsReason());
  p.ConnectionStarted(0);
  for (int64_t f = 1; f < ReconnectPolicy::kCleanFrames; ++f) EXPECT_FALSE(p.FrameReceived(f * 1000));
  EXPECT_TRUE(p.HoldsReason()) << "enough time but too few frames";
  EXPECT_TRUE(p.FrameReceived(ReconnectPolicy::kCleanFrames * 1000));
  EXPECT_FALSE(p.HoldsReason());
  EXPECT_FALSE(p.FrameReceived(ReconnectPolicy::kCleanFrames * 1000 + 1)) << "once per connection";
}

TEST(ReconnectPolicy, JitterStaysWithinAFifth) {
  const struct {
    double u;
    int64_t first, atCap, repeat;
  } rows[] = {{0.0, 800, 24000, 800},
              {0.5, 1000, 30000, 1000},
              {0.999999, 1200, 36000, 1200},
              {7.0, 1200, 36000, 1200}};
  for (const auto& r : rows) {
    ReconnectPolicy p([u = r.u] { return u; });
    EXPECT_EQ(Play(p, {{0, 0, "x"}}).delays[0], r.first) << r.u;
    EXPECT_EQ(Play(p, Times(10, {0, 0, "x"})).delays.back(), r.atCap) << r.u;
    EXPECT_EQ(Play(p, Times(4, {1, 0, "y"})).delays.back(), r.repeat) << r.u;
  }
  // A server that never sends a frame gets few connections: at most 6 in 10 s
  // even with the shortest delays and connections that end at once; one that
  // sends a picture each time, at most about one a second after the first few.
  for (int frames : {0, 1}) {
    ReconnectPolicy p([] { return 0.0; });
    int attempts = 0;
    for (int64_t t = 0; t < 10000; ++attempts) {
      p.ConnectionStarted(t);
      if (frames) p.FrameReceived(t);
      t += p.ConnectionEnded("server closed", t);
    }
    EXPECT_LE(attempts, frames ? 3 + 13 : 6) << frames;
  }
}

TEST(ReconnectText, TheReasonFirstAndTheRetryAfter) {
  const struct {
    int64_t delayMs;
    const char* reason;
    const char* text;
  } rows[] = {
      {8000, "HTTP 404 Not Found from 127.0.0.1:8090",
       "HTTP 404 Not Found from 127.0.0.1:8090 \u2014 retrying in 8 s"},
      {800, "server closed", "Server closed \u2014 retrying in 1 s"},
      {1499, "", "Retrying in 1 s"},
      {1500, "", "Retrying in 2 s"},
      {0, "", "Retrying in 1 s"},
      {35999, "connection refused by h:1", "Connection refused by h:1 \u2014 retrying in 36 s"},
  };
  for (const auto& r : rows) EXPECT_EQ(ReconnectText(r.delayMs, r.reason), r.text);
  EXPECT_EQ(ReasonMessage("user ID and password refused by h:1 (HTTP 401 Unauthorized)"),
            "User ID and password refused by h:1 (HTTP 401 Unauthorized)");
  EXPECT_EQ(ReasonMessage(""), "");
}

TEST(EndReason, MostTellingFirst) {
  const auto end = [](auto edit) {
    ConnectionEnd e;
    e.bufferBytes = 200000;
    edit(e);
    return e;
  };
  const struct {
    ConnectionEnd end;
    const char* reason;
  } rows[] = {
      {end([](ConnectionEnd&) {}), "server closed"},
      {end([](ConnectionEnd& e) { e.sawJpegStart = true; }), "no colour JPEG frames in the stream"},
      {end([](ConnectionEnd& e) { e.bufferOverflow = true; }),
       "frame larger than the receive buffer (200000 bytes)"},
      {end([](ConnectionEnd& e) { e.noDataSeconds = 15; }), "no data for 15 s"},
      {end([](ConnectionEnd& e) {
         e.headDeadlineSeconds = 15;
         e.sawJpegStart = true;
       }),
       "no complete HTTP header within 15 s"},
      {end([](ConnectionEnd& e) {
         e.frameDeadlineSeconds = 2;
         e.sawJpegStart = true;
       }),
       "no complete frame within 2 s"},
      {end([](ConnectionEnd& e) {
         e.answerText = "HTTP 404 Not Found";
         e.sawJpegStart = true;
       }),
       "HTTP 404 Not Found"},
      {end([](ConnectionEnd& e) {
         e.connectFailed = true;
         e.answerText = "x";
       }),
       "cannot connect"},
      {end([](ConnectionEnd& e) {
         e.connectFailed = true;
         e.connectReason = HostNotFoundReason("camera.invalid");
       }),
       "host name camera.invalid not found"},
  };
  for (const auto& r : rows) EXPECT_EQ(EndReason(r.end), r.reason);
}

TEST(Watchdog, DueAndRemaining) {
  const struct {
    int64_t since, now;
    int limitS;
    bool due;
    int64_t remaining;
  } rows[] = {
      {1000, 5999, 5, false, 1},   {1000, 6000, 5, true, 0},       {1000, 90000, 5, true, 0},
      {1000, 90000, 0, false, -1}, {1000, 1000, 15, false, 15000},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(WatchdogDue(r.since, r.now, r.limitS), r.due) << r.now;
    EXPECT_EQ(WatchdogRemainingMs(r.since, r.now, r.limitS), r.remaining) << r.now;
  }
  EXPECT_EQ(NoPictureSinceText(9, 5, 3), "No picture since 09:05:03");
  EXPECT_EQ(NoPictureSinceText(23, 59, 59), "No picture since 23:59:59");
  EXPECT_EQ(NoPictureYetText(7, 0, 9), "No picture yet (trying since 07:00:09)");
}
