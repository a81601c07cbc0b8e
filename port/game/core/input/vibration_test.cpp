/*
 * Runs envelopes through the manager's vibration step and compares the levels that reach a
 * controller's two motors. The fixture places one controller with recorded outputs in slot 0,
 * Envelope builds the guest data, and Step clears the record, advances one frame and returns both
 * levels. Positions are raised before evaluation, so the first step after a binding shows position
 * 1.
 */
#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/input/input_globals.h"
#include "port/game/core/input/input_test_support.h"

namespace {

using input_test::InputTest;

class VibrationTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    manager_ = &NewManager();
    controller_ = &NewController();
    manager_->controllers[0] = controller_->address();
    manager_->controllerCount = 1;
  }
  u32 Envelope(u32 attack, u32 hold, u32 release, f32 amplitude, s32 repeat) {
    u32 e = image_.Reserve(sizeof(VibrationEnvelope), 4);
    auto* env = Translate<VibrationEnvelope>(e);
    env->attackFrames = attack;
    env->holdFrames = hold;
    env->releaseFrames = release;
    env->amplitude = amplitude;
    env->repeatCount = repeat;
    return e;
  }
  // One manager vibration step; answers the levels sent to (left, right).
  std::pair<f32, f32> Step() {
    // The record keeps growing across steps, so it is emptied first; the indices 0 and 1 below
    // then belong to this step.
    outputs().clear();
    manager_->UpdateVibration(0);
    EXPECT_EQ(outputs().size(), 2u);
    EXPECT_EQ(outputs()[0].code, kOutputLeftMotor);
    EXPECT_EQ(outputs()[1].code, kOutputRightMotor);
    return {outputs()[0].level, outputs()[1].level};
  }
  std::vector<f32> LeftLevels(int updates) {
    std::vector<f32> levels;
    for (int i = 0; i < updates; ++i) {
      levels.push_back(Step().first);
    }
    return levels;
  }
  VibrationBinding& Left(u32 entry = 0) { return controller_->vibration[entry].motors[0]; }
  InputManager* manager_ = nullptr;
  InputController* controller_ = nullptr;
};

TEST_F(VibrationTest, EnvelopeRisesHoldsAndFallsFrameByFrame) {
  manager_->SetVibrationPair(0, 0, Envelope(2, 3, 4, 0.5f, 0), 0);
  // Positions 1 to 10: the attack gives 1/2 and 2/2 of 0.5, positions 3 to 5 hold 0.5, positions 6
  // to 9 fall by a quarter of it each, and position 10 only ends the binding.
  EXPECT_EQ(LeftLevels(10), (std::vector<f32>{0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0.375f, 0.25f, 0.125f, 0.0f, 0.0f}));
  EXPECT_FALSE(Left().bound()) << "position 10 is past the end (9)";
  EXPECT_EQ(Left().gain, 0.0f);
}

TEST_F(VibrationTest, RepeatCountPlaysTheHoldThatManyTimes) {
  manager_->SetVibrationPair(0, 0, Envelope(2, 3, 4, 0.5f, 3), 0);
  std::vector<u32> positions;
  // Position 5 is reached three times, but the first two times the evaluation has already set it
  // back to 2 when it is read here.
  for (int i = 0; i < 16; ++i) {
    Step();
    positions.push_back(Left().position);
  }
  // The hold end (5) sends the binding back to the attack's end twice.
  EXPECT_EQ(positions, (std::vector<u32>{1, 2, 3, 4, 2, 3, 4, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
  EXPECT_FALSE(Left().bound());
}

TEST_F(VibrationTest, EndlessRepeatHoldsFullStrengthUntilAReset) {
  manager_->SetVibrationPair(0, 3, Envelope(1, 2, 3, 1.0f, -1), 0);
  // 200 steps is many times the hold of 2, so the rewind must have happened over and over without
  // using anything up.
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(Step().first, 1.0f) << "update " << i;
  }
  manager_->ResetVibrationEntry(0, 3, 0);
  EXPECT_EQ(Step().first, 0.0f);
}

TEST_F(VibrationTest, ResetWithTheFlagJumpsToTheRelease) {
  const u32 env = Envelope(8, 3, 4, 0.5f, 2);
  manager_->SetVibrationPair(0, 0, env, 0);
  Step();
  // The jump lands on the hold end, 8 + 3 = 11, but the next step raises it to 12 before
  // evaluating, so the repeat check at 11 is never run and the count of 2 is ignored.
  manager_->ResetVibrationEntry(0, 0, 1);
  EXPECT_EQ(Left().position, 11u) << "attack + hold";
  EXPECT_EQ(Step().first, 0.5f * (1.0f - 1.0f / 4.0f));
  EXPECT_EQ(LeftLevels(4), (std::vector<f32>{0.25f, 0.125f, 0.0f, 0.0f}));
  EXPECT_FALSE(Left().bound());
}

TEST_F(VibrationTest, ResetWithoutTheFlagStopsAtOnce) {
  manager_->SetVibrationPair(0, 0, Envelope(0, 5, 0, 1.0f, 0), 0);
  EXPECT_EQ(Step().first, 1.0f);
  manager_->ResetVibrationEntry(0, 0, 0);
  EXPECT_EQ(Left().envelope, 0u);
  EXPECT_EQ(Step().first, 0.0f);
}

TEST_F(VibrationTest, WithoutReleaseTheBindingEndsAfterTheLastHoldFrame) {
  manager_->SetVibrationPair(0, 0, Envelope(1, 2, 0, 1.0f, 0), 0);
  // Hold end and envelope end are both 3, so position 3 still gives 1.0 and position 4 is past the
  // end and unbinds.
  EXPECT_EQ(LeftLevels(4), (std::vector<f32>{1.0f, 1.0f, 1.0f, 0.0f}));
  EXPECT_FALSE(Left().bound());
}

TEST_F(VibrationTest, EachMotorTakesTheStrongestPair) {
  manager_->SetVibrationPair(0, 2, Envelope(0, 100, 0, 0.3f, 0), Envelope(0, 100, 0, 0.9f, 0));
  // The right motor's -2.0 has the larger magnitude but loses to 0.9, as the comparison is signed.
  manager_->SetVibrationPair(0, 7, Envelope(0, 100, 0, 0.7f, 0), Envelope(0, 100, 0, -2.0f, 0));
  auto [left, right] = Step();
  EXPECT_EQ(left, 0.7f);
  EXPECT_EQ(right, 0.9f);
}

TEST_F(VibrationTest, NegativeAndNanStrengthsNeverReachAMotor) {
  manager_->SetVibrationPair(0, 0, Envelope(0, 100, 0, -1.0f, 0),
                             Envelope(0, 100, 0, std::numeric_limits<f32>::quiet_NaN(), 0));
  // Neither -1.0 nor a NaN compares greater than 0.0, so both motors stay at rest.
  auto [left, right] = Step();
  EXPECT_EQ(left, 0.0f);
  EXPECT_EQ(right, 0.0f);
}

TEST_F(VibrationTest, SuspensionAndThePauseFlagHoldTheMotorsAndFreezeTheEnvelopes) {
  manager_->SetVibrationPair(0, 0, Envelope(4, 10, 4, 1.0f, 0), 0);
  Step();
  manager_->suspended = 1;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Step().first, 0.0f);
  }
  EXPECT_EQ(Left().position, 1u) << "frozen while suspended";
  manager_->suspended = 0;
  ControllerPauseFlag() = 1;
  EXPECT_EQ(Step().first, 0.0f);
  EXPECT_EQ(Left().position, 1u) << "frozen while paused";
  ControllerPauseFlag() = 0;
  // 2 of 4 attack frames gives 0.5; had the envelope run on during the four stopped steps, it
  // would already be at full strength.
  EXPECT_EQ(Step().first, 0.5f) << "resumes at position 2";
}

TEST_F(VibrationTest, BindingOperationsLeaveOtherBindingsAlone) {
  const u32 env = Envelope(0, 100, 0, 1.0f, 0);
  manager_->SetVibrationPair(0, 1, env, env);
  Step();
  manager_->SetVibrationPair(0, 1, 0, 0);
  EXPECT_EQ(controller_->vibration[1].motors[0].position, 1u) << "zero pointers change nothing";
  EXPECT_EQ(controller_->vibration[1].motors[1].envelope, env);

  manager_->SetVibrationPair(0, 4, env, 0);
  manager_->ResetVibrationEntry(0, kAllVibrationEntries, 0);
  for (const auto& pair : controller_->vibration) {
    EXPECT_FALSE(pair.motors[0].bound());
    EXPECT_FALSE(pair.motors[1].bound());
  }

  manager_->SetVibrationPair(0, 4, env, 0);
  // Slot 5 has no controller, and -1 and 16 are no slots at all, so pair 4 must stay bound through
  // all three calls.
  manager_->ResetVibrationEntry(5, kAllVibrationEntries, 0);  // empty slot: nothing
  manager_->ResetVibrationEntry(-1, 4, 0);
  manager_->ResetVibrationEntry(16, 4, 0);
  EXPECT_TRUE(controller_->vibration[4].motors[0].bound());

  orv::testing::ScopedLogCapture log;
  manager_->ResetVibrationEntry(0, 11, 0);
  manager_->SetVibrationPair(0, 10, env, env);
  EXPECT_TRUE(log.Contains("tw/td trap hit (type 22)")) << "entries outside the ten are refused";
  EXPECT_TRUE(controller_->vibration[4].motors[0].bound());
}

TEST_F(VibrationTest, ResetPairAcceptsNoPair) {
  VibrationPair::Reset(nullptr, 1);
  const u32 env = Envelope(2, 3, 4, 1.0f, 0);
  manager_->SetVibrationPair(0, 0, env, env);
  VibrationPair::Reset(&controller_->vibration[0], 1);
  // Attack 2 + hold 3 = 5 on both motors.
  EXPECT_EQ(controller_->vibration[0].motors[0].position, 5u);
  EXPECT_EQ(controller_->vibration[0].motors[1].position, 5u);
}

TEST_F(VibrationTest, ManagerUpdateDrivesBothMotorsEveryFrameForEveryController) {
  InputController& second = NewController();
  manager_->controllers[1] = second.address();
  manager_->controllerCount = 2;
  outputs().clear();
  manager_->Update(0, 0);
  ASSERT_EQ(outputs().size(), 4u);
  // Two motors for each of two controllers, in slot order, so index 2 is the second one's left
  // motor.
  EXPECT_EQ(outputs()[2].controller, second.address());
  EXPECT_EQ(outputs()[3].level, 0.0f);
}

}  // namespace
