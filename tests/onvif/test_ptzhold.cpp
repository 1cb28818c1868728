// Hold-to-move without a device: what is sent, in which order, and when.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "onvif/PtzHold.h"

using namespace npk::onvif;
using npktest::WaitFor;

namespace {

struct Sent {
  std::string what;  // "move PAN TILT ZOOM" or "stop"
  qint64 atMs;
};

class PtzHoldTest : public ::testing::Test {
 protected:
  PtzHoldTest()
      : hold(
            [this](TPtzVelocity v, std::function<void()> answered) {
              sent.push_back({"move " + std::to_string(v.pan) + " " + std::to_string(v.tilt) + " " +
                                  std::to_string(v.zoom),
                              clock.elapsed()});
              answers.push_back(std::move(answered));
            },
            [this] {
              sent.push_back({"stop", clock.elapsed()});
            }) {
    clock.start();
  }
  std::vector<std::string> What() const {
    std::vector<std::string> out;
    for (const Sent& s : sent) out.push_back(s.what);
    return out;
  }
  void AnswerAll() {
    auto pending = std::move(answers);
    answers.clear();
    for (auto& a : pending) a();
  }

  QElapsedTimer clock;
  std::vector<Sent> sent;
  std::vector<std::function<void()>> answers;
  TPtzHold hold;
};

const std::string kLeft = "move -0.500000 0.000000 0.000000";
const std::string kUpLeft = "move -0.500000 0.500000 0.000000";
const std::string kZoom = "move 0.000000 0.000000 1.000000";

TEST_F(PtzHoldTest, AStopAtOnceAndAgainHalfASecondLater) {
  hold.Hold({-0.5, 0, 0});
  AnswerAll();
  const qint64 released = clock.elapsed();
  hold.Release();
  ASSERT_EQ(What(), (std::vector<std::string>{kLeft, "stop"}));
  EXPECT_LT(sent[1].atMs - released, 50);  // never waits for anything
  ASSERT_TRUE(WaitFor([&] { return sent.size() == 3; }, 5000));
  EXPECT_EQ(sent[2].what, "stop");
  EXPECT_GE(sent[2].atMs - released, TPtzHold::kSecondStopMs - 5);
  // Nothing more after that.
  hold.Release();
  EXPECT_FALSE(WaitFor([&] { return sent.size() > 3; }, 800));
}

TEST_F(PtzHoldTest, ANewHoldWithinTheHalfSecondIsNotStopped) {
  hold.Hold({-0.5, 0, 0});
  hold.Release();
  hold.Hold({0, 0, 1});  // the first move's answer never came: the new one goes at once
  EXPECT_EQ(What(), (std::vector<std::string>{kLeft, "stop", kZoom}));
  EXPECT_FALSE(WaitFor([&] { return sent.size() > 3; }, 800));
  hold.Hold({0, 0, 0});  // a zero velocity releases
  EXPECT_EQ(What().back(), "stop");
  EXPECT_TRUE(WaitFor([&] { return sent.size() == 5; }, 5000));
}

TEST_F(PtzHoldTest, ChangesWhileAMoveIsInFlightSendOnlyTheLatest) {
  hold.Hold({-0.5, 0, 0});
  hold.Hold({-0.5, 0.25, 0});
  hold.Hold({-0.5, 0.5, 0});
  hold.Hold({-0.5, 0.5, 0});
  EXPECT_EQ(What(), (std::vector<std::string>{kLeft}));
  AnswerAll();
  EXPECT_EQ(What(), (std::vector<std::string>{kLeft, kUpLeft}));
  AnswerAll();
  hold.Hold({-0.5, 0.5, 0});  // no change: nothing sent
  EXPECT_EQ(sent.size(), 2u);
  // A release drops what waited; the late answer sends nothing.
  hold.Hold({0, 0, 1});
  hold.Hold({-0.5, 0, 0});
  hold.Release();
  AnswerAll();
  EXPECT_EQ(What(), (std::vector<std::string>{kLeft, kUpLeft, kZoom, "stop"}));
}

}  // namespace
