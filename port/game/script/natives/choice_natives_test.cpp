/*
 * Drives the choice natives directly through their C++ functions, with a real input manager and
 * guest memory behind them. SetList builds a script array and hands it over, Press sets the pad's
 * bytes, and Wait makes one polling call and checks that the script waits exactly when the answer
 * is 0. Block and Cursor then read back what the prompt holds. The prompt is shared by all tests,
 * so each one ends it in TearDown.
 */
#include "port/game/script/natives/choice_natives.h"

#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/input/input_test_support.h"
#include "port/game/core/prompt/choice_prompt.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_type.h"

namespace {

// Distinct, so a word in the wrong place shows, and non-zero, because a zero option is not
// counted.
constexpr u32 kA = 0xA1, kB = 0xB2, kC = 0xC3, kD = 0xD4, kE = 0xE5;

// The real input manager with a gamepad in slot 0, whose state bytes the
// tests set as the frame's update would.
class ChoiceNativesTest : public input_test::InputTest {
 protected:
  // The natives find the pad through a chain of guest addresses: the system services instance, its
  // input manager, then controller slot 0. Each link has to be in place before a test polls.
  void SetUp() override {
    InputTest::SetUp();
    RunStaticInitialisers();
    system_object_ = image_.Reserve(kSystemServicesBaseSize, 16);
    SystemServicesInstance() = system_object_;
    manager_ = &NewManager();
    Translate<SystemServicesBase>(system_object_)->inputManager = manager_->address();
    pads_->Connect(0);
    manager_->controllers[0] = NewPad(0).base.address();
    manager_->controllerCount = 1;
    manager_->Update(0, 0);
    vm_ = image_.Reserve(sizeof(ScriptVm), 16);
    record_ = image_.Reserve(sizeof(NativeCallRecord), 8);
    types_ = image_.Reserve(4, 4);
    payloads_ = image_.Reserve(4, 4);
  }
  void TearDown() override {
    // Comes before the base fixture's teardown, so that the prompt is ended while the test's
    // environment still stands.
    ChoicePrompt::End();
    InputTest::TearDown();
  }

  // There is room for one argument only, so count is 0 or 1. The result is reset to nil and the
  // run state to Running before the call, so whatever a test reads afterwards was set by this
  // call.
  ScriptValue Call(NativeFunction native, ScriptValue argument = {}, u32 count = 0) {
    Store<u8>(types_, static_cast<u8>(argument.type.value()));
    Store<u32>(payloads_, argument.payload);
    NativeCallRecord& r = *Translate<NativeCallRecord>(record_);
    r.firstCall = 1;
    r.argumentTypes = types_;
    r.argumentPayloads = payloads_;
    r.argumentCount = count;
    r.result = ScriptValue{};
    Vm()->runState = ScriptRunState::Running;
    native(Vm(), &r);
    return r.result;
  }
  ScriptVm* Vm() { return Translate<ScriptVm>(vm_); }

  // A script array of identifiers, handed to the choice native.
  void SetList(const std::vector<u32>& ids) {
    GuestStackFrame frame(sizeof(ScriptValue));
    ScriptValue* array = frame.as<ScriptValue>();
    *array = ScriptValue{};
    ScriptTypeDescriptor::CreateValue(ScriptArray::Descriptor(), array, static_cast<s32>(ids.size()));
    for (u32 i = 0; i < ids.size(); ++i) {
      const ScriptValue v{ids[i], ScriptType::UInt};
      ScriptArray::SetByIndex(ScriptArray::Descriptor(), array, static_cast<s32>(i), &v);
    }
    const ScriptValue r = Call(&NativeSetChoiceList, *array, 1);
    EXPECT_EQ(r.type, ScriptType::Int);
    // The tests look at the prompt after this release, so they read the words it kept for itself
    // and not the script's array.
    array->Release();
  }
  // The length is the option count plus two, for title and text. For {A, B, 0, D} the count is 1,
  // so three words are read: A, B and the 0. With no prompt the result is empty.
  static std::vector<u32> Block() {
    std::vector<u32> words;
    for (u32 i = 0; ChoicePrompt::Block() != 0 && i < ChoicePrompt::Count() + 2; ++i) {
      words.push_back(Load<u32>(ChoicePrompt::Block() + i * 4));
    }
    return words;
  }

  // One frame of the first pad: the back, on and confirm bytes.
  void Press(bool back, bool on, bool confirm) {
    InputController& pad = *manager_->ControllerAt(0);
    u8* bytes = reinterpret_cast<u8*>(&pad);
    bytes[ChoicePrompt::kBackByte] = back ? 0x10 : 0;
    bytes[ChoicePrompt::kOnByte] = on ? 0x10 : 0;
    bytes[ChoicePrompt::kConfirmByte] = confirm ? 0x10 : 0;
  }
  // One resume of a script waiting for the choice: true once confirmed.
  bool Wait() {
    const ScriptValue r = Call(&NativeWaitForChoice);
    EXPECT_EQ(r.type, ScriptType::UInt);
    EXPECT_EQ(Vm()->runState == ScriptRunState::CallAgain, r.payload == 0) << "waits exactly while unconfirmed";
    return r.payload == 1;
  }
  u32 Cursor() { return Call(&NativeGetChoiceCursor).payload; }

  u32 system_object_ = 0;
  InputManager* manager_ = nullptr;
  u32 vm_ = 0, record_ = 0, types_ = 0, payloads_ = 0;
};

TEST_F(ChoiceNativesTest, ListsStoreTheirNonZeroOptionsAfterTitleAndText) {
  struct Case {
    const char* what;
    std::vector<u32> ids;
    u32 count;
    std::vector<u32> block;
  };
  for (const Case& c : {
           Case{"{A, B}: title and text, no option", {kA, kB}, 0, {kA, kB}},
           Case{"{A, B, 0, D}: one non-zero option, the copy takes the first words", {kA, kB, 0, kD}, 1, {kA, kB, 0}},
           Case{"five entries", {kA, kB, kC, kD, kE}, 3, {kA, kB, kC, kD, kE}},
           Case{"past five: the first five", {kA, kB, kC, kD, kE, 0xF6, 0xF7}, 3, {kA, kB, kC, kD, kE}},
           Case{"one element: the rest are zero", {kA}, 0, {kA, 0}},
           Case{"empty", {}, 0, {0, 0}},
       }) {
    SetList(c.ids);
    EXPECT_EQ(ChoicePrompt::Count(), c.count) << c.what;
    EXPECT_EQ(Block(), c.block) << c.what;
    // Each new list starts with the cursor at 0.
    EXPECT_EQ(Cursor(), 0u) << c.what;
  }
  Call(&NativeSetChoiceList, ScriptValue{7, ScriptType::Int}, 1);
  EXPECT_EQ(Block(), (std::vector<u32>{0, 0})) << "not an array: two zero identifiers";

  EXPECT_EQ(Call(&NativeClearChoiceList).type, ScriptType::Int);
  EXPECT_EQ(ChoicePrompt::Block(), 0u);
  EXPECT_EQ(ChoicePrompt::Count(), 0u);
}

TEST_F(ChoiceNativesTest, ThePadMovesTheCursorWithinTheOptionsUntilItConfirms) {
  SetList({kA, kB, kC, kD, kE});  // three options
  struct Step {
    bool back, on, confirm;
    bool confirmed;
    u32 cursor;
    const char* what;
  };
  // The cursor carries over from step to step. Three options give the positions 0 to 2, so the
  // third "on" has nowhere to go. Each poll with the byte set moves by one; the byte need not be
  // let go first.
  const Step steps[] = {
      {false, false, false, false, 0, "nothing pressed: waits"},
      {true, false, false, false, 0, "back at 0 stays"},
      {false, true, false, false, 1, "on"},
      {false, true, false, false, 2, "on"},
      {false, true, false, false, 2, "on at the last option stays"},
      {true, true, false, false, 1, "back wins over on"},
      {true, false, true, true, 1, "confirm wins and the cursor does not move"},
  };
  for (const Step& s : steps) {
    Press(s.back, s.on, s.confirm);
    EXPECT_EQ(Wait(), s.confirmed) << s.what;
    EXPECT_EQ(Cursor(), s.cursor) << s.what;
  }
  EXPECT_EQ(Call(&NativeGetChoiceCursor).type, ScriptType::UInt);

  // The pad's confirm byte is still set from the last step. The wait shows that it is not read
  // once slot 0 is empty.
  manager_->controllers[0] = 0;
  EXPECT_FALSE(Wait()) << "no controller in slot 0: waits";
}

TEST_F(ChoiceNativesTest, TagAndListingChangeNothingVisible) {
  SetList({kA, kB, kC});
  EXPECT_EQ(Call(&NativeSetChoiceTag, ScriptValue{0x1234, ScriptType::UInt}, 1).type, ScriptType::Int);
  EXPECT_EQ(Load<u32>(ChoicePrompt::kModeAddress), 0x1234u);
  const ScriptValue listed = Call(&NativeDumpChoiceList);
  EXPECT_EQ(listed.type, ScriptType::UInt);
  // Neither the mode word nor the listing may disturb the stored words or the cursor.
  EXPECT_EQ(Block(), (std::vector<u32>{kA, kB, kC}));
  EXPECT_EQ(Cursor(), 0u);
  Call(&NativeClearChoiceTag);
  EXPECT_EQ(Load<u32>(ChoicePrompt::kModeAddress), 0u);
}

}  // namespace
