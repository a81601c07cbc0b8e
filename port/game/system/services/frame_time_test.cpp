// The frame-time step: the sign-out watchdog counting signed-out frames and
// resetting the game on the 31st, and the base time step after it.
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/input/input_manager.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/options/options_record.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/system/services/system_constants.h"
#include "port/game/system/services/system_test_support.h"

namespace {

using system_test::SystemTest;

// Guest address of the guard word in front of the options, read directly so that the test can see
// the reset turn it odd.
constexpr u32 kOptionBlockGuard = 0x8315DC10;

class FrameTimeTest : public SystemTest {
 protected:
  // Leaves every test in the counting branch: both flags are set and pad 0 is the primary pad. The
  // secondary pad is filled in so that the reset has something visible to clear.
  void SetUp() override {
    SystemTest::SetUp();
    system_ = &StartSystem();
    game_ = &CreateGame(*system_);
    system_test::UseTestClock(*system_, image_);
    manager_ = Translate<InputManager>(system_->base.inputManager);
    manager_->hasPrimary = 1;
    manager_->primaryController = 0;
    manager_->hasSecondary = 1;
    manager_->secondaryController = 1;
    system_->base.flagA = 1;
    system_->base.flagB = 1;
  }
  // Goes through the guest method table, so the slot's entry is exercised along with the step.
  // Each call must answer 1, the base time step's result, even on a frame that resets the game.
  void Steps(u32 count) {
    for (u32 i = 0; i < count; ++i) {
      EXPECT_EQ(GuestVirtualCall<u32>(system_->address(), system_slot::kStepFrameTime), 1u);
    }
  }
  static u32 LeavePlayId() { return HashNameLookup2(LeavePlayStateName(), kLeavePlayStateNameLength, kNameSeed); }

  SystemServices* system_ = nullptr;
  GameApp* game_ = nullptr;
  InputManager* manager_ = nullptr;
};

// The step raises the count before comparing it with the limit, and the comparison is strict: 30 >
// 30 is false on the thirtieth call, 31 > 30 is true on the next.
TEST_F(FrameTimeTest, ThirtySignedOutFramesRequestLeavePlayAndTheThirtyFirstResets) {
  system_->padSignedIn[0] = 1;
  // The player's options as a session left them.
  Options& options = *Translate<Options>(kOptionsAddress);
  // Each option gets a value other than its default, such as 3 where the default level is 8, so a
  // field the reset missed would show.
  for (u8& level : options.levels) level = 3;
  options.settingBits = 0x0101;
  options.slots[1].fields[4] = 0x12345678;
  options.enabled = 0;
  Steps(30);
  EXPECT_EQ(system_->signOutFrames.value(), 30);
  EXPECT_EQ(system_->returnedToTitle, 0u) << "no reset at exactly 30";
  EXPECT_EQ(game_->requestId.value(), LeavePlayId());
  EXPECT_EQ(game_->requestState.value(), 2u) << "requested, then made ready by the delay step";
  EXPECT_EQ(game_->autoRequestsEnabled, 1u);
  EXPECT_EQ(game_->requestGate, 1u);
  EXPECT_EQ(manager_->hasSecondary, 1u);

  Steps(1);
  EXPECT_EQ(system_->signOutFrames.value(), 0);
  EXPECT_EQ(system_->returnedToTitle, 1u);
  // The step reads the pad's byte before clearing it, so this reset still sees the 1 set at the
  // top of the test.
  EXPECT_EQ(system_->userWasSignedOut, 0u) << "the pad's byte was 1";
  EXPECT_EQ(system_->padSignedIn[0], 0u);
  EXPECT_EQ(manager_->hasSecondary, 0u);
  EXPECT_EQ(manager_->secondaryController.value(), 0);
  EXPECT_EQ(game_->elapsedEnabled, 0u);
  EXPECT_EQ(Load<u32>(kOptionBlockGuard), 1u) << "the option block's guard is made odd";
  EXPECT_EQ(std::vector<u8>(std::begin(options.levels), std::end(options.levels)), std::vector<u8>(5, 8))
      << "the options are back at their defaults";
  EXPECT_EQ(options.settingBits.value(), 0u);
  EXPECT_EQ(options.slots[1].fields[4].value(), OptionsSlot::kFifthFieldDefault);
  EXPECT_EQ(options.enabled, 1u);

  // The first reset put the count back to 0, so a full 31 frames are needed again.
  Steps(31);
  EXPECT_EQ(system_->returnedToTitle, 1u);
  EXPECT_EQ(system_->userWasSignedOut, 1u) << "the second reset finds the pad's byte 0";
  EXPECT_EQ(Load<u32>(kOptionBlockGuard), 1u) << "an odd guard stays";
}

// With flagA at 0 the step clears the request fields and never reaches the counter, so a count of
// 7 survives. Clearing flagB instead sets the count to 0.
TEST_F(FrameTimeTest, WithTheWatchdogOffEveryFrameWithdrawsTheRequest) {
  system_->base.flagA = 0;
  system_->signOutFrames = 7;
  game_->requestId = 0x1234;
  game_->requestState = 1;
  game_->autoRequestsEnabled = 1;
  game_->requestGate = 1;
  Steps(1);
  EXPECT_EQ(game_->requestId.value(), kStartStateId);
  EXPECT_EQ(game_->requestState.value(), 0u);
  EXPECT_EQ(game_->autoRequestsEnabled, 0u);
  EXPECT_EQ(game_->requestGate, 0u);
  EXPECT_EQ(system_->signOutFrames.value(), 7) << "the count is left alone";
}

// The index is compared as an unsigned value, so -1 becomes 0xFFFFFFFF and fails the same test as
// 4 and 9.
TEST_F(FrameTimeTest, PrimaryIndicesOutsideTheSlotsCountAsSignedOut) {
  for (s32 index : {4, -1, 9}) {
    manager_->primaryController = index;
    system_->signOutFrames = 0;
    Steps(31);
    EXPECT_EQ(system_->returnedToTitle, 1u) << index;
    EXPECT_EQ(system_->userWasSignedOut, 1u) << index << ": no pad byte, no user";
    // The step only ever sets this flag, so it is cleared here to let the next index prove its own
    // reset.
    system_->returnedToTitle = 0;
  }
}

TEST_F(FrameTimeTest, ASignedInUserOrTheSecondFlagClearStopsTheCount) {
  auto* users = Translate<UserManager>(*UserManagerInstance());
  Steps(5);
  // Filling the slot makes the next step take the signed-in branch, which zeroes the count, marks
  // the pad's byte and withdraws the pending request.
  users->signinState[0] = 1;
  Steps(1);
  EXPECT_EQ(system_->signOutFrames.value(), 0);
  EXPECT_EQ(system_->padSignedIn[0], 1u);
  EXPECT_EQ(game_->requestId.value(), kStartStateId);
  EXPECT_EQ(game_->requestState.value(), 0u);

  users->signinState[0] = 0;
  Steps(5);
  system_->base.flagB = 0;
  Steps(1);
  EXPECT_EQ(system_->signOutFrames.value(), 0);
}

TEST_F(FrameTimeTest, ElapsedTimeIsZeroOnTheFirstStepAndWhenTheClockDidNotAdvance) {
  system_->base.flagA = 0;
  struct Row {
    u32 now;
    u32 elapsed;
  };
  // The step to 120 goes backwards and gives 0, but 120 is still stored as the last time. That is
  // why 200 then gives 80 and not 50.
  const Row rows[] = {{100, 0}, {150, 50}, {150, 0}, {120, 0}, {200, 80}};
  for (const Row& row : rows) {
    system_test::g_test_clock_ms = row.now;
    Steps(1);
    EXPECT_EQ(system_->base.elapsedMs.value(), row.elapsed) << "at " << row.now;
    EXPECT_EQ(system_->base.lastMs.value(), row.now);
  }
}

}  // namespace
