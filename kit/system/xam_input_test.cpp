/*
 * Tests the controller exports against records in guest memory, with input coming from a scripted
 * source, the keyboard, a pad script or a virtual SDL controller. The base fixture installs an
 * input system around the scripted source, and the keyboard fixture adds a focused window to it. A
 * test sets the input, calls the export and checks the record the title would see. The SDL test
 * stands apart and asks its pad source directly.
 */
#include "kit/system/xam_input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "kit/core/guest_abi.h"
#include "kit/host/window.h"
#include "kit/system/input_system.h"
#include "kit/system/pad_script.h"
#include "testing/guest_test.h"
#include "testing/pad_record.h"
#include "testing/scripted_pad_source.h"

namespace {

using namespace tol::kernel;
using tol::u32;
using tol::input::InputSystem;
using tol::input::PadControl;
using tol::input::PadState;
namespace buttons = tol::input::buttons;
using orv::testing::ScriptedPadSource;
using Record = orv::testing::PadRecord;

// The input system owns the pad source, and pads_ only borrows it so that tests can plug pads in
// and set their readings. It must not be used once system_ is reset or given another source.
class XamInputTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    auto source = std::make_unique<ScriptedPadSource>();
    // Taken before the move, which leaves source empty.
    pads_ = source.get();
    system_ = std::make_unique<InputSystem>(std::move(source));
    tol::input::SetCurrentInputSystem(system_.get());
  }
  void TearDown() override {
    // The input system goes first, while the guest environment of the base fixture still stands.
    system_.reset();
    GuestTest::TearDown();
  }
  // A host pointer to guest address 0x40000000, so what the export writes through it can also be
  // loaded by guest address.
  X_INPUT_STATE* State() { return tol::memory::Translate<X_INPUT_STATE>(0x40000000); }
  ScriptedPadSource* pads_ = nullptr;
  std::unique_ptr<InputSystem> system_;
};

TEST_F(XamInputTest, PresentPadsFillTheRecordAbsentOnesAnswerNotConnected) {
  pads_->Connect(1);
  // The values go in field order: buttons, left and right trigger, then left X, left Y, right X
  // and right Y. They include both ends of the signed 16-bit range.
  pads_->Set(1, PadState{0x1001, 200, 10, -7850, 7849, 32767, -32768});
  EXPECT_EQ(XamInputGetState(1, 1, State()), kErrorSuccess);
  EXPECT_EQ(tol::memory::Load<tol::u16>(0x40000004), 0x1001u) << "buttons big-endian at +4";
  EXPECT_EQ(State()->gamepad.left_trigger, 200);
  EXPECT_EQ(State()->gamepad.thumb_lx, -7850);
  EXPECT_EQ(State()->gamepad.thumb_ry, -32768);
  u32 first = State()->packet_number;
  EXPECT_EQ(XamInputGetState(1, 1, State()), kErrorSuccess);
  EXPECT_EQ(State()->packet_number, first) << "same reading, same packet";
  // The fields left out are zero, so this reading differs from the last in more than its buttons,
  // and the packet number has to move.
  pads_->Set(1, PadState{0x2000});
  XamInputGetState(1, 1, State());
  EXPECT_NE(State()->packet_number, first);

  // Only pad 1 was connected and no window is attached, so user 0 has no keyboard to fall back on.
  // Far too large an index gets the same answer as an unplugged pad.
  for (u32 user : {0u, 2u, 3u, 4u, 1000u}) {
    EXPECT_EQ(XamInputGetState(user, 1, State()), kErrorDeviceNotConnected) << user;
  }
}

TEST_F(XamInputTest, InactiveInputReadsNeutralButStaysConnected) {
  pads_->Connect(0);
  pads_->Set(0, PadState{0xFFFF, 255, 255, 100, 100, 100, 100});
  bool active = false;
  // The callback captures the flag by reference, so setting active below changes the next read
  // without installing it again.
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
  // The refused call for user 3 must leave nothing behind, so exactly one vibration is expected.
  auto sent = pads_->vibrations();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].left, 0x1234);
  EXPECT_EQ(sent[0].right, 0xFFFF);
}

TEST_F(XamInputTest, ExportsAreReachableThroughTheRegisterRecord) {
  // These three numbers come back below as the type, subtype and flags of the capabilities record.
  pads_->Connect(0, {1, 2, 1});
  RegisterXamInputExports();
  auto* caps = tol::memory::Translate<X_INPUT_CAPABILITIES>(0x40000200);
  // Registers r3 to r5 carry the arguments in order: user index, flags and the guest address of
  // the record. The result comes back in r3.
  context().r[3].u64 = 0;
  context().r[4].u64 = 0;
  context().r[5].u64 = 0x40000200;
  tol::abi::GuestEntry<&XamInputGetCapabilities>(context(), tol::memory::Base());
  EXPECT_EQ(context().r[3].u64, kErrorSuccess);
  EXPECT_EQ(caps->type, 1);
  EXPECT_EQ(caps->subtype, 2);
  EXPECT_EQ(caps->flags, 1u);
}

// A window that is open and has the focus: the keyboard plays in it.
class FocusedWindow final : public tol::ui::Window {
 public:
  bool IsOpen() const override { return true; }
  bool HasFocus() const override { return true; }
  // Fixed answers that complete the window interface; the tests here check none of them.
  tol::u32 GetActualPhysicalWidth() const override { return 1280; }
  tol::u32 GetActualPhysicalHeight() const override { return 720; }
  tol::u32 GetDpi() const override { return 96; }
};

// The | operator promotes narrow masks to int; this brings the result back to 16 bits.
constexpr tol::u16 Bits(int bits) { return static_cast<tol::u16>(bits); }

// Attaches a focused window and connects no controller, so pad 0 is the keyboard alone until a
// test plugs one in.
class KeyboardPadTest : public XamInputTest {
 protected:
  void SetUp() override {
    XamInputTest::SetUp();
    system_->AttachWindow(&window_);
  }
  // Pad 0 as the game reads it through the export.
  Record Read() {
    EXPECT_EQ(XamInputGetState(0, 1, State()), kErrorSuccess);
    // Turns the big-endian guest fields into a plain record that can be compared in one step.
    return orv::testing::RecordOf(State()->gamepad);
  }
  // The list is the complete set of held controls: whatever was held before is released first, and
  // an empty list lets go of everything.
  void Hold(std::initializer_list<PadControl> controls) {
    system_->keyboard().ReleaseAll();
    for (PadControl c : controls) {
      system_->keyboard().Set(c, true);
    }
  }
  // As a member of the derived class it would be destroyed before system_, but TearDown has
  // already reset the input system by then, so the attached window outlives its user.
  FocusedWindow window_;
};

TEST_F(KeyboardPadTest, HeldControlsMakeTheRecordWithFullDeflections) {
  struct Row {
    const char* what;
    std::vector<PadControl> held;
    // Same field order as the pad state; values left out are zero. In {0, 0, 0, 0, 32767} the
    // fifth value is the left stick's Y.
    Record record;
  };
  // A key pushes its stick to the end of the signed 16-bit range, 32767 for up or right and -32768
  // for down or left. Opposite keys cancel on their own axis only: left, right and up together
  // give X 0 and Y 32767.
  const Row rows[] = {
      {"nothing", {}, {}},
      {"A", {PadControl::kA}, {buttons::kA}},
      {"B", {PadControl::kB}, {buttons::kB}},
      {"X", {PadControl::kX}, {buttons::kX}},
      {"Y", {PadControl::kY}, {buttons::kY}},
      {"Start", {PadControl::kStart}, {buttons::kStart}},
      {"Back", {PadControl::kBack}, {buttons::kBack}},
      {"left shoulder", {PadControl::kLeftShoulder}, {buttons::kLeftShoulder}},
      {"right shoulder", {PadControl::kRightShoulder}, {buttons::kRightShoulder}},
      {"left thumb", {PadControl::kLeftThumb}, {buttons::kLeftThumb}},
      {"right thumb", {PadControl::kRightThumb}, {buttons::kRightThumb}},
      {"pad up", {PadControl::kDpadUp}, {buttons::kDpadUp}},
      {"pad down", {PadControl::kDpadDown}, {buttons::kDpadDown}},
      {"pad left", {PadControl::kDpadLeft}, {buttons::kDpadLeft}},
      {"pad right", {PadControl::kDpadRight}, {buttons::kDpadRight}},
      {"left trigger", {PadControl::kLeftTrigger}, {0, 255, 0}},
      {"right trigger", {PadControl::kRightTrigger}, {0, 0, 255}},
      {"left stick up", {PadControl::kLeftStickUp}, {0, 0, 0, 0, 32767}},
      {"left stick down", {PadControl::kLeftStickDown}, {0, 0, 0, 0, -32768}},
      {"left stick left", {PadControl::kLeftStickLeft}, {0, 0, 0, -32768, 0}},
      {"left stick right", {PadControl::kLeftStickRight}, {0, 0, 0, 32767, 0}},
      {"right stick up", {PadControl::kRightStickUp}, {0, 0, 0, 0, 0, 0, 32767}},
      {"right stick down", {PadControl::kRightStickDown}, {0, 0, 0, 0, 0, 0, -32768}},
      {"right stick left", {PadControl::kRightStickLeft}, {0, 0, 0, 0, 0, -32768, 0}},
      {"right stick right", {PadControl::kRightStickRight}, {0, 0, 0, 0, 0, 32767, 0}},
      // Held together they combine; a diagonal is full on both axes.
      {"A, Start and pad up",
       {PadControl::kA, PadControl::kStart, PadControl::kDpadUp},
       {Bits(buttons::kA | buttons::kStart | buttons::kDpadUp)}},
      {"up and right", {PadControl::kLeftStickUp, PadControl::kLeftStickRight}, {0, 0, 0, 32767, 32767}},
      {"down and left on the right stick",
       {PadControl::kRightStickDown, PadControl::kRightStickLeft},
       {0, 0, 0, 0, 0, -32768, -32768}},
      {"left and right cancel",
       {PadControl::kLeftStickLeft, PadControl::kLeftStickRight, PadControl::kLeftStickUp},
       {0, 0, 0, 0, 32767}},
      {"both triggers and both sticks",
       {PadControl::kLeftTrigger, PadControl::kRightTrigger, PadControl::kLeftStickDown, PadControl::kRightStickRight},
       {0, 255, 255, 0, -32768, 32767, 0}},
  };
  for (const Row& r : rows) {
    // Hold takes an initializer_list, which a vector does not convert to, so the row's keys are
    // released here and pressed one by one.
    Hold({});
    for (PadControl c : r.held) {
      system_->keyboard().Set(c, true);
    }
    EXPECT_EQ(Read(), r.record) << r.what;
  }
  Hold({PadControl::kA, PadControl::kB});
  // Releasing one key must not disturb the other, so only B is left.
  system_->keyboard().Set(PadControl::kA, false);
  EXPECT_EQ(Read(), Record{buttons::kB}) << "one of two let go of";
}

TEST_F(KeyboardPadTest, WithoutAControllerTheKeyboardIsPadZeroAndOnlyPadZero) {
  auto* caps = tol::memory::Translate<X_INPUT_CAPABILITIES>(0x40000200);
  EXPECT_EQ(XamInputGetCapabilities(0, 1, caps), kErrorSuccess);
  EXPECT_EQ(caps->type, 1) << "a gamepad";
  auto* vibration = tol::memory::Translate<X_INPUT_VIBRATION>(0x40000100);
  // No controller is connected to receive this speed, yet the call has to succeed because the
  // keyboard counts as a pad.
  vibration->left_motor_speed = 0x8000;
  EXPECT_EQ(XamInputSetState(0, 0, vibration), kErrorSuccess) << "a pad without motors is still a pad";
  for (u32 user : {1u, 2u, 3u}) {
    EXPECT_EQ(XamInputGetState(user, 1, State()), kErrorDeviceNotConnected) << user;
    EXPECT_EQ(XamInputGetCapabilities(user, 1, caps), kErrorDeviceNotConnected) << user;
  }
  EXPECT_EQ(XamInputGetState(0xFF, 1, State()), kErrorSuccess) << "any user: pad 0";

  // The keyboard is present only through its window, so detaching it leaves pad 0 with no device
  // at all.
  system_->AttachWindow(nullptr);
  EXPECT_EQ(XamInputGetState(0, 1, State()), kErrorDeviceNotConnected) << "no window, no keyboard";
}

TEST_F(KeyboardPadTest, AControllerAndTheKeyboardTogetherGiveTheCombinedState) {
  struct Row {
    const char* what;
    PadState controller;
    std::vector<PadControl> keys;
    Record record;
  };
  // Buttons are joined, while each trigger and axis takes the value further from rest. Left Y
  // -20000 against the up key's 32767 gives 32767. Left X -32768 against the right key's 32767
  // stays -32768, as its magnitude is larger by one. Triggers 90 and 200 with the left trigger key
  // held give 255 and 200.
  const Row rows[] = {
      {"buttons on either", PadState{buttons::kB}, {PadControl::kA}, {Bits(buttons::kA | buttons::kB)}},
      {"the same button on both", PadState{buttons::kA}, {PadControl::kA}, {buttons::kA}},
      {"the controller alone",
       PadState{buttons::kY, 100, 20, 1000, -2000, 3000, -4000},
       {},
       {buttons::kY, 100, 20, 1000, -2000, 3000, -4000}},
      {"the larger deflection of each axis",
       PadState{0, 0, 0, 12000, -20000, -30000, 0},
       {PadControl::kLeftStickUp, PadControl::kRightStickRight},
       {0, 0, 0, 12000, 32767, 32767, 0}},
      {"a controller pushed further than an opposite key",
       PadState{0, 0, 0, -32768, 0, 0, 0},
       {PadControl::kLeftStickRight},
       {0, 0, 0, -32768, 0}},
      {"the larger trigger", PadState{0, 90, 200, 0, 0, 0, 0}, {PadControl::kLeftTrigger}, {0, 255, 200}},
  };
  pads_->Connect(0);
  for (const Row& r : rows) {
    pads_->Set(0, r.controller);
    // Keys of the previous row must go, or they would join this row's controller reading.
    Hold({});
    for (PadControl c : r.keys) {
      system_->keyboard().Set(c, true);
    }
    EXPECT_EQ(Read(), r.record) << r.what;
  }

  // Unplugged with B held on it: the keyboard's A stays, nothing of the
  // controller is left pressed; plugged in again it joins at once.
  pads_->Set(0, PadState{buttons::kB, 255, 255, 32767, 32767, 32767, 32767});
  Hold({PadControl::kA});
  // The parentheses round the record keep the commas inside its braces from splitting the macro's
  // arguments.
  EXPECT_EQ(Read(), (Record{Bits(buttons::kA | buttons::kB), 255, 255, 32767, 32767, 32767, 32767}));
  pads_->Disconnect(0);
  // Triggers and sticks were at full deflection a moment ago, so comparing the whole record shows
  // that they fell back to zero along with B.
  EXPECT_EQ(Read(), Record{buttons::kA});
  pads_->Connect(0);
  pads_->Set(0, PadState{buttons::kX});
  EXPECT_EQ(Read(), Record{Bits(buttons::kA | buttons::kX)});
  // With the keys released, the X still held on the controller must remain.
  Hold({});
  EXPECT_EQ(Read(), Record{buttons::kX});

  // Both drive pad 0 only: the controller's pad 1 stays its own.
  pads_->Connect(1);
  pads_->Set(1, PadState{buttons::kY});
  // A is held on the keyboard while pad 1 is read; if it leaked there, the buttons would be A and
  // Y together.
  Hold({PadControl::kA});
  ASSERT_EQ(XamInputGetState(1, 1, State()), kErrorSuccess);
  EXPECT_EQ(State()->gamepad.buttons, buttons::kY);
}

TEST_F(KeyboardPadTest, WhileTheGameTakesNoInputKeysReadNeutral) {
  bool active = false;
  system_->SetActiveCallback([&] { return active; });
  Hold({PadControl::kStart, PadControl::kLeftStickLeft});
  EXPECT_EQ(Read(), Record{});
  // The keys are not pressed again: those held while input was inactive show up as soon as it
  // becomes active.
  active = true;
  EXPECT_EQ(Read(), (Record{buttons::kStart, 0, 0, -32768, 0}));
}

TEST_F(KeyboardPadTest, APadScriptStaysTheOnlySource) {
  std::string error;
  auto steps = tol::input::ParsePadScript("b@1-1000", error);
  ASSERT_TRUE(steps.has_value()) << error;
  // Replaces the source that pads_ points to, so pads_ is not to be used from here on.
  system_->SetSource(std::make_unique<tol::input::ScriptedPadSource>(std::move(*steps)));
  Hold({PadControl::kA, PadControl::kLeftStickUp});
  EXPECT_EQ(Read(), Record{buttons::kB}) << "the keys do not join the script";
  // With an ordinary source this callback makes pads read neutral, as the tests above show; a
  // script has to play on regardless.
  system_->SetActiveCallback([] { return false; });
  EXPECT_EQ(Read(), Record{buttons::kB}) << "the script plays whatever has the focus";
}

// A virtual SDL game controller stands in for a real pad.
TEST(SDLPadSourceTest, AVirtualControllerIsPadZero) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  // Six axes, eleven buttons and no hats. The answer is a device index, or a negative number on
  // failure.
  int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 11, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  // SDL sets virtual buttons and axes through an open joystick, so the test keeps its own handle
  // beside the one the source uses.
  SDL_Joystick* joystick = SDL_JoystickOpen(device);
  ASSERT_NE(joystick, nullptr);
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
  // SDL counts down as positive on Y, so the source has to flip the sign. Plain negation would
  // give 32768, one more than 16 signed bits hold, hence the 32767 expected below.
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed up
  auto source = tol::input::CreateSDLPadSource();
  PadState state;
  ASSERT_TRUE(source->GetState(0, state));
  EXPECT_EQ(state.buttons & tol::input::buttons::kA, tol::input::buttons::kA);
  EXPECT_EQ(state.thumb_ly, 32767) << "up is positive in the pad record";
  EXPECT_FALSE(source->GetState(1, state)) << "one controller, one pad";
  // Torn down in reverse: the source lets go of the controller before the joystick is closed,
  // detached and the subsystem shut down.
  source.reset();
  SDL_JoystickClose(joystick);
  SDL_JoystickDetachVirtual(device);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
