// PTZ against the simulator: the order and timing of ContinuousMove and Stop
// as the device received them, and the presets.
#include <gtest/gtest.h>

#include "OnvifFixture.h"

using namespace npk::onvif;
using namespace npktest;

namespace {

class OnvifPtz : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.ok()) << sim.Log();
    ASSERT_TRUE(cam.Resolve()) << cam.failure;
    ASSERT_TRUE(WaitFor([&] { return cam.presetsChanged > 0; })) << sim.Log();
  }
  size_t Count(const std::string& op) const { return sim.Requests(op).size(); }

  OnvifSimulator sim{{"--user", "admin", "--password", "secret", "--no-events", "--no-discovery"}};
  CameraUnderTest cam{sim};
};

TEST_F(OnvifPtz, AStopFollowsEveryMoveAtOnceAndAgainHalfASecondLater) {
  cam.camera->PtzHold({0.5, 0, 0});
  ASSERT_TRUE(WaitFor([&] { return Count("ContinuousMove") == 1; })) << sim.Log();
  cam.camera->PtzHold({0.5, -0.5, 0});  // a change of direction while held
  ASSERT_TRUE(WaitFor([&] { return Count("ContinuousMove") == 2; })) << sim.Log();
  const double released = OnvifSimulator::Now();
  cam.camera->PtzRelease();
  ASSERT_TRUE(WaitFor([&] { return Count("Stop") == 2; })) << sim.Log();

  const auto moves = sim.Requests("ContinuousMove");
  const auto stops = sim.Requests("Stop");
  EXPECT_EQ(moves[0].fields.at("x"), "0.500");
  EXPECT_EQ(moves[1].fields.at("y"), "-0.500");
  EXPECT_LT(moves[1].t, stops[0].t);
  // The first Stop does not wait; the loose bound is for a busy machine (the
  // benchmark holds the target).
  EXPECT_LT(stops[0].t - released, 2.0);
  EXPECT_GE(stops[1].t - released, TPtzHold::kSecondStopMs / 1000.0 - 0.01);
  EXPECT_TRUE(cam.ptzFailed.empty()) << cam.ptzFailed.front();
}

TEST_F(OnvifPtz, AMoveForSomeTimeEndsInStops) {
  cam.camera->PtzMoveFor({0, 0, 1}, 300);
  ASSERT_TRUE(WaitFor([&] { return Count("Stop") == 2; })) << sim.Log();
  const auto moves = sim.Requests("ContinuousMove");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].fields.at("zoom"), "1.000");
  EXPECT_GE(sim.Requests("Stop")[0].t - moves[0].t, 0.3 - 0.05);
}

TEST_F(OnvifPtz, PresetsByTheirPlaceInTheList) {
  ASSERT_EQ(cam.camera->Presets().size(), 2u);
  EXPECT_EQ(cam.camera->Presets()[1].name, "Door");
  cam.camera->GotoPreset(2);
  ASSERT_TRUE(WaitFor([&] { return Count("GotoPreset") == 1; }));
  EXPECT_EQ(sim.Requests("GotoPreset")[0].fields.at("preset"), "2");

  // Setting a place past the list's end makes a preset; one in it overwrites that one.
  const int changes = cam.presetsChanged;
  cam.camera->SetPreset(3);
  ASSERT_TRUE(WaitFor([&] { return cam.presetsChanged > changes; })) << sim.Log();
  ASSERT_EQ(cam.camera->Presets().size(), 3u);
  EXPECT_EQ(cam.camera->Presets()[2].name, "Preset 3");
  cam.camera->SetPreset(1);
  ASSERT_TRUE(WaitFor([&] { return Count("SetPreset") == 2; }));
  EXPECT_EQ(sim.Requests("SetPreset")[1].fields.at("preset"), "1");

  cam.camera->GotoPreset(9);
  ASSERT_EQ(cam.ptzFailed.size(), 1u);
  EXPECT_EQ(cam.ptzFailed[0], "the camera has no preset 9");
}

TEST(OnvifPtzMissing, ACameraWithoutPtzSaysSoAndSendsNothing) {
  OnvifSimulator sim({"--no-ptz", "--no-events", "--no-discovery"});
  ASSERT_TRUE(sim.ok()) << sim.Log();
  CameraUnderTest cam(sim, {});
  ASSERT_TRUE(cam.Resolve()) << cam.failure;
  cam.camera->PtzHold({1, 0, 0});
  cam.camera->PtzRelease();
  cam.camera->GotoPreset(1);
  ASSERT_GE(cam.ptzFailed.size(), 2u);
  EXPECT_EQ(cam.ptzFailed[0], "the camera has no PTZ service");
  EXPECT_TRUE(sim.Requests("ContinuousMove").empty());
  EXPECT_TRUE(sim.Requests("Stop").empty());
}

}  // namespace
