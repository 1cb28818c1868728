// Motion events through a pull point against the simulator: on and off for
// both motion topics, the renewal before the subscription ends, and a
// subscription that hangs or fails, which leaves the camera's streams alone.
#include <gtest/gtest.h>

#include "OnvifFixture.h"

using namespace npk::onvif;
using namespace npktest;

namespace {

std::vector<std::string> Args(std::vector<std::string> extra) {
  extra.insert(extra.end(), {"--user", "admin", "--password", "secret", "--no-discovery", "--rtsp-port",
                             std::to_string(kNoRtspServerPort)});
  return extra;
}

TEST(OnvifEvents, MotionOnAndOffOfBothTopics) {
  OnvifSimulator sim(Args({"--prefixes", "alt"}));
  ASSERT_TRUE(sim.ok()) << sim.Log();
  CameraUnderTest cam(sim);
  ASSERT_TRUE(cam.Resolve()) << cam.failure;
  ASSERT_TRUE(WaitFor([&] { return sim.Requests("PullMessages").size() >= 2; })) << sim.Log();
  struct Step {
    const char* command;
    bool on;
  };
  for (const Step& s : {Step{"motion 0 on", true}, Step{"motion 0 off", false},
                        Step{"motion 0 on cell", true}, Step{"motion 0 off cell", false}}) {
    SCOPED_TRACE(s.command);
    const size_t before = cam.motion.size();
    ASSERT_EQ(sim.Command(s.command), std::string("ok ") + s.command);
    ASSERT_TRUE(WaitFor([&] { return cam.motion.size() > before; })) << sim.Log();
    EXPECT_EQ(cam.motion.back(), s.on);
    EXPECT_EQ(cam.camera->MotionOn(), s.on);
  }
  // Every message to the pull point carried its reference parameter.
  for (const auto& r : sim.Requests("PullMessages")) EXPECT_TRUE(r.fields.count("refparam")) << sim.Log();
  EXPECT_TRUE(cam.eventsFailed.empty());
}

TEST(OnvifEvents, ASubscriptionIsRenewedBeforeItEnds) {
  OnvifSimulator sim(Args({"--termination", "3"}));
  ASSERT_TRUE(sim.ok()) << sim.Log();
  CameraUnderTest cam(sim);
  cam.options.eventTimes.terminationSeconds = 3;
  ASSERT_TRUE(cam.Resolve()) << cam.failure;
  // Three lifetimes of the subscription.
  ASSERT_TRUE(WaitFor([&] { return sim.Requests("Renew").size() >= 4; }, 20000)) << sim.Log();
  ASSERT_EQ(sim.Command("motion 0 on"), "ok motion 0 on");
  ASSERT_TRUE(WaitFor([&] { return cam.camera->MotionOn(); })) << sim.Log();
  EXPECT_TRUE(sim.Requests("expired").empty()) << sim.Log();
  EXPECT_EQ(sim.Requests("CreatePullPointSubscription").size(), 1u);
  EXPECT_TRUE(cam.eventsFailed.empty()) << cam.eventsFailed.front().reason;
}

TEST(OnvifEvents, ASubscriptionThatNeverAnswersLeavesTheStreamsAlone) {
  OnvifSimulator sim(Args({"--hang", "CreatePullPointSubscription"}));
  ASSERT_TRUE(sim.ok()) << sim.Log();
  CameraUnderTest cam(sim);
  cam.options.calls.requestMs = 1500;
  ASSERT_TRUE(cam.Resolve()) << cam.failure;
  EXPECT_EQ(Str(cam.sub.rtsp), "rtsp://127.0.0.1:5554/sub");
  ASSERT_TRUE(WaitFor([&] { return !cam.eventsFailed.empty(); })) << sim.Log();
  EXPECT_TRUE(cam.eventsFailed[0].afterResolved);  // the streams were never held back
  EXPECT_NE(cam.eventsFailed[0].reason.find("events: no answer from 127.0.0.1:"), std::string::npos)
      << cam.eventsFailed[0].reason;
  EXPECT_EQ(cam.camera->EventsReason().toStdString(), cam.eventsFailed[0].reason);
  EXPECT_FALSE(cam.camera->MotionOn());
  EXPECT_EQ(cam.camera->State(), TOnvifCamera::TState::Resolved);
  // The rest of the camera still works.
  cam.camera->PtzMoveFor({0.5, 0, 0}, 100);
  EXPECT_TRUE(WaitFor([&] { return !sim.Requests("Stop").empty(); })) << sim.Log();
}

TEST(OnvifEvents, APullThatHangsEndsTheSubscriptionAndItIsTriedAgain) {
  OnvifSimulator sim(Args({"--hang", "PullMessages"}));
  ASSERT_TRUE(sim.ok()) << sim.Log();
  CameraUnderTest cam(sim);
  ASSERT_TRUE(cam.Resolve()) << cam.failure;
  ASSERT_TRUE(WaitFor([&] { return !cam.eventsFailed.empty(); })) << sim.Log();
  // Its timeout of 1 s and 2 s of grace.
  EXPECT_NE(cam.eventsFailed[0].reason.find("within 3 s"), std::string::npos) << cam.eventsFailed[0].reason;
  // The subscription that may live on at the device is ended, and a new one made.
  EXPECT_TRUE(WaitFor([&] { return !sim.Requests("Unsubscribe").empty(); })) << sim.Log();
  EXPECT_TRUE(WaitFor([&] { return sim.Requests("CreatePullPointSubscription").size() >= 2; })) << sim.Log();
}

TEST(OnvifEvents, ACameraWithoutAnEventServiceHasNone) {
  OnvifSimulator sim(Args({"--no-events"}));
  ASSERT_TRUE(sim.ok()) << sim.Log();
  CameraUnderTest cam(sim);
  ASSERT_TRUE(cam.Resolve()) << cam.failure;
  EXPECT_TRUE(cam.camera->EventsReason().isEmpty());
  EXPECT_FALSE(cam.camera->MotionOn());
  EXPECT_TRUE(sim.Requests("CreatePullPointSubscription").empty());
}

}  // namespace
