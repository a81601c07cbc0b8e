/*
 * Checks the pad channel natives by calling them at their guest addresses. The first fixture lays
 * out a system object, an input manager and two controllers in guest memory and sets flag bytes
 * directly; its table-wide tests loop over the rows, so a new row is covered without new code. The
 * second fixture runs the real manager's update on scripted pad states and checks which channels a
 * press reaches. Both publish their system object through SystemServicesInstance before a native
 * is called, since the natives find the manager that way.
 */
#include "port/game/script/natives/pad_channel_natives.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kit/core/guest_abi.h"
#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/input/input_test_support.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/script/vm/script_container.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"

namespace {

// Differs from 0, 1, -1 and the pad indices used here, so a result that was not written cannot
// pass for an answer.
constexpr s32 kUntouched = 77;  // the result a native finds and may leave
// The primary and argument pads are different slots, so a native that reads the wrong one finds a
// clear bit and fails.
constexpr u32 kPrimary = 2;
constexpr u32 kArgumentPad = 5;

// Holds guest addresses and translates them on each use. The tests count on reserved memory
// starting as zero, because they expect clear flags and empty slots without clearing them first.
class PadChannelNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    system_ = image_.Reserve(kSystemServicesBaseSize, 16);
    manager_ = image_.Reserve(kInputManagerSize, 16);
    SystemServicesInstance() = system_;
    Sys().inputManager = manager_;
    // A count of 8 takes in slots 2 and 5 but not slot 12, which the search test uses to tell a
    // counted search from a full scan.
    Manager().controllerCount = 8;
    Manager().hasPrimary = 1;
    Manager().primaryController = static_cast<s32>(kPrimary);
    pads_[0] = NewPad(kPrimary);
    pads_[1] = NewPad(kArgumentPad);
  }

  // The manager's slot stores the guest address of the controller, and that same address is the
  // handle the tests keep.
  u32 NewPad(u32 slot) {
    const u32 pad = image_.Reserve(sizeof(InputController), 16);
    Manager().controllers[slot] = pad;
    return pad;
  }
  SystemServicesBase& Sys() { return *Translate<SystemServicesBase>(system_); }
  InputManager& Manager() { return *Translate<InputManager>(manager_); }
  InputController& Pad(u32 pad) { return *Translate<InputController>(pad); }

  // The pad a row reads in the fixture.
  u32 PadFor(const PadChannelQuery& q) {
    // Both primary modes read slot 2; the argument modes read slot 5, which is also the default
    // argument of Call.
    const bool primary = q.mode == PadChannelMode::GatedPrimary || q.mode == PadChannelMode::UngatedPrimary;
    return primary ? pads_[0] : pads_[1];
  }

  // Calls the native of the row at its guest address with argument 0 `pad`
  // and a result of integer kUntouched; answers the result.
  ScriptValue Call(const PadChannelQuery& q, u32 pad = kArgumentPad) {
    // A new record per call keeps one native's result from leaking into the next check.
    const u32 record = orv::testing::NativeCallBuilder(image_).Int(static_cast<s32>(pad)).Build();
    NativeCallRecord* r = Translate<NativeCallRecord>(record);
    // Preset so that a native which returns without writing can be told from one that answers 0.
    r->result = ScriptValue{static_cast<u32>(kUntouched), ScriptType::Int};
    // Through the guest address, as the interpreter reaches a native.
    tol::abi::GuestCall<void>(q.guest, 0u, record);
    return r->result;
  }

  u32 system_ = 0;
  u32 manager_ = 0;
  u32 pads_[2] = {};
  orv::testing::ImageBuilder image_;
};

// Labels failures with the row's fields. A table row gives 37 characters, well inside the buffer,
// and snprintf would cut a longer text rather than overrun.
std::string Describe(const PadChannelQuery& q) {
  char text[64];
  std::snprintf(text, sizeof text, "native %08X ch %u/%u row %u bit %02X", q.guest, q.firstChannel, q.secondChannel,
                q.row, q.bit);
  return text;
}

// What a row answers when its bit is clear: 0, or the old result.
s32 Clear(const PadChannelQuery& q) { return q.mode == PadChannelMode::ArgumentPadIfSet ? kUntouched : 0; }

// The rows share two controllers, so each pass must leave the bytes it touched at zero or later
// rows would see stray bits.
TEST_F(PadChannelNativesTest, EveryRowAnswersItsOwnByteAndBitOnly) {
  for (const PadChannelQuery& q : kPadChannelQueries) {
    SCOPED_TRACE(Describe(q));
    InputController& pad = Pad(PadFor(q));
    EXPECT_EQ(Call(q).payload, static_cast<u32>(Clear(q))) << "all clear";
    EXPECT_EQ(Call(q).type, ScriptType::Int);
    // The other bit of the same byte, and the same bit in the other row.
    pad.buttonFlags[q.row][q.firstChannel] = q.bit ^ 0x11;
    // The line above swaps the two bits: 0x10 ^ 0x11 is 0x01, and 0x01 ^ 0x11 is 0x10. As rows are
    // 0 and 1, 1 - row names the other one. Neither decoy may count.
    pad.buttonFlags[1 - q.row][q.firstChannel] = q.bit;
    EXPECT_EQ(static_cast<s32>(Call(q).payload), Clear(q)) << "another bit or row";
    pad.buttonFlags[q.row][q.firstChannel] = q.bit;
    EXPECT_EQ(Call(q).payload, 1u) << "first channel";
    pad.buttonFlags[q.row][q.firstChannel] = 0;
    // The first channel was cleared just before, so a 1 here can only come from the second.
    if (q.secondChannel != 0) {
      pad.buttonFlags[q.row][q.secondChannel] = q.bit;
      EXPECT_EQ(Call(q).payload, 1u) << "second channel of the pair";
      pad.buttonFlags[q.row][q.secondChannel] = 0;
    }
    pad.buttonFlags[1 - q.row][q.firstChannel] = 0;
  }
}

TEST_F(PadChannelNativesTest, GateAndPrimaryChoiceOnlyStopTheGatedRows) {
  for (const PadChannelQuery& q : kPadChannelQueries) {
    SCOPED_TRACE(Describe(q));
    Pad(PadFor(q)).buttonFlags[q.row][q.firstChannel] = q.bit;
    const bool gated = q.mode == PadChannelMode::GatedPrimary;
    Sys().promptShown = 1;
    // A gated row leaves 77 in place, while the other modes still answer 1.
    EXPECT_EQ(static_cast<s32>(Call(q).payload), gated ? kUntouched : 1) << "gate byte set";
    Sys().promptShown = 0;
    Manager().hasPrimary = 0;
    // Here a gated row does write, and writes 0: the missing choice gives it an empty pad instead
    // of stopping the call.
    EXPECT_EQ(Call(q).payload, gated ? 0u : 1u) << "no primary pad chosen";
    Manager().hasPrimary = 1;
    Pad(PadFor(q)).buttonFlags[q.row][q.firstChannel] = 0;
  }
}

TEST_F(PadChannelNativesTest, EmptyAndOutOfRangePadsAnswerAsEmptySlots) {
  for (const PadChannelQuery& q : kPadChannelQueries) {
    SCOPED_TRACE(Describe(q));
    Pad(PadFor(q)).buttonFlags[q.row][q.firstChannel] = q.bit;
    if (q.mode == PadChannelMode::ArgumentPad || q.mode == PadChannelMode::ArgumentPadIfSet) {
      // 3 is a slot with no controller, 16 is one past the last slot, and the other two are -1 and
      // the lowest s32 seen as unsigned.
      for (u32 index : {3u, 16u, 0xFFFFFFFFu, 0x80000000u}) {
        EXPECT_EQ(static_cast<s32>(Call(q, index).payload), Clear(q)) << index;
      }
    } else {
      for (s32 index : {3, 16, -1}) {
        Manager().primaryController = index;
        EXPECT_EQ(static_cast<s32>(Call(q).payload), 0) << index;
      }
      // Put back for the rows that follow, which expect slot 2 again.
      Manager().primaryController = static_cast<s32>(kPrimary);
    }
    Pad(PadFor(q)).buttonFlags[q.row][q.firstChannel] = 0;
  }
}

TEST_F(PadChannelNativesTest, SearchesReportTheLowestQualifyingSlot) {
  // These natives have no table row. Call uses only the guest address of the struct, so the other
  // fields are filler.
  const PadChannelQuery find28{0x82438DC8, PadChannelMode::ArgumentPad, 0, 0, 0, 0};
  const PadChannelQuery find35{0x82438E30, PadChannelMode::ArgumentPad, 0, 0, 0, 0};
  const PadChannelQuery other28{0x82438F10, PadChannelMode::ArgumentPad, 0, 0, 0, 0};
  EXPECT_EQ(static_cast<s32>(Call(find28).payload), -1);
  EXPECT_EQ(static_cast<s32>(Call(other28).payload), -1);
  Pad(pads_[0]).buttonFlags[0][28] = 0x10;  // the primary pad
  Pad(pads_[1]).buttonFlags[0][28] = 0x10;
  Pad(pads_[1]).buttonFlags[0][35] = 0x10;
  // Pads 2 and 5 both have the bit, so 2 shows that the lowest slot wins.
  EXPECT_EQ(Call(find28).payload, kPrimary);
  EXPECT_EQ(Call(find35).payload, kArgumentPad);
  EXPECT_EQ(Call(other28).payload, kArgumentPad) << "never the primary pad";
  // The search walks the counted controllers; the other-pad scan all 16.
  Manager().controllerCount = 0;
  EXPECT_EQ(static_cast<s32>(Call(find28).payload), -1);
  EXPECT_EQ(Call(other28).payload, kArgumentPad);
  // Slot 12 lies beyond any count set here. Once pad 5 is cleared, the scan has to pass the
  // primary pad, which still has its bit, and go on to 12.
  Manager().controllers[12] = NewPad(12);
  Pad(Manager().controllers[12]).buttonFlags[0][28] = 0x10;
  Pad(pads_[1]).buttonFlags[0][28] = 0;
  EXPECT_EQ(Call(other28).payload, 12u);
}

TEST_F(PadChannelNativesTest, Channel35PairHoldsFlagAndPad) {
  struct Case {
    // Passed as argument 0: zero asks about the primary pad, nonzero searches the controllers.
    u32 anyController;
    bool primarySet;
    bool otherSet;
    s32 flag;
    s32 pad;
  };
  // The first case still reports pad 2 although its flag is 0. In the last both pads qualify, and
  // slot 2 comes before slot 5.
  const Case cases[] = {
      {0, false, true, 0, static_cast<s32>(kPrimary)},
      {0, true, false, 1, static_cast<s32>(kPrimary)},
      {1, false, false, 0, -1},
      {1, false, true, 1, static_cast<s32>(kArgumentPad)},
      {1, true, true, 1, static_cast<s32>(kPrimary)},
  };
  const PadChannelQuery pair{0x8243B238, PadChannelMode::ArgumentPad, 0, 0, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.anyController << c.primarySet << c.otherSet);
    Pad(pads_[0]).buttonFlags[1][35] = c.primarySet ? 0x10 : 0;
    Pad(pads_[1]).buttonFlags[1][35] = c.otherSet ? 0x10 : 0;
    Pad(pads_[0]).buttonFlags[0][35] = 0x10;  // row 0 never counts
    Sys().promptShown = 1;                    // nor does the gate
    ScriptValue result = Call(pair, c.anyController);
    // Type and length are asserted, not just expected, because the element reads below rely on
    // both.
    ASSERT_EQ(result.type, ScriptType::Array);
    ASSERT_EQ(ScriptArray::Length(&result), 2);
    const auto* flag = Translate<ScriptValue>(ScriptArray::ElementAddress(&result, 0));
    const auto* pad = Translate<ScriptValue>(ScriptArray::ElementAddress(&result, 1));
    EXPECT_EQ(flag->type, ScriptType::Int);
    EXPECT_EQ(static_cast<s32>(flag->payload), c.flag);
    EXPECT_EQ(pad->type, ScriptType::Int);
    EXPECT_EQ(static_cast<s32>(pad->payload), c.pad);
    // Releases the array the native made, after the last read through the element pointers.
    result.Release();
    Sys().promptShown = 0;
  }
}

// The real input manager with two gamepads, fed by the scripted pad source:
// the queries see what a frame's update made of a press.
class PadChannelRealInputTest : public input_test::InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    const u32 system = image_.Reserve(kSystemServicesBaseSize, 16);
    SystemServicesInstance() = system;
    manager_ = &NewManager();
    Translate<SystemServicesBase>(system)->inputManager = manager_->address();
    // Both pads are connected to the source and placed in their slots before the first update goes
    // looking for them.
    for (u32 pad = 0; pad < 2; ++pad) {
      pads_->Connect(pad);
      manager_->controllers[pad] = NewPad(pad).base.address();
    }
    manager_->controllerCount = 2;
    manager_->hasPrimary = 1;
    manager_->primaryController = 1;
    // An absent pad is looked for once every 64 frames, pad k on frame 16k.
    manager_->Update(0, 0);
    // Frame 0 is pad 0's turn and frame 16 is pad 1's. The assertion below confirms that pad 1 was
    // found, as the tests would otherwise read an idle controller.
    manager_->Update(0, 16);
    ASSERT_NE(manager_->ControllerAt(1)->connected, 0);
  }
  // The state must be set before the update that reads it. Each call is one frame, so a bit that
  // lasts a single frame is gone after the next call.
  void Frame(u16 pad1_buttons) {
    pads_->Set(1, tol::input::PadState{pad1_buttons});
    manager_->Update(0, frame_++);
  }
  u32 Ask(u32 native, std::initializer_list<u32> arguments = {}) {
    // Adds the arguments in order; natives for the primary pad are asked with none.
    orv::testing::NativeCallBuilder call(image_);
    for (u32 a : arguments) {
      call.Int(static_cast<s32>(a));
    }
    return orv::testing::NativeCallBuilder::ResultPayload(call.Call(native, 0));
  }

  InputManager* manager_ = nullptr;
  // Carries on after frame 16, the last one used in SetUp.
  u32 frame_ = 17;
};

TEST_F(PadChannelRealInputTest, APressOnThePrimaryPadShowsOnItsChannels) {
  constexpr u32 kHeldA = 0x82439AF0;     // primary pad, channel 35, bit 0x01
  constexpr u32 kPressedA = 0x82439D00;  // primary pad, channel 35, bit 0x10
  constexpr u32 kHeldB = 0x82439A40;     // primary pad, channel 36, bit 0x01
  constexpr u32 kPadHeldA = 0x8243A600;  // pad of argument 0, channel 35, bit 0x01
  struct Step {
    u16 buttons;
    u32 held_a, pressed_a, held_b, pad0_a, pad1_a;
    const char* what;
  };
  // The steps build on each other: holding A for a second frame keeps bit 0x01 but drops 0x10,
  // which shows only on the frame the button goes down.
  const Step steps[] = {
      {0, 0, 0, 0, 0, 0, "nothing pressed"},
      {tol::input::buttons::kA, 1, 1, 0, 0, 1, "A goes down"},
      {tol::input::buttons::kA, 1, 0, 0, 0, 1, "A held: no new press"},
      {tol::input::buttons::kB, 0, 0, 1, 0, 0, "A up, B down"},
  };
  for (const Step& s : steps) {
    Frame(s.buttons);
    EXPECT_EQ(Ask(kHeldA), s.held_a) << s.what;
    EXPECT_EQ(Ask(kPressedA), s.pressed_a) << s.what;
    EXPECT_EQ(Ask(kHeldB), s.held_b) << s.what;
    // Pad 0 is connected too but gets no buttons, so a 1 would mean the argument was ignored.
    EXPECT_EQ(Ask(kPadHeldA, {0}), s.pad0_a) << s.what << ": pad 0 is not pressed";
    EXPECT_EQ(Ask(kPadHeldA, {1}), s.pad1_a) << s.what;
  }
}

}  // namespace
