// The input step: the prompt is wanted from the first report of a lost
// controller, every other channel of the connected slots is blanked while
// it is, and the primary pad's buttons stay released for nine steps after
// an immediate dismissal.
#include <gtest/gtest.h>

#include "port/game/core/input/input_globals.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/system/services/system_test_support.h"

namespace {

using system_test::SystemTest;

constexpr u32 kDismissChannel = 35;

class FrameInputTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    system_ = &StartSystem();
    manager_ = Translate<InputManager>(system_->base.inputManager);
    ActiveInputLayer() = 0;
    for (s32 k = 0; k < 4; ++k) {
      InputController& c = *manager_->ControllerAt(k);
      c.readBuffer = c.StateBuffer(c.currentIndex);
    }
  }
  InputController& Slot(s32 k) { return *manager_->ControllerAt(k); }
  // Every mapped channel of the slot reads 1.0 and has idle flags.
  void Fill(s32 k) {
    InputController& c = Slot(k);
    for (u32 ch = 0; ch < kInputChannelCount; ++ch) {
      c.buttonFlags[0][ch] = 0;
      if (u32 m = c.MappedIndex(ch)) {
        c.SetWord(c.readBuffer, m, 1.0f);
      }
    }
  }
  // Channels of the slot that were blanked: their value is 0.0 and their
  // active-layer flags turned blocked. (Channels can share a state word, so
  // the flags tell which channel was injected.)
  std::vector<u32> Blanked(s32 k) {
    InputController& c = Slot(k);
    std::vector<u32> result;
    for (u32 ch = 0; ch < kInputChannelCount; ++ch) {
      if (u32 m = c.MappedIndex(ch); m != 0 && c.buttonFlags[0][ch] != 0) {
        EXPECT_EQ(c.Word(c.readBuffer, m), 0.0f) << "slot " << k << " channel " << ch;
        result.push_back(ch);
      }
    }
    return result;
  }
  std::vector<u32> Mapped(s32 k) {
    std::vector<u32> result;
    for (u32 ch = 0; ch < kInputChannelCount; ++ch) {
      if (Slot(k).MappedIndex(ch) != 0) {
        result.push_back(ch);
      }
    }
    return result;
  }
  void Step() { GuestVirtualCall<void>(system_->address(), system_slot::kUpdateInput); }

  SystemServices* system_ = nullptr;
  InputManager* manager_ = nullptr;
};

TEST_F(FrameInputTest, WithNothingLostOnlyTheCooldownMoves) {
  Fill(0);
  Step();
  EXPECT_EQ(system_->base.promptRequested, 0u);
  EXPECT_EQ(system_->base.promptCooldown.value(), -2);
  EXPECT_TRUE(Blanked(0).empty());
}

TEST_F(FrameInputTest, AFirstReportRequestsThePromptWhichThenTakesItsPad) {
  system_->base.promptSuppressed = 0;
  manager_->hasPrimary = 1;
  manager_->primaryController = 0;
  Slot(0).connectedReported = 0;
  Slot(1).connectedReported = 1;
  Fill(1);
  Step();
  EXPECT_EQ(system_->base.promptRequested, 1u);
  EXPECT_TRUE(Blanked(1).empty()) << "the prompt's pad was still -1 in this step";
  EXPECT_EQ(system_->base.promptPad.value(), 0) << "the show operation took the pad";
  EXPECT_EQ(system_->base.promptShown, 1u);
}

TEST_F(FrameInputTest, BlankingKeepsOnlyTheDismissChannelOfThePromptsPad) {
  system_->base.promptRequested = 1;
  system_->base.promptShown = 1;
  system_->base.promptPad = 1;
  Slot(0).connectedReported = 1;
  Slot(1).connectedReported = 1;
  Fill(0);
  Fill(1);
  Step();
  EXPECT_EQ(Blanked(0), Mapped(0)) << "every channel of slot 0";
  std::vector<u32> expected;
  for (u32 ch : Mapped(1)) {
    if (ch != kDismissChannel) {
      expected.push_back(ch);
    }
  }
  ASSERT_NE(expected.size(), Mapped(1).size()) << "channel 35 is mapped";
  EXPECT_EQ(Blanked(1), expected) << "slot 1 keeps channel 35";
}

TEST_F(FrameInputTest, TheBoundIsTheConnectedCountAppliedToSlotNumbers) {
  system_->base.promptRequested = 1;
  system_->base.promptShown = 1;
  system_->base.promptPad = 3;
  Slot(0).connectedReported = 1;
  Slot(1).connectedReported = 0;
  Slot(2).connectedReported = 1;
  for (s32 k : {0, 1, 2}) {
    Fill(k);
  }
  Step();
  EXPECT_EQ(Blanked(0), Mapped(0));
  EXPECT_EQ(Blanked(1), Mapped(1)) << "slot 1 is below the count of two";
  EXPECT_TRUE(Blanked(2).empty()) << "slot 2 is not";
}

TEST_F(FrameInputTest, AfterADismissalThePrimaryPadsButtonsAreReleasedForNineSteps) {
  manager_->primaryController = 0;
  system_->base.promptCooldown = 10;
  std::vector<bool> released;
  for (u32 step = 0; step < 11; ++step) {
    Slot(0).buttonFlags[0][22] = button_flag::kHeld;
    Step();
    released.push_back(Slot(0).buttonFlags[0][22] != button_flag::kHeld);
  }
  EXPECT_EQ(released, (std::vector<bool>{false, true, true, true, true, true, true, true, true, true, false}));
  EXPECT_EQ(system_->base.promptCooldown.value(), -1);
}

}  // namespace
