#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "port/game/core/util/script_package.h"
#include "port/game/script/vm/script_abi.h"
#include "port/game/script/instance/instance_script_vm.h"
#include "port/game/script/vm/native_call.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/system/statics/static_initialisers.h"
#include "port/game/world/frame/frame_globals.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/script_asm/script_asm.h"

namespace {

constexpr u32 kOwner = 0x830807C0;

// What native 1 saw each time: the context record the running code left.
struct Seen {
  u32 machine;
  u32 owner;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> g_seen;
void RecordContext(ScriptVm* vm, NativeCallRecord*) {
  const u32 context = Translate<InstanceScriptVm>(vm->address())->contextWord;
  const auto& c = *Translate<ScriptCallContext>(context);
  g_seen.push_back({c.machine, c.owner});
}

class ScriptVmBridgeTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    g_seen.clear();
    image_.TextAt(kEndHandlerNameText, kEndHandlerName);
    const u32 array = 0x82600000;
    image_.WordAt(NativeGroupTable::EntryAddress(0), array);
    image_.WordAt(array + 4, orv::testing::ImageBuilder::Bind(GuestEntry<&RecordContext>, "RecordContext"));
    machine_ = image_.Reserve(sizeof(InstanceScriptVm), 16);
    InstanceScriptVm::Construct(machine_);
  }
  InstanceScriptVm& machine() { return *Translate<InstanceScriptVm>(machine_); }

  void Bind(std::string_view source) {
    auto result = orv::script_asm::Assemble(source);
    ASSERT_TRUE(result.ok) << result.error;
    const u32 size = static_cast<u32>(result.module.bytes.size());
    module_ = image_.Reserve(size, 16);
    tol::memory::Write(module_, result.module.bytes.data(), size);
    PrepareScriptModule(module_, module_, size);
    machine().base.LoadModule(module_);
    ASSERT_EQ(machine().base.module, module_);
  }
  // Runs the module body the way a spawn does, up to its first yield.
  u32 Start() {
    const u32 out = image_.Reserve(sizeof(ScriptValue), 8);
    *Translate<ScriptValue>(out) = ScriptValue{};
    machine().waitCounter = 0;
    u32 finished = machine().base.RunModuleBody(Translate<ScriptValue>(out));
    Translate<ScriptValue>(out)->Release();
    return finished;
  }
  s32 Resumes() { return static_cast<s32>(Load<u32>(machine().base.payloads)); }

  orv::testing::ImageBuilder image_;
  u32 machine_ = 0;
  u32 module_ = 0;
};

// Counts its resumptions in variable 0 and yields the value it is given.
std::string Yielding(std::string_view value) {
  return std::string(R"(
.variables 1
loop:
    var.push 0
    push.int8 1
    add
    var.store 0
    )") + std::string(value) + R"(
    yield
    jump loop
)";
}

TEST_F(ScriptVmBridgeTest, AYieldedCountIsWaitedOutTickByTick) {
  struct Row {
    const char* name;
    const char* value;
    std::vector<u32> resumptionsAfterEachTick;
  };
  const Row rows[] = {
      // The body yielded at the spawn; the first tick resumes it.
      {"a wait of 3 resumes on the fourth tick after it", "push.int8 3", {2, 2, 2, 2, 3, 3, 3, 3}},
      {"nil resumes at every tick", "push.nil", {2, 3, 4, 5, 6, 7, 8, 9}},
      {"-1 parks the script", "push.int -1", {2, 2, 2, 2, 2, 2, 2, 2}},
  };
  for (const Row& row : rows) {
    Bind(Yielding(row.value));
    ASSERT_EQ(Start(), 0u) << row.name;
    std::vector<u32> seen;
    for (size_t i = 0; i < row.resumptionsAfterEachTick.size(); ++i) {
      EXPECT_EQ(InstanceScriptVm::Tick(machine_, kOwner), 0u) << row.name;
      seen.push_back(static_cast<u32>(Resumes()));
    }
    EXPECT_EQ(seen, row.resumptionsAfterEachTick) << row.name;
  }
  EXPECT_EQ(machine().waitCounter, InstanceScriptVm::kParked) << "never counted down";
}

TEST_F(ScriptVmBridgeTest, ATickThatFinishesTheScriptAnswersOneAndTheContextWordComesBack) {
  Bind(R"(
    push.nil
    yield
    native 0, 1
    pop
    end
)");
  ASSERT_EQ(Start(), 0u);
  machine().contextWord = 0x1234;
  EXPECT_EQ(InstanceScriptVm::Tick(machine_, kOwner), 1u);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{machine_, kOwner}})) << "the native saw the tick's record";
  EXPECT_EQ(machine().contextWord, 0x1234u) << "the word held before the tick";
}

TEST_F(ScriptVmBridgeTest, TheEndHandlerRunsWithItsOwnerAndTheModuleIsUnboundAfterwards) {
  Bind(R"(
.function handler, "exit"
    push.nil
    yield
    end
handler:
    native 0, 1
    pop
    push.nil
    return
)");
  ASSERT_EQ(Start(), 0u);
  ASSERT_EQ(ScriptModule::At(module_).referenceCount, 1);
  InstanceScriptVm::RunEndHandlerAndUnload(machine_, kOwner);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{machine_, kOwner}}));
  EXPECT_EQ(machine().base.module, 0u);
  EXPECT_EQ(machine().base.payloads, 0u) << "the stack is freed";
  EXPECT_EQ(ScriptModule::At(module_).referenceCount, 0) << "the machine's reference is dropped";
  EXPECT_EQ(machine().contextWord, 0u);
}

TEST_F(ScriptVmBridgeTest, WithoutAnEndHandlerOrAModuleOnlyTheUnbindingIsDone) {
  Bind(Yielding("push.nil"));
  ASSERT_EQ(Start(), 0u);
  InstanceScriptVm::RunEndHandlerAndUnload(machine_, kOwner);
  EXPECT_EQ(machine().base.module, 0u);
  // A machine that has nothing left: its stack is freed again and it returns.
  InstanceScriptVm::RunEndHandlerAndUnload(machine_, kOwner);
  EXPECT_EQ(machine().base.payloads, 0u);
  EXPECT_TRUE(g_seen.empty());
}

}  // namespace
