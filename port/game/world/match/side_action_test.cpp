/*
 * Steps MatchMode::UpdateSideAction one frame at a time for the first side and checks its states,
 * cursor phases, shown count and events. The fixture chooses tuning values that make the sums come
 * out round, places the cursor on cell (1, 1) and records each state change as the listener sees
 * it. A press counts only over a usable cell, so tests that press the button settle the cursor
 * first. The last test replaces the fixture's input with a real manager and pad fed by a virtual
 * SDL controller.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kit/system/input_system.h"
#include "port/game/core/input/gamepad_controller.h"
#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/world/match/side_test_support.h"
#include "port/game/world/nodes/hex_grid.h"
#include "port/game/world/nodes/type_node_set.h"
#include "testing/recording_class.h"

namespace {

constexpr s32 kSlot = 2;
constexpr u32 kNotifySlot = 4;

class SideActionTest : public match_test::SidesFixture {
 protected:
  void SetUp() override {
    SidesFixture::SetUp();
    SideTuning& k = GetSideTuning();
    // With the default frame of 0.25 each charging frame adds 0.25 / 0.5 = 0.5, so the charge is
    // full two frames after the press.
    k.chargeDuration = 0.5f;
    k.stickScale = 2.0f;
    k.stickScaleAlt = 3.0f;
    k.deadZone = 0.1f;
    k.moveThreshold = 0.01f;
    k.accelRamp = 1.0f;
    // Makes the boost 1 + (1 - 1) * r = 1, so how long the stick was held never alters the
    // distances expected below.
    k.accelMax = 1.0f;
    k.selectGlideScale = 1.0f;

    AttachPad(kSlot);
    // r4 carries the event code and r5 its argument. The states are copied during the call itself,
    // which proves that both were written before the event was sent.
    sink_->OnCall(kNotifySlot, [this](tol::PPCContext& context) {
      if (context.r[4].u32 == 27) {
        EXPECT_EQ(context.r[5].u32, tol::memory::HostToGuest(&A()));
        changes_.push_back({A().previousState, A().state});
      }
    });
    set_ = LoadSet({});

    // The counts the match mode's set-up gives the side from the node
    // set's parameters.
    SideActionState& a = M().firstAction;
    a.target = -1;
    a.allowed = 2;
    a.limited = 1;
    const f32 rect[4] = {-100.0f, -100.0f, 100.0f, 100.0f};
    SideAimBlock::ResetTo(&M().firstAim, rect, 0, 0);
    const GridPoint centre = CellCentreOf(1, 1);
    // The step starts from the free position, so setting x alone would be lost in the first free
    // frame.
    M().firstAim.x = M().firstAim.freeX = centre.x;
    M().firstAim.y = M().firstAim.freeY = centre.y;
  }
  void Set(s32 channel, bool held, f32 value = 1.0f) { SetFlags(channel, held ? 0x01 : 0x00, value); }
  SideActionState& A() { return M().firstAction; }
  SideAimBlock& Aim() { return M().firstAim; }
  void Frame(bool button, f32 dt = 0.25f, s32 slot = kSlot, u8 locked = 0) {
    Set(4, button);
    MatchMode::UpdateSideAction(mode_, slot, &Aim(), &A(), locked, dt);
  }
  // Shows the cursor and lets it settle on its cell.
  void Settle() {
    // One frame brings the cursor in, the next finds the cell, and the third makes it usable,
    // since the step refuses a target in the frame the hovered cell changes.
    for (int i = 0; i < 3; ++i) {
      Frame(false);
    }
    ASSERT_EQ(Aim().phase, 5);
    ASSERT_EQ(Aim().targetUsable, 1);
  }
  struct Change {
    s32 from;
    s32 to;
    bool operator==(const Change&) const = default;
  };
  // The state changes as the listener hears them.
  std::vector<Change> Changes() const { return changes_; }
  std::vector<Change> changes_;
  u32 set_ = 0;
};

TEST_F(SideActionTest, PressChargeFireAndRecover) {
  Settle();
  const s32 cell = TypeNodeSet::CellIndex(set_, 1, 1);
  EXPECT_EQ(A().target, cell);
  const GridPoint centre = CellCentreOf(1, 1);
  EXPECT_EQ(A().targetX, centre.x) << "the target's centre";
  EXPECT_EQ(A().targetY, centre.y);

  std::vector<s32> states;
  Frame(true);  // press
  states.push_back(A().state);
  EXPECT_EQ(Aim().phase, 3) << "the cursor glides";
  Frame(true);  // half charged
  states.push_back(A().state);
  Frame(true);  // full: fire
  states.push_back(A().state);
  EXPECT_EQ(Aim().phase, 4);
  Frame(true);  // the shot lands
  states.push_back(A().state);
  EXPECT_EQ(A().used, 1);
  EXPECT_EQ(M().overlay.actionCount[0], 1);
  EXPECT_EQ(M().backgroundDirty, 1);
  EXPECT_EQ(A().waitRelease, 0) << "set only while recovering";
  // Progress falls from 1 by 0.25 a frame and must drop below zero, not just reach it, so recovery
  // takes five frames. The limit of 8 ends the loop if the state never changes.
  for (int i = 0; i < 8 && A().state == 4; ++i) {
    Frame(true);
    EXPECT_EQ(A().waitRelease, 1);
  }
  states.push_back(A().state);
  EXPECT_EQ(states, (std::vector<s32>{2, 2, 3, 4, 0}));
  EXPECT_EQ(Changes(), (std::vector<Change>{{0, 2}, {2, 3}, {3, 4}, {4, 0}}));
  EXPECT_EQ(Aim().phase, 5) << "the fired cursor is free again";
  sink_->Clear();
  Frame(true);
  EXPECT_EQ(A().state, 0) << "the held button waits for its release";
  // The latch is lifted in a frame that sees the button up; the press after it charges again.
  Frame(false);
  Frame(true);
  EXPECT_EQ(A().state, 2);
}

TEST_F(SideActionTest, AReleaseBeforeFullChargeCancelsAndDecays) {
  Settle();
  Frame(true);
  // The release frame still adds its 0.5 before the button is looked at, which is why progress is
  // 0.5 and not 0.
  Frame(false);
  EXPECT_EQ(A().state, 1);
  EXPECT_EQ(Aim().phase, 5);
  EXPECT_EQ(A().progress, 0.5f);
  Frame(false);  // 0.5 - 0.25 * 2 reaches the floor
  EXPECT_EQ(A().state, 0);
  EXPECT_EQ(A().progress, 0.0f);
  EXPECT_EQ(Changes(), (std::vector<Change>{{0, 2}, {2, 1}, {1, 0}}));
}

TEST_F(SideActionTest, ARefusedActionIsHeardOnEveryHeldFrameAndChangesNothing) {
  A().used = 2;  // none left
  // With no actions left the cursor would otherwise be hidden, no cell would become usable and the
  // refusal would never be reached.
  A().alwaysShow = 1;
  Settle();
  for (int i = 0; i < 3; ++i) {
    Frame(true);
    EXPECT_EQ(A().state, 0);
    EXPECT_EQ(A().waitRelease, 0);
  }
  EXPECT_EQ(Heard(30).size(), 3u);
  EXPECT_EQ(Heard(27).size(), 0u);
  EXPECT_EQ(M().overlay.actionCount[0], 0);

  // Unlimited, the same side acts and always shows two.
  A().limited = 0;
  Frame(true);
  EXPECT_EQ(A().state, 2);
  EXPECT_EQ(M().overlay.actionCount[0], 2);
}

TEST_F(SideActionTest, UsedActionsComeBackAfterTheReloadTime) {
  A().used = 2;
  A().reloadTime = 0.5f;
  // The clock goes to 0.25 and then to 0.5, which reaches the reload time, gives one action back
  // and leaves 0. No settling is needed, as restoring does not depend on the cursor.
  Frame(false);
  EXPECT_EQ(A().used, 2);
  EXPECT_EQ(A().reloadClock, 0.25f);
  Frame(false);
  EXPECT_EQ(A().used, 1);
  EXPECT_EQ(A().reloadClock, 0.0f);
  EXPECT_EQ(M().overlay.actionCount[0], 1) << "written again";
  Frame(false, 0.25f, -1);
  EXPECT_EQ(A().reloadClock, 0.0f) << "no restoring without live input";
  // Live input is back in the next two frames, so the zero reload time alone is what holds
  // restoring off.
  A().reloadTime = 0.0f;
  Frame(false);
  Frame(false);
  EXPECT_EQ(A().used, 1) << "a reload time of zero restores nothing";
}

TEST_F(SideActionTest, NoControllerOrALockedSideReadsNothingAndHidesTheCursor) {
  Settle();
  Frame(true);
  ASSERT_EQ(A().state, 2);
  struct Row {
    const char* what;
    s32 slot;
    u8 locked;
    s32 count;
  };
  // Slot 16 is not negative, so it counts as live input and keeps the cursor wanted even though no
  // controller answers there. Slot -1 and the locked side skip the input altogether, and only the
  // lock turns the shown count to 0.
  for (Row r : {Row{"slot -1", -1, 0, 2}, Row{"slot 16", 16, 0, 2}, Row{"locked", kSlot, 1, 0}}) {
    // Each row ends the charge, so state, phase and progress are put back for the next. The button
    // is passed as held, yet none of the rows may read it: progress goes from 0.25 to 0.25 + 0.1 /
    // 0.5 = 0.45, short of full, and the charge drops.
    A().state = 2;
    Aim().phase = 3;
    A().progress = 0.25f;
    Frame(true, 0.1f, r.slot, r.locked);
    EXPECT_EQ(A().state, 1) << r.what << ": the charge resolves as a release";
    EXPECT_EQ(A().liveInput, r.slot == 16 ? 1 : 0) << r.what;
    EXPECT_EQ(M().overlay.actionCount[0], r.count) << r.what;
    EXPECT_EQ(Aim().wantVisible, r.slot == 16 ? 1 : 0) << r.what;
  }
}

TEST_F(SideActionTest, TheStickMovesTheCursorWithTheFallbackInsideTheDeadZone) {
  Settle();
  const f32 x0 = Aim().freeX;
  const f32 y0 = Aim().freeY;
  Set(5, true, 0.5f);
  Set(6, true, 0.25f);
  Frame(false, 0.5f);
  EXPECT_EQ(Aim().freeX, x0 + 0.5f * 2.0f * 0.5f);
  EXPECT_EQ(Aim().freeY, y0 - 0.5f * 2.0f * 0.25f) << "the stick's y is turned";

  Set(5, true, 0.05f);  // inside the dead zone
  // The cleared flag makes the channel read as 0 although the value passed defaults to 1.
  // Otherwise y alone would leave the dead zone and the fallback would not be used.
  Set(6, false);
  Set(9, true, -0.5f);
  Set(10, true, 0.0f);
  const f32 x1 = Aim().freeX;
  Frame(false, 0.5f);
  EXPECT_EQ(Aim().freeX, x1 - 0.5f) << "the fallback stick";

  // The fallback still gives x = -0.5, so y moves by -(2 * -0.5) * 0.5 = 0.5.
  match_set::RotatedLayout(set_) = 1;
  const f32 y2 = Aim().freeY;
  Frame(false, 0.5f);
  EXPECT_EQ(Aim().freeY, y2 + 0.5f) << "rotated: y moves by -s * x";
}

}  // namespace

// The real input manager and pad, fed by a virtual SDL game controller: the
// right trigger is channel 4, the left stick the fallback channels 9 and 10.
TEST_F(SideActionTest, AVirtualControllerDrivesTheSideThroughTheRealPad) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  SDL_Joystick* joystick = SDL_JoystickOpen(device);
  ASSERT_NE(joystick, nullptr);
  tol::input::InputSystem system(tol::input::CreateSDLPadSource());
  // The system is a local of this test, so the current pointer is cleared again before the end.
  tol::input::SetCurrentInputSystem(&system);

  const u32 manager_block = AllocateMemory(kInputManagerSize);
  InputManager& manager = *Translate<InputManager>(manager_block);
  manager.Construct();
  const u32 pad_block = AllocateMemory(kGamepadControllerSize);
  GamepadController::Construct(Translate<GamepadController>(pad_block), 0);
  GamepadController& pad = *Translate<GamepadController>(pad_block);
  // Only this slot gets the real pad, and the manager that holds it takes the place of the
  // fixture's.
  manager.controllers[kSlot] = pad_block;
  Translate<SystemServicesBase>(SystemServicesInstance().value())->inputManager = manager_block;

  const auto frame = [&](f32 dt) {
    // Polled before the action update, so an axis set just before a frame counts in that same
    // frame.
    pad.Update(0, 0);
    MatchMode::UpdateSideAction(mode_, kSlot, &Aim(), &A(), 0, dt);
  };
  pad.Update(0, 0);  // the first poll opens the controller
  for (int i = 0; i < 3; ++i) {
    frame(0.25f);
  }
  ASSERT_EQ(A().liveInput, 1);
  ASSERT_EQ(Aim().phase, 5);
  ASSERT_EQ(Aim().targetUsable, 1);

  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  frame(0.25f);
  EXPECT_EQ(A().state, 2) << "the trigger starts the charge";
  // The trigger's raw axis rests at its lowest value, so this lets it go completely.
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  frame(0.25f);
  EXPECT_EQ(A().state, 1) << "released early";

  const f32 x0 = Aim().freeX;
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
  frame(0.25f);
  const f32 x = manager.GetChannelValue(kSlot, 9);
  EXPECT_GT(x, 0.99f) << "through channel 9's flag byte and value";
  EXPECT_EQ(manager.GetChannelValue(kSlot, 5), 0.0f) << "the main stick rests";
  // Uses fma just as the cursor's step does, so the results match to the last bit; 2 is the
  // fixture's stick scale.
  EXPECT_EQ(Aim().freeX, std::fma(2.0f * x, 0.25f, x0)) << "the fallback stick moves the cursor";

  tol::input::SetCurrentInputSystem(nullptr);
  SDL_JoystickClose(joystick);
  SDL_JoystickDetachVirtual(device);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}
