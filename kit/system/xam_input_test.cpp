#include "kit/system/xam_input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "kit/core/guest_abi.h"
#include "kit/system/input_system.h"
#include "testing/guest_test.h"
#include "testing/scripted_pad_source.h"

namespace {

using namespace tol::kernel;
using tol::u32;
using tol::input::InputSystem;
using tol::input::PadState;
using orv::testing::ScriptedPadSource;

class XamInputTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    auto source = std::make_unique<ScriptedPadSource>();
    pads_ = source.get();
    system_ = std::make_unique<InputSystem>(std::move(source));
    tol::input::SetCurrentInputSystem(system_.get());
  }
  void TearDown() override {
    system_.reset();
    GuestTest::TearDown();
  }
  X_INPUT_STATE* State() { return tol::memory::Translate<X_INPUT_STATE>(0x40000000); }
  ScriptedPadSource* pads_ = nullptr;
  std::unique_ptr<InputSystem> system_;
};

TEST_F(XamInputTest, PresentPadsFillTheRecordAbsentOnesAnswerNotConnected) {
  pads_->Connect(1);
  pads_->Set(1, PadState{0x1001, 200, 10, -7850, 7849, 32767, -32768});
  EXPECT_EQ(XamInputGetState(1, 1, State()), kErrorSuccess);
  EXPECT_EQ(tol::memory::Load<tol::u16>(0x40000004), 0x1001u) << "buttons big-endian at +4";
  EXPECT_EQ(State()->gamepad.left_trigger, 200);
  EXPECT_EQ(State()->gamepad.thumb_lx, -7850);
  EXPECT_EQ(State()->gamepad.thumb_ry, -32768);
  u32 first = State()->packet_number;
  EXPECT_EQ(XamInputGetState(1, 1, State()), kErrorSuccess);
  EXPECT_EQ(State()->packet_number, first) << "same reading, same packet";
  pads_->Set(1, PadState{0x2000});
  XamInputGetState(1, 1, State());
  EXPECT_NE(State()->packet_number, first);

  for (u32 user : {0u, 2u, 3u, 4u, 1000u}) {
    EXPECT_EQ(XamInputGetState(user, 1, State()), kErrorDeviceNotConnected) << user;
  }
}

TEST_F(XamInputTest, InactiveInputReadsNeutralButStaysConnected) {
  pads_->Connect(0);
  pads_->Set(0, PadState{0xFFFF, 255, 255, 100, 100, 100, 100});
  bool active = false;
  system_->SetActiveCallback([&] { return active; });
  EXPECT_EQ(XamInputGetState(0, 1, State()), kErrorSuccess);
  EXPECT_EQ(State()->gamepad.buttons, 0u);
  EXPECT_EQ(State()->gamepad.thumb_lx, 0);
  active = true;
  XamInputGetState(0, 1, State());
  EXPECT_EQ(State()->gamepad.buttons, 0xFFFFu);
}

TEST_F(XamInputTest, VibrationReachesThePadThroughTheGuestRecord) {
  pads_->Connect(2);
  auto* vibration = tol::memory::Translate<X_INPUT_VIBRATION>(0x40000100);
  vibration->left_motor_speed = 0x1234;
  vibration->right_motor_speed = 0xFFFF;
  EXPECT_EQ(XamInputSetState(2, 0, vibration), kErrorSuccess);
  EXPECT_EQ(XamInputSetState(3, 0, vibration), kErrorDeviceNotConnected);
  auto sent = pads_->vibrations();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].left, 0x1234);
  EXPECT_EQ(sent[0].right, 0xFFFF);
}

TEST_F(XamInputTest, ExportsAreReachableThroughTheRegisterRecord) {
  pads_->Connect(0, {1, 2, 1});
  RegisterXamInputExports();
  auto* caps = tol::memory::Translate<X_INPUT_CAPABILITIES>(0x40000200);
  context().r[3].u64 = 0;
  context().r[4].u64 = 0;
  context().r[5].u64 = 0x40000200;
  tol::abi::GuestEntry<&XamInputGetCapabilities>(context(), tol::memory::Base());
  EXPECT_EQ(context().r[3].u64, kErrorSuccess);
  EXPECT_EQ(caps->type, 1);
  EXPECT_EQ(caps->subtype, 2);
  EXPECT_EQ(caps->flags, 1u);
}

// A virtual SDL game controller stands in for a real pad.
TEST(SDLPadSourceTest, AVirtualControllerIsPadZero) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 11, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  SDL_Joystick* joystick = SDL_JoystickOpen(device);
  ASSERT_NE(joystick, nullptr);
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed up
  auto source = tol::input::CreateSDLPadSource();
  PadState state;
  ASSERT_TRUE(source->GetState(0, state));
  EXPECT_EQ(state.buttons & tol::input::buttons::kA, tol::input::buttons::kA);
  EXPECT_EQ(state.thumb_ly, 32767) << "up is positive in the pad record";
  EXPECT_FALSE(source->GetState(1, state)) << "one controller, one pad";
  source.reset();
  SDL_JoystickClose(joystick);
  SDL_JoystickDetachVirtual(device);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
