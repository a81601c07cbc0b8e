#include "port/game/render/layers/frame_step.h"

#include <gtest/gtest.h>

#include "port/game/core/system/system_services_base.h"
#include "port/game/world/frame/pause_flags.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class FrameStepTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    system_ = Translate<SystemServicesBase>(image_.Reserve(sizeof(SystemServicesBase)));
    SystemServicesInstance() = system_->address();
    ResetFrameTiming();
  }
  // One frame of `ms` milliseconds: its step count.
  u32 Frame(u32 ms) {
    system_->elapsedMs = ms;
    ComputeFrameSteps();
    return GetFrameStepCount();
  }
  orv::testing::ImageBuilder image_;
  SystemServicesBase* system_ = nullptr;
};

TEST_F(FrameStepTest, TheRemainderBelowOneStepCarriesIntoTheNextFrame) {
  EXPECT_EQ(Frame(10), 0u) << "10 ms is less than a step of 16.7 ms";
  EXPECT_EQ(Frame(10), 1u) << "20 ms with the carried 10";
  EXPECT_NEAR(GetFrameStep().timeAccumulator, 20.0f - 1000.0f / 60.0f, 1e-3f);
  EXPECT_FLOAT_EQ(GetFrameStep().frameSeconds, 0.01f);
  EXPECT_FLOAT_EQ(GetFrameStep().frameValue, kNominalStepTime) << "the nominal step time copied each frame";
}

TEST_F(FrameStepTest, TheLimitIsThreeSecondsOfStepsWhileItsByteIsSetElseFour) {
  GetFrameStep().stateRateLimit = 1;
  EXPECT_EQ(Frame(60000), 180u);
  EXPECT_LT(GetFrameStep().timeAccumulator, 1000.0f / 60.0f) << "steps cut by the limit are not carried";
  GetFrameStep().stateRateLimit = 0;
  EXPECT_EQ(Frame(60000), 4u);
}

TEST_F(FrameStepTest, HoldModeRunsOneStepAndPausesTheSimulation) {
  GetFrameStep().singleStep = 1;
  EXPECT_EQ(Frame(100), 1u);
  EXPECT_EQ(FramePauseFlags().a, 1);
}

}  // namespace
