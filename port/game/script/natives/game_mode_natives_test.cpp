/*
 * Calls the mode, flag, start-up and view natives by guest address and compares their answers with
 * the state behind them. The fixture constructs a GameApp in guest memory and publishes it through
 * GameAppInstance(), so the natives and the tests work on the same bytes. The start-up tests add
 * an InstanceScriptVm: one sets its run state by hand between calls, the other lets an assembled
 * script be suspended and resumed by the interpreter.
 */
#include "port/game/script/natives/game_mode_natives.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "kit/system/call_log.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/script/instance/instance_script_vm.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/world/frame/startup_steps.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"
#include "tools/script_asm/script_asm.h"

namespace {

using orv::testing::NativeCallBuilder;
namespace st = orv::testing::script_type;

class GameModeNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    app_ = image_.Reserve(sizeof(GameApp), 16);
    GameApp::Construct(app_, 0);
    GameAppInstance() = app_;
  }
  // Passes the arguments as identifiers and 0 for the machine, so it suits only natives that do
  // without a ScriptVm; the start-up test builds its own calls.
  u32 Call(u32 native, std::initializer_list<u32> arguments = {}) {
    NativeCallBuilder call(image_);
    for (u32 a : arguments) {
      call.Argument(a, st::kId);
    }
    return call.Call(native, 0);
  }
  static u32 Payload(u32 record) { return NativeCallBuilder::ResultPayload(record); }
  // Goes by app_, not by GameAppInstance(), so the object can still be inspected after a test
  // clears the instance.
  GameApp& Game() { return *Translate<GameApp>(app_); }

  orv::testing::ImageBuilder image_;
  u32 app_ = 0;
};

constexpr u32 kMode = 0x12345678;

TEST_F(GameModeNativesTest, ARequestCountsDownToReady) {
  Call(0x8243F948, {1});  // both delay flags
  Call(0x8243F878, {kMode});
  EXPECT_EQ(Payload(Call(0x8243FED0)), kMode);
  EXPECT_EQ(Payload(Call(0x8243FD90)), 1u);
  // From 3 the first three steps leave 2, 1 and 0 and answer 0; only the fourth, which finds the
  // counter already at 0, makes the request ready.
  Game().requestCounter = 3;
  for (u32 expected : {2u, 1u, 0u}) {
    EXPECT_EQ(Payload(Call(0x8243FE48)), 0u);
    EXPECT_EQ(Game().requestCounter, expected);
    EXPECT_EQ(Payload(Call(0x8243FDE8)), 0u);
  }
  const u32 ready = Call(0x8243FE48);
  EXPECT_EQ(Payload(ready), 1u);
  EXPECT_EQ(NativeCallBuilder::ResultType(ready), st::kInt);
  EXPECT_EQ(Payload(Call(0x8243FDE8)), 1u);
  EXPECT_EQ(Payload(Call(0x8243FE48)), 0u) << "a ready request steps no further";

  // The first request is ready by now, and that still blocks a new one until the reset.
  Call(0x8243F878, {0x0BADBEEF});
  EXPECT_EQ(Payload(Call(0x8243FED0)), kMode) << "a pending request is not overwritten";
  Call(0x8243F8C0);
  EXPECT_EQ(Payload(Call(0x8243FD90)), 0u);
  EXPECT_EQ(Payload(Call(0x8243FED0)), kStartStateId);
}

TEST_F(GameModeNativesTest, TheDelayStepWaitsForBothFlagsAndTheNoModeRequestStaysIdle) {
  Call(0x8243F878, {kStartStateId});
  EXPECT_EQ(Payload(Call(0x8243FD90)), 0u) << "the start state is no request";
  Call(0x8243F878, {kMode});
  for (u32 flags : {0u, 1u}) {
    // The two flags take opposite values: pass 0 gives 0 and 1, pass 1 gives 1 and 0, so neither
    // alone lets the step run.
    Game().autoRequestsEnabled = static_cast<u8>(flags);
    Game().requestGate = static_cast<u8>(1 - flags);
    EXPECT_EQ(Payload(Call(0x8243FE48)), 0u);
    EXPECT_EQ(Game().requestState, 1u) << "nothing changes with one flag clear";
  }
}

TEST_F(GameModeNativesTest, FlagBytes) {
  // 0x100 has a zero low byte, so a native that merely cut the payload to a byte would store 0.
  Call(0x8243F8E0, {0x100});
  EXPECT_EQ(Game().requestGate, 1) << "any non-zero payload";
  EXPECT_EQ(Payload(Call(0x8243FF20)), 1u);
  Call(0x8243F948, {0});
  EXPECT_EQ(Payload(Call(0x8243FD38)), 0u);
  EXPECT_EQ(Payload(Call(0x8243FF20)), 0u);
  Call(0x8243F948, {7});
  EXPECT_EQ(Payload(Call(0x8243FD38)), 1u);
  EXPECT_EQ(Payload(Call(0x8243FF78)), 1u);
  Call(0x8243F900, {1});
  EXPECT_EQ(Payload(Call(0x8243FFD0)), 1u);
  EXPECT_EQ(Game().flag87, 1);
  Game().lastStepOfFrame = 0;
  EXPECT_EQ(Payload(Call(0x8243FCE0)), 0u);
  Game().lastStepOfFrame = 1;
  EXPECT_EQ(Payload(Call(0x8243FCE0)), 1u);
}

TEST_F(GameModeNativesTest, WithoutAGameObjectNothingHappens) {
  GameAppInstance() = 0;
  Call(0x8243F948, {1});
  Call(0x8243F878, {kMode});
  EXPECT_EQ(Payload(Call(0x8243FD90)), 0u);
  EXPECT_EQ(Payload(Call(0x8243FE48)), 0u);
  EXPECT_EQ(Game().autoRequestsEnabled, 0);
}

TEST_F(GameModeNativesTest, StartupStepsAreWaitedOutOneStepPerCall) {
  const u32 machine = image_.Reserve(sizeof(InstanceScriptVm), 16);
  InstanceScriptVm::Construct(machine);
  ScriptVm& vm = Translate<InstanceScriptVm>(machine)->base;
  ClearColour() = 0x00FF00FF;
  tol::system::ScopedCallLog log;
  StartupStepNumber() = 0;
  for (u32 step = 0; step < kStartupStepCount; ++step) {
    // The previous call left CallAgain here; without putting Running back, that leftover would
    // satisfy the check below.
    vm.runState = ScriptRunState::Running;
    NativeCallBuilder call(image_);
    // Only step 0 is marked as a first call; the later ones stand for the interpreter calling the
    // same native again.
    const u32 record = call.FirstCall(step == 0).Call(0x82440028, machine);
    EXPECT_EQ(vm.runState, ScriptRunState::CallAgain) << "step " << step;
    EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kNil);
    EXPECT_EQ(StartupStepNumber(), step + 1);
  }
  EXPECT_EQ(log.Only({"StartupStepSequence::Step4"}).size(), 1u);
  EXPECT_EQ(ClearColour(), 0x00FF00FFu) << "cleared only when the sequence completes";
  // Complete: the script goes on at once, whichever call this is.
  for (bool first : {false, true}) {
    vm.runState = ScriptRunState::Running;
    NativeCallBuilder call(image_);
    call.FirstCall(first).Call(0x82440028, machine);
    EXPECT_EQ(vm.runState, ScriptRunState::Running);
    EXPECT_EQ(StartupStepNumber(), kStartupStepCount);
    EXPECT_EQ(ClearColour(), 0u);
  }
}

TEST_F(GameModeNativesTest, DefaultViewSettingsAndTheirFlagYieldToTheScriptsOption) {
  const u32 option = image_.Reserve(sizeof(ScriptValue), 8);
  struct Row {
    const char* name;
    bool present;
    s32 value;
    bool scripted;
  };
  // A missing option and an option of 0 behave alike; only a non-zero value makes both natives
  // stand aside.
  const Row rows[] = {
      {"no option", false, 0, false},
      {"option 0", true, 0, false},
      {"option 5", true, 5, true},
  };
  for (const Row& row : rows) {
    *Translate<ScriptValue>(option) = ScriptValue{static_cast<u32>(row.value), ScriptType::Int};
    ViewLayoutScriptOption() = row.present ? option : 0u;
    auto* record = Translate<be<f32>>(0x83169400);
    // -1 marks the floats as untouched, so a skipped layout can be told from a written one.
    for (u32 i = 0; i < 4; ++i) {
      record[i] = -1.0f;
    }
    ViewLayoutTable() = 0;
    // The flag starts opposite to what each native would write: 0 before the reset, 1 before the
    // clearing call further down.
    SingleViewLayoutFlag() = 0;
    Call(0x824400C0);
    EXPECT_EQ(Load<u8>(0x8267CE2F), row.scripted ? 0 : 1) << row.name;
    EXPECT_EQ(ViewLayoutTable(), row.scripted ? 0u : 0x83169400u) << row.name;
    EXPECT_EQ(f32{record[0]}, row.scripted ? -1.0f : kSingleViewLayout[0]) << row.name;
    EXPECT_EQ(f32{record[3]}, row.scripted ? -1.0f : kSingleViewLayout[3]) << row.name;
    SingleViewLayoutFlag() = 1;
    Call(0x82440068);
    EXPECT_EQ(Load<u8>(0x8267CE2F), row.scripted ? 1 : 0) << row.name;
  }
}

// A start-up script waits on the native: it yields once per step and goes on
// when the sequence completes.
TEST_F(GameModeNativesTest, AnAssembledScriptWaitsOutTheStartupSteps) {
  // A group has 256 words. The script's 0x0101 means group 1, entry 1, so the native's address
  // goes to array + 4.
  const u32 array = 0x82600000 + 256 * 4;
  image_.WordAt(NativeGroupTable::EntryAddress(1), array);
  image_.WordAt(array + 4, 0x82440028);
  auto assembled = orv::script_asm::Assemble("    native 0, 0x0101\n    push.int8 7\n    return\n");
  ASSERT_TRUE(assembled.ok) << assembled.error;
  const auto& bytes = assembled.module.bytes;
  const u32 module = image_.Reserve(static_cast<u32>(bytes.size()), 16);
  tol::memory::Write(module, bytes.data(), static_cast<u32>(bytes.size()));
  PrepareScriptModule(module, module, static_cast<u32>(bytes.size()));
  const u32 machine = image_.Reserve(sizeof(InstanceScriptVm), 16);
  InstanceScriptVm::Construct(machine);
  ScriptVm& vm = Translate<InstanceScriptVm>(machine)->base;
  vm.LoadModule(module);
  const u32 out = image_.Reserve(sizeof(ScriptValue), 8);
  *Translate<ScriptValue>(out) = ScriptValue{};
  StartupStepNumber() = 0;
  EXPECT_EQ(vm.RunModuleBody(Translate<ScriptValue>(out)), 0u) << "step 0 runs and the script waits";
  u32 resumes = 0;
  // A 0 means the script is still waiting. The cap of 20 ends the loop should the native never let
  // it go on.
  while (vm.Resume(Translate<ScriptValue>(out), ScriptType::Any) == 0 && resumes < 20) {
    ++resumes;
  }
  // With N steps there are N waits: the first is in RunModuleBody, the other N - 1 are counted
  // here, and the Resume that finishes is not.
  EXPECT_EQ(resumes, kStartupStepCount - 1) << "one step per call, the last call goes on";
  EXPECT_EQ(StartupStepNumber(), kStartupStepCount);
  EXPECT_EQ(Translate<ScriptValue>(out)->payload, 7u);
}

}  // namespace
