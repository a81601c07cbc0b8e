/*
 * Runs the game's input manager in guest memory against a scripted pad source. Each test starts
 * with a constructed manager that has no pads yet, and most then call CreateStandardControllers,
 * which sets the count to 4 and so decides where AddController begins its search. Operations are
 * reached both directly and through the class table, so the table's entries are checked as well.
 * Device state flows from the pad source through the current input system into the controllers
 * when the manager's update runs.
 */
#include "port/game/script/bridge/gamepad_input_manager.h"

#include <gtest/gtest.h>

#include "kit/system/input_system.h"
#include "port/game/core/input/gamepad_controller.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"
#include "testing/scripted_pad_source.h"

namespace {

class GamepadInputManagerTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    auto source = std::make_unique<orv::testing::ScriptedPadSource>();
    // The input system takes ownership of the source, so this plain pointer is good only until
    // input_ is reset.
    pads_ = source.get();
    input_ = std::make_unique<tol::input::InputSystem>(std::move(source));
    tol::input::SetCurrentInputSystem(input_.get());
    const u32 block = AllocateMemory(kInputManagerSize);
    manager_ = Translate<GamepadInputManager>(GamepadInputManager::Construct(Translate<GamepadInputManager>(block)));
  }
  void TearDown() override {
    // The global pointer is cleared first, so that it never points at a destroyed input system.
    tol::input::SetCurrentInputSystem(nullptr);
    input_.reset();
    GuestTest::TearDown();
  }
  orv::testing::ScriptedPadSource* pads_ = nullptr;
  std::unique_ptr<tol::input::InputSystem> input_;
  GamepadInputManager* manager_ = nullptr;
};

TEST_F(GamepadInputManagerTest, FirstVirtualOperationCreatesTheFourPadsOnce) {
  EXPECT_EQ(manager_->base.classTable, GamepadInputManagerClassTable());
  EXPECT_EQ(manager_->base.controllersCreated, 0);
  EXPECT_EQ(GuestVirtualCall<s32>(manager_->address(), manager_slot::kCreateControllers), 1);
  EXPECT_EQ(manager_->base.controllerCount, 4);
  EXPECT_EQ(manager_->base.controllersCreated, 1);
  for (s32 i = 0; i < 4; ++i) {
    const InputController* c = manager_->base.ControllerAt(i);
    ASSERT_NE(c, nullptr) << "pad " << i;
    EXPECT_EQ(c->padIndex, static_cast<u32>(i));
    EXPECT_EQ(c->classTable, GamepadControllerClassTable());
    for (u32 row = 0; row < kInputLayerRows; ++row) {
      for (u32 channel = 0; channel < kInputChannelCount; ++channel) {
        const bool repeats = (channel >= 13 && channel <= 16) || (channel >= 23 && channel <= 26);
        EXPECT_EQ(c->buttonFlags[row][channel], repeats ? button_flag::kAutoRepeat : 0)
            << "pad " << i << " row " << row << " channel " << channel;
      }
    }
  }
  // A second creation would store newly allocated pads, so an unchanged address shows that
  // controllersCreated stopped it.
  const u32 first = manager_->base.controllers[0];
  EXPECT_EQ(manager_->CreateStandardControllers(), 1);
  EXPECT_EQ(manager_->base.controllers[0], first) << "a second call changes nothing";
}

TEST_F(GamepadInputManagerTest, AddedPadsFillTheSlotsAfterTheStandardOnes) {
  // The answer 0 can mean slot 0 or failure; only the slot's content, checked next, tells them
  // apart.
  EXPECT_EQ(manager_->AddController(), 0u) << "before the standard pads, slot 0 is the first free one";
  EXPECT_NE(manager_->base.controllers[0], 0u);
  manager_->base.controllers[0] = 0u;
  manager_->CreateStandardControllers();
  // AddController leaves controllerCount at 4, so each call scans from slot 4 again and takes the
  // first empty one.
  for (u32 slot = 4; slot < 16; ++slot) {
    EXPECT_EQ(manager_->AddController(), slot);
    EXPECT_EQ(manager_->base.ControllerAt(static_cast<s32>(slot))->padIndex, slot);
    // Only CreateStandardControllers sets the auto-repeat flags; a pad added later keeps its flags
    // as constructed.
    EXPECT_EQ(manager_->base.ControllerAt(static_cast<s32>(slot))->buttonFlags[0][13], 0) << "no auto-repeat";
  }
  EXPECT_EQ(manager_->AddController(), 0u) << "all sixteen slots hold pads";
  manager_->base.controllerCount = -1;
  EXPECT_EQ(manager_->AddController(), 0u) << "a negative count is refused";
  EXPECT_EQ(manager_->base.controllerCount, -1);
}

TEST_F(GamepadInputManagerTest, DestructionDeletesThePadsAndRestoresTheBaseTable) {
  manager_->CreateStandardControllers();
  manager_->base.SetIdleTimerEnabled(1);
  // The checks below still read the manager, so this call must leave its own block allocated; the
  // argument passed is 0.
  GuestVirtualCall<void>(manager_->address(), manager_slot::kDeletingDestructor, 0u);
  EXPECT_EQ(manager_->base.classTable, InputManagerClassTable());
  for (u32 slot = 0; slot < 16; ++slot) {
    EXPECT_EQ(manager_->base.controllers[slot], 0u);
  }
  EXPECT_EQ(manager_->base.controllerCount, 4) << "the count stays";
  EXPECT_EQ(manager_->base.controllersCreated, 0);
}

TEST_F(GamepadInputManagerTest, ThePadsRunThroughTheManagersUpdate) {
  manager_->CreateStandardControllers();
  pads_->Connect(2);
  pads_->Set(2, {tol::input::buttons::kDpadDown});
  // Frame 32 has to be included, because that is the update in which pad 2 is expected to be
  // found.
  for (u32 frame = 0; frame <= 32; ++frame) {
    GuestVirtualCall<void>(manager_->address(), manager_slot::kUpdate, 0u, frame);
  }
  const InputController* c = manager_->base.ControllerAt(2);
  EXPECT_EQ(c->connectedReported, 1) << "found on its phase at frame 32";
  // Channel 24 is one of kAutoRepeatChannels, so the auto-repeat flag set at creation must survive
  // the update.
  EXPECT_EQ(c->buttonFlags[0][24], 0x3F) << "d-pad down pressed, with auto-repeat";
  EXPECT_EQ(manager_->base.CountConnectedControllers(), 1);
}

TEST_F(GamepadInputManagerTest, AddingAPadWithoutMemoryAnswersNoSlotAndLeavesItEmpty) {
  manager_->CreateStandardControllers();
  // Take every block a pad could fit in, from the largest down.
  std::vector<u32> taken;
  // Each size is allocated until it fails before the next smaller one is tried. Ending with the
  // pad's own size leaves no free block that could hold a pad.
  for (u32 size : {1u << 20, 1u << 16, 1u << 12, kGamepadControllerSize}) {
    for (u32 block = AllocatorA().Allocate(size, 0); block != 0; block = AllocatorA().Allocate(size, 0)) {
      taken.push_back(block);
    }
  }
  EXPECT_EQ(manager_->AddController(), 0u) << "no pad was made";
  EXPECT_EQ(manager_->base.controllers[4], 0u) << "slot 4 stays empty";
  for (u32 block : taken) {
    FreeMemory(block);
  }
  // The failed attempt stored 0 in the slot and left the count alone, so the same call now finds
  // slot 4 again.
  EXPECT_EQ(manager_->AddController(), 4u) << "with memory back, slot 4 is filled";
  EXPECT_NE(manager_->base.controllers[4], 0u);
}

TEST_F(GamepadInputManagerTest, PadsAddedPastTheFourStandardOnesAreNeverConnected) {
  manager_->CreateStandardControllers();
  ASSERT_EQ(manager_->AddController(), 4u);
  // Pad 0 is the control: its connection shows that these updates do detect devices, so pad 4
  // staying unconnected means something.
  pads_->Connect(0);
  for (u32 frame = 0; frame <= 64; ++frame) {
    GuestVirtualCall<void>(manager_->address(), manager_slot::kUpdate, 0u, frame);
  }
  EXPECT_EQ(manager_->base.ControllerAt(4)->connectedReported, 0) << "pad index 4 has no device";
  EXPECT_EQ(manager_->base.ControllerAt(0)->connectedReported, 1);
}

}  // namespace
