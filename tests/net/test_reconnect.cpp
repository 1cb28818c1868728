#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/ReconnectPolicy.h"

using namespace npk;

TEST(ReconnectPolicy, BacksOffOnlyWithoutFrames) {
  ReconnectPolicy p([] { return 0.5; });  // no jitter
  std::vector<int64_t> delays;
  for (int i = 0; i < 7; ++i) {
    p.ConnectionStarted();
    delays.push_back(p.ConnectionEnded());
  }
  EXPECT_EQ(delays, (std::vector<int64_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));

  // A connection that showed a frame is followed at once, and the doubling starts over.
  p.ConnectionStarted();
  p.FrameReceived();
  EXPECT_EQ(p.ConnectionEnded(), 0);
  p.ConnectionStarted();
  EXPECT_EQ(p.ConnectionEnded(), 1000);
  EXPECT_EQ(p.NextBaseDelayMs(), 2000);
}

TEST(ReconnectPolicy, JitterStaysWithinAFifth) {
  const struct {
    double u;
    int64_t first, atCap;
  } rows[] = {{0.0, 800, 24000}, {0.5, 1000, 30000}, {0.999999, 1200, 36000}, {7.0, 1200, 36000}};
  for (const auto& r : rows) {
    ReconnectPolicy p([u = r.u] { return u; });
    EXPECT_EQ(p.ConnectionEnded(), r.first) << r.u;
    int64_t last = 0;
    for (int i = 0; i < 10; ++i) last = p.ConnectionEnded();
    EXPECT_EQ(last, r.atCap) << r.u;
  }
  // A server that never sends a frame gets few connections: at most 6 in 10 s
  // even with the shortest delays and connections that end at once.
  ReconnectPolicy p([] { return 0.0; });
  int attempts = 0;
  for (int64_t t = 0; t < 10000; t += p.ConnectionEnded()) ++attempts;
  EXPECT_LE(attempts, 6);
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
