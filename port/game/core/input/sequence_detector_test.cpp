/*
 * Drives the manager's sequence detectors one frame at a time and checks the step and timer they
 * keep for each controller. The fixture puts two controllers into the first manager slots,
 * Register writes a step array into guest memory, and Hold sets what a channel reads. Each call of
 * StepSequenceDetector is one frame for one controller and detector, so the tests count calls to
 * reach a time limit.
 */
#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/input/input_test_support.h"

namespace {

using input_test::InputTest;

constexpr u32 kChannel7 = 7;
constexpr u32 kChannel8 = 8;

class SequenceDetectorTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    manager_ = &NewManager();
    for (u32 k = 0; k < 2; ++k) {
      InputController& c = NewController();
      // Channels 7 and 8 have no source on a pad; give them state indices of their own.
      c.channelMap[kChannel7] = 40;
      c.channelMap[kChannel8] = 41;
      // Hold writes through readBuffer and the detectors take their values from it, so it has to
      // point at a real buffer before the first step.
      c.readBuffer = c.StateBuffer(0);
      manager_->controllers[k] = c.address();
      controllers_.push_back(&c);
    }
    manager_->controllerCount = 2;
  }
  // Steps of {channel, limit, min, max}.
  u32 Sequence(const std::vector<SequenceStep>& steps) {
    u32 at = image_.Reserve(static_cast<u32>(steps.size() * sizeof(SequenceStep)), 4);
    for (size_t i = 0; i < steps.size(); ++i) {
      *Translate<SequenceStep>(at + static_cast<u32>(i * sizeof(SequenceStep))) = steps[i];
    }
    return at;
  }
  static SequenceStep Step(u8 channel, u16 limit, f32 lo, f32 hi) {
    SequenceStep s{};
    s.channel = channel;
    s.timeLimit = limit;
    s.minValue = lo;
    s.maxValue = hi;
    return s;
  }
  void Register(u32 detector, const std::vector<SequenceStep>& steps) {
    manager_->sequenceDetectors[detector].sequence = Sequence(steps);
    manager_->sequenceDetectors[detector].length = static_cast<u8>(steps.size());
  }
  // Holds a channel on row 0 with a value, or releases it.
  void Hold(u32 k, u32 channel, f32 value) {
    InputController& c = *controllers_[k];
    // A value of 0.0 clears the flag as well, so the channel counts as released.
    c.buttonFlags[0][channel] = value != 0.0f ? button_flag::kHeld : 0;
    c.SetWord(c.readBuffer, c.MappedIndex(channel), value);
  }
  const SequenceProgress& Progress(u32 detector, u32 k) { return manager_->sequenceDetectors[detector].progress[k]; }
  InputManager* manager_ = nullptr;
  std::vector<InputController*> controllers_;
};

TEST_F(SequenceDetectorTest, TwoStepsWithinTheLimitCompleteForOneFrame) {
  Register(3, {Step(7, 0, 0.5f, 1.0f), Step(8, 10, 0.5f, 1.0f)});
  manager_->StepSequenceDetector(0, 3);
  EXPECT_EQ(Progress(3, 0).step, 0);
  EXPECT_EQ(Progress(3, 0).timer, 0xFFFE) << "waiting, counting down from 0xFFFF";
  Hold(0, kChannel7, 1.0f);
  manager_->StepSequenceDetector(0, 3);
  EXPECT_EQ(Progress(3, 0).step, 1);
  EXPECT_EQ(Progress(3, 0).timer, 10);
  Hold(0, kChannel7, 0.0f);
  for (int f = 0; f < 5; ++f) {
    manager_->StepSequenceDetector(0, 3);
  }
  Hold(0, kChannel8, 1.0f);
  manager_->StepSequenceDetector(0, 3);
  EXPECT_EQ(Progress(3, 0).step, 2) << "completed";
  EXPECT_EQ(Progress(3, 0).timer, 0);
  manager_->StepSequenceDetector(0, 3);
  EXPECT_EQ(Progress(3, 0).step, 0) << "the next frame starts over";
}

TEST_F(SequenceDetectorTest, TheLastFrameOfTheLimitStillMatchesTheNextDropsTheProgress) {
  struct Row {
    int frames_after;
    u8 step_after;
  };
  // After step 1 the timer is 10. Nine idle frames leave 1, and a press on the 10th call still
  // matches; with ten idle frames it is used up, and the 11th call falls back to step 0 because
  // channel 7 is released.
  for (Row r : {Row{10, 2}, Row{11, 0}}) {
    manager_->ClearSequenceDetectors();
    Register(0, {Step(7, 0, 0.5f, 1.0f), Step(8, 10, 0.5f, 1.0f)});
    Hold(0, kChannel8, 0.0f);
    Hold(0, kChannel7, 1.0f);
    manager_->StepSequenceDetector(0, 0);
    Hold(0, kChannel7, 0.0f);
    for (int f = 1; f < r.frames_after; ++f) {
      manager_->StepSequenceDetector(0, 0);
    }
    Hold(0, kChannel8, 1.0f);
    manager_->StepSequenceDetector(0, 0);
    EXPECT_EQ(Progress(0, 0).step, r.step_after) << "channel 8 pressed " << r.frames_after << " frames after step 1";
  }
}

TEST_F(SequenceDetectorTest, ADroppedProgressTestsTheFirstStepInTheSameFrame) {
  Register(0, {Step(7, 0, 0.5f, 1.0f), Step(8, 2, 0.5f, 1.0f)});
  Hold(0, kChannel7, 1.0f);
  manager_->StepSequenceDetector(0, 0);  // step 1, limit 2
  manager_->StepSequenceDetector(0, 0);
  manager_->StepSequenceDetector(0, 0);
  EXPECT_EQ(Progress(0, 0).step, 1);
  // The two calls before used up the limit of 2. This one drops the progress and matches channel 7
  // again at once, so step never shows as 0 and the timer is back at 2.
  manager_->StepSequenceDetector(0, 0);  // dropped, and channel 7 still held
  EXPECT_EQ(Progress(0, 0).step, 1);
  EXPECT_EQ(Progress(0, 0).timer, 2);
}

TEST_F(SequenceDetectorTest, ARangeThatHoldsZeroMatchesReleasedChannelsAndEmptySlots) {
  Register(1, {Step(7, 0, 0.0f, 0.0f), Step(7, 5, 0.0f, 0.0f)});
  manager_->StepSequenceDetector(0, 1);
  EXPECT_EQ(Progress(1, 0).step, 1) << "released";
  // No controller sits in slot 9; its channels read 0.0, which lies inside the range 0.0 to 0.0.
  manager_->StepSequenceDetector(9, 1);
  EXPECT_EQ(Progress(1, 9).step, 1) << "empty slot";
  // A channel held only in layer 1 reads 0.0 too.
  controllers_[1]->buttonFlags[1][kChannel7] = button_flag::kHeld;
  // The buffer word is 1.0, outside the range, so a match proves that the layer-0 flag gates the
  // value.
  controllers_[1]->SetWord(controllers_[1]->readBuffer, 40, 1.0f);
  manager_->StepSequenceDetector(1, 1);
  EXPECT_EQ(Progress(1, 1).step, 1);
}

TEST_F(SequenceDetectorTest, NanMatchesNothing) {
  Register(0, {Step(7, 0, -1e30f, 1e30f)});
  // Every ordered comparison with a NaN is false, so even this wide range must not accept it.
  Hold(0, kChannel7, std::numeric_limits<f32>::quiet_NaN());
  manager_->StepSequenceDetector(0, 0);
  EXPECT_EQ(Progress(0, 0).step, 0);
}

TEST_F(SequenceDetectorTest, InactiveDetectorsAndControllersAreIndependent) {
  manager_->sequenceDetectors[5].progress[0].timer = 77;
  manager_->StepSequenceDetector(0, 5);
  EXPECT_EQ(Progress(5, 0).timer, 77) << "no sequence: nothing changes";

  Register(2, {Step(7, 0, 0.5f, 1.0f), Step(8, 10, 0.5f, 1.0f)});
  Hold(0, kChannel7, 1.0f);
  manager_->Update(0, 0);  // every detector for every controller
  EXPECT_EQ(Progress(2, 0).step, 1);
  EXPECT_EQ(Progress(2, 1).step, 0);
  Hold(1, kChannel7, 1.0f);
  Hold(0, kChannel7, 0.0f);
  Hold(0, kChannel8, 1.0f);
  // One update advances both controllers: the first finishes with channel 8 while the second only
  // now matches step 1.
  manager_->Update(0, 1);
  EXPECT_EQ(Progress(2, 0).step, 2);
  EXPECT_EQ(Progress(2, 1).step, 1);
}

TEST_F(SequenceDetectorTest, ClearingEmptiesDetectorsBelowThirtyTwoOnly) {
  Register(31, {Step(7, 0, 0.0f, 0.0f)});
  manager_->StepSequenceDetector(0, 31);
  manager_->ClearSequenceDetector(32);
  // Neither 32 nor -1 names a detector, so detector 31 has to come through unchanged.
  manager_->ClearSequenceDetector(-1);
  EXPECT_NE(manager_->sequenceDetectors[31].sequence, 0u);
  manager_->ClearSequenceDetector(31);
  EXPECT_EQ(manager_->sequenceDetectors[31].sequence, 0u);
  EXPECT_EQ(manager_->sequenceDetectors[31].length, 0);
  EXPECT_EQ(Progress(31, 0).step, 0);
  EXPECT_EQ(Progress(31, 0).timer, 0);
}

TEST_F(SequenceDetectorTest, IndicesOutsideTheTablesAreRefused) {
  orv::testing::ScopedLogCapture log;
  manager_->StepSequenceDetector(16, 0);
  manager_->StepSequenceDetector(0, 32);
  // Negative indices are refused like those past the end of the 16 controllers and 32 detectors.
  manager_->StepSequenceDetector(-1, -1);
  EXPECT_TRUE(log.Contains("tw/td trap hit (type 22)"));
  // A registered sequence of no steps has no step to read.
  manager_->sequenceDetectors[4].sequence = Sequence({Step(7, 0, 0.0f, 0.0f)});
  manager_->sequenceDetectors[4].length = 0;
  manager_->StepSequenceDetector(0, 4);
  EXPECT_EQ(Progress(4, 0).step, 0);
}

}  // namespace
