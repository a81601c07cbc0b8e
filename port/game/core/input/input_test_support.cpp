/*
 * Builds the input system that tests run against and tears it down again, and makes pads,
 * controllers and managers in guest memory. A controller from NewController starts as a real pad
 * and then gets a class table whose output slot appends to one static list, which tests read
 * through outputs(). SetUp has to run first, because the builders allocate guest memory.
 */
#include "port/game/core/input/input_test_support.h"

#include "port/game/core/memory/allocation_wrappers.h"
#include "testing/scripted_pad_source.h"

namespace input_test {

namespace {

void RecordOutput(PPCContext& ctx, u8*) {
  // Guest calls pass integer arguments from r3 on and the first float in f1, which holds it as a
  // double, so the level is narrowed here.
  InputTest::outputs().push_back({ctx.r[3].u32, static_cast<s32>(ctx.r[4].u32), static_cast<f32>(ctx.f[1].f64)});
}

void NoOperation(PPCContext&, u8*) {}

}  // namespace

std::vector<InputTest::Output>& InputTest::outputs() {
  static std::vector<Output> list;
  return list;
}

void InputTest::SetUp() {
  GuestTest::SetUp();
  auto source = std::make_unique<orv::testing::ScriptedPadSource>();
  pads_ = source.get();
  system_ = std::make_unique<tol::input::InputSystem>(std::move(source));
  tol::input::SetCurrentInputSystem(system_.get());
  // The list is static and outlives each fixture, so entries of an earlier test would show up
  // here.
  outputs().clear();
}

void InputTest::TearDown() {
  SetGamepadExtendedDevice({});
  // The current pointer is dropped before the system it points to is destroyed.
  tol::input::SetCurrentInputSystem(nullptr);
  system_.reset();
  GuestTest::TearDown();
}

GamepadController& InputTest::NewPad(u32 pad_index) {
  u32 block = AllocateMemory(kGamepadControllerSize);
  EXPECT_NE(block, 0u);
  GamepadController::Construct(Translate<GamepadController>(block), pad_index);
  return *Translate<GamepadController>(block);
}

InputController& InputTest::NewController() {
  if (recording_table_ == 0) {
    std::vector<u32> slots(controller_slot::kCount, orv::testing::ImageBuilder::Bind(&NoOperation, "no operation"));
    // Slot constants are byte offsets into a table of 4-byte entries, hence the division.
    slots[controller_slot::kSetOutput / 4] = orv::testing::ImageBuilder::Bind(&RecordOutput, "record output");
    slots[controller_slot::kDeletingDestructor / 4] =
        orv::testing::ImageBuilder::Bind(GuestEntry<&InputController::DeletingDestructor>, "delete");
    recording_table_ = image_.DispatchTable(slots);
  }
  // A pad supplies the channel map and flags; the table then makes it a plain controller.
  GamepadController& pad = NewPad(0);
  pad.base.classTable = recording_table_;
  return pad.base;
}

InputManager& InputTest::NewManager() {
  u32 block = AllocateMemory(kInputManagerSize);
  EXPECT_NE(block, 0u);
  auto* m = Translate<InputManager>(block);
  m->Construct();
  return *m;
}

f32 InputTest::Live(const InputController& c, u32 index) { return c.Word(c.StateBuffer(c.currentIndex), index); }

f32 InputTest::View(const InputController& c, u32 channel) {
  return (c.buttonFlags[0][channel] & button_flag::kHeld) ? c.Word(c.readBuffer, c.MappedIndex(channel)) : 0.0f;
}

void InputTest::SetLive(InputController& c, u32 index, f32 value) {
  c.SetWord(c.StateBuffer(c.currentIndex), index, value);
}

}  // namespace input_test
