/*
 * Runs small assembled scripts on an instance machine to pin down starting, ticking, calling by
 * hash, ending and destroying it. Most tests bind a module, start it for an owner and tick it,
 * then read the machine's fields or the {tag, machine, owner} reports its script left. A tick
 * either counts down the wait or resumes the script, whose yielded value becomes the next wait.
 * Each run has its own context for the owner, and the tests plant a recognisable context word
 * beforehand to see it restored.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "port/game/core/names/name_hash.h"
#include "port/game/script/bridge/bridge_test_support.h"
#include "port/game/script/instance/instance_script_vm.h"
#include "port/game/script/instance/script_names.h"
#include "port/game/script/vm/script_module.h"

namespace {

using bridge_test::kSeeNative;
using bridge_test::Seen;
using bridge_test::Seens;

// The tests pass this value in as the owner and compare it with what the scripts report.
constexpr u32 kOwner = 0x830807C0;

class ScriptVmBridgeTest : public bridge_test::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    machine_ = NewMachine();
  }
  InstanceScriptVm& machine() { return Machine(machine_); }

  // Binds a module of that source to the test's machine; answers its record.
  u32 Bind(const std::string& source, const std::string& name = "probe") {
    // The running number makes each name new, probe1, probe2 and so on, so a test that binds in a
    // loop gets a separate module each time.
    const u32 record = Module(name + std::to_string(++modules_), source);
    InstanceScriptVm::BindModuleRecord(machine_, record, 1);
    EXPECT_EQ(machine().base.module, ModuleOf(record));
    return record;
  }
  // Reads the first payload of the machine's stack, where variable 0 lies. It needs a bound
  // module: after unbinding, payloads is 0.
  s32 Resumes() { return static_cast<s32>(Load<u32>(machine().base.payloads)); }

  u32 machine_ = 0;
  u32 modules_ = 0;
};

// One report by native 1 with the tag as its argument; the pop clears what the call leaves, so the
// snippet can go anywhere in a body.
std::string SeeTag(s32 tag) { return fmt::format("    push.int {}\n    native 1, {}\n    pop\n", tag, kSeeNative); }

// Counts its resumptions in variable 0 and yields the value it is given.
std::string Yielding(std::string_view value) {
  // The count goes up before the yield, so it is already 1 after the start. The loop has no end,
  // so a tick of this script answers 0 whether it waits or resumes.
  return std::string(R"(
.variables 1
loop:
    var.push 0
    push.int8 1
    add
    var.store 0
    )") + std::string(value) +
         R"(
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
  // Traced for 3: the start leaves count 1 and no wait. Tick 1 resumes, giving count 2 and wait 3;
  // ticks 2, 3 and 4 bring the wait to 2, 1 and 0; tick 5 resumes again, giving count 3.
  const Row rows[] = {
      // The top level yielded at the start; the first tick resumes it.
      {"a wait of 3 resumes on the fourth tick after it", "push.int8 3", {2, 2, 2, 2, 3, 3, 3, 3}},
      {"nil resumes at every tick", "push.nil", {2, 3, 4, 5, 6, 7, 8, 9}},
      {"-1 parks the script", "push.int -1", {2, 2, 2, 2, 2, 2, 2, 2}},
  };
  for (const Row& row : rows) {
    // Binding a new module starts the count afresh, and the start clears the wait the row before
    // left behind.
    Bind(Yielding(row.value));
    ASSERT_EQ(GuestCall<u32>(0x824DC5C0, machine_, kOwner), 0u) << row.name;
    std::vector<u32> seen;
    for (size_t i = 0; i < row.resumptionsAfterEachTick.size(); ++i) {
      EXPECT_EQ(GuestCall<u32>(0x824DC620, machine_, kOwner), 0u) << row.name;
      seen.push_back(static_cast<u32>(Resumes()));
    }
    EXPECT_EQ(seen, row.resumptionsAfterEachTick) << row.name;
  }
  // Looks at the state the last row left, so the row that yields -1 has to stay last.
  EXPECT_EQ(machine().waitCounter, InstanceScriptVm::kParked) << "never counted down";
}

TEST_F(ScriptVmBridgeTest, WaitCountsWrapIn32Bits) {
  Bind(Yielding("push.int -5"));
  ASSERT_EQ(InstanceScriptVm::StartWithOwner(machine_, kOwner), 0u);
  // The value yielded at the start sets no wait, so this tick resumes the script and stores the -5
  // it yields next.
  EXPECT_EQ(InstanceScriptVm::Tick(machine_, kOwner), 0u);
  EXPECT_EQ(machine().waitCounter, 0xFFFFFFFBu) << "the yielded payload, unconverted";
  struct Row {
    u32 before;
    u32 after;
  };
  // The wait is an unsigned count: 0x80000000 goes on to 0x7FFFFFFF, and 0xFFFFFFFE, next to the
  // parked value, still counts. From 1 the tick reaches 0 but does not resume yet; the next one
  // would.
  const Row rows[] = {{0xFFFFFFFB, 0xFFFFFFFA}, {0xFFFFFFFE, 0xFFFFFFFD}, {0x80000000, 0x7FFFFFFF}, {1, 0}};
  for (const Row& row : rows) {
    machine().waitCounter = row.before;
    EXPECT_EQ(InstanceScriptVm::Tick(machine_, kOwner), 0u);
    EXPECT_EQ(machine().waitCounter, row.after) << fmt::format("from {:08X}", row.before);
  }
}

TEST_F(ScriptVmBridgeTest, TheTopLevelStartsForItsOwnerWithNoWaitAndTheContextWordComesBack) {
  Bind("    push.nil\n    yield\n" + SeeTag(2) + "    end\n" + "\n");
  // A stale wait. Were it kept, the first tick would lower it to 6 and answer 0 instead of
  // finishing the script.
  machine().waitCounter = 7;
  machine().contextWord = 0x1234;
  // The body yields before it reports: start it, then tick it to its end.
  EXPECT_EQ(InstanceScriptVm::StartWithOwner(machine_, kOwner), 0u) << "suspended";
  EXPECT_EQ(machine().waitCounter, 0u);
  EXPECT_EQ(machine().contextWord, 0x1234u);
  // Another owner than at the start, so the report shows whether the resumed code sees the tick's
  // context or the one it was started with.
  EXPECT_EQ(InstanceScriptVm::Tick(machine_, kOwner + 76), 1u) << "finished";
  EXPECT_EQ(Seens(), (std::vector<Seen>{{2, machine_, kOwner + 76}})) << "the tick's own record";
  EXPECT_EQ(machine().contextWord, 0x1234u);

  Bind(SeeTag(3) + "    end\n");
  EXPECT_NE(InstanceScriptVm::StartWithOwner(machine_, 0), 0u) << "ran to its end";
  EXPECT_EQ(Seens().back(), (Seen{3, machine_, 0}));
  EXPECT_EQ(machine().contextWord, 0x1234u);
}

TEST_F(ScriptVmBridgeTest, BindingARecordRestartsAtTheCodeStartAndKeepsTheFlagsLowByte) {
  const u32 record = Module("bound", Yielding("push.nil"));
  // Neither of the values bound below, so the 0 read back must have been stored by the call. The
  // low byte of 0x100 is 0.
  machine().bindFlag = 7;
  GuestCall<void>(0x824DC4D8, machine_, record, 0x100u);
  EXPECT_EQ(machine().bindFlag, 0u);
  const u32 start = machine().base.pc;
  // The program counter is an address: the module's start plus the code offset in its header.
  EXPECT_EQ(start, ModuleOf(record) + ScriptModule::At(ModuleOf(record)).codeOffset);
  InstanceScriptVm::StartWithOwner(machine_, 0);
  EXPECT_NE(machine().base.pc, start);
  InstanceScriptVm::BindModuleRecord(machine_, record, 1);
  EXPECT_EQ(machine().base.pc, start) << "binding again restarts";
  EXPECT_EQ(machine().bindFlag, 1u);
  EXPECT_EQ(ScriptModule::At(ModuleOf(record)).referenceCount, 1) << "the old reference went first";
}

// The end handler is the function whose name the image keeps at 0x820E79E8.
TEST_F(ScriptVmBridgeTest, TheEndHandlerNamedByTheImageRunsForItsOwnerAndTheModuleIsUnbound) {
  // Swapping the name in the image swaps which function is the end handler, which shows that the
  // name is read from there at the call.
  for (const char* name : {"exit", "quit"}) {
    image_.TextAt(kEndHandlerNameText, name);
    // The label handler carries the name now in the image and other carries the remaining one, so
    // a report of tag 2 would mean the wrong function ran.
    const u32 record = Bind(fmt::format(R"(
.function handler, "{}"
.function other, "{}"
    push.nil
    yield
    end
handler:
{}    push.nil
    return
other:
{}    push.nil
    return
)",
                                        name, name[0] == 'e' ? "quit" : "exit", SeeTag(1), SeeTag(2)));
    Seens().clear();
    ASSERT_EQ(InstanceScriptVm::StartWithOwner(machine_, kOwner), 0u);
    machine().contextWord = 0x1234;
    // The script is suspended at its yield. The handler has to run before the unbinding, which
    // takes away the module and the stack it runs on.
    GuestCall<void>(0x824DC528, machine_, kOwner);
    EXPECT_EQ(Seens(), (std::vector<Seen>{{1, machine_, kOwner}})) << name;
    EXPECT_EQ(machine().base.module, 0u) << name;
    EXPECT_EQ(machine().base.payloads, 0u) << name << ": the stack is freed";
    EXPECT_EQ(ScriptModule::At(ModuleOf(record)).referenceCount, 0) << name;
    EXPECT_EQ(machine().contextWord, 0x1234u) << name;
  }
}

TEST_F(ScriptVmBridgeTest, WithoutAnEndHandlerOrAModuleOnlyTheUnbindingIsDone) {
  Bind(Yielding("push.nil"));
  ASSERT_EQ(InstanceScriptVm::StartWithOwner(machine_, kOwner), 0u);
  // The lookup answers 0xFFFFFFFF for the missing name, so the call is skipped and the unbinding
  // still follows.
  InstanceScriptVm::RunEndHandlerAndUnload(machine_, kOwner);
  EXPECT_EQ(machine().base.module, 0u);
  // A machine that has nothing left: its stack is freed again and it returns.
  InstanceScriptVm::RunEndHandlerAndUnload(machine_, kOwner);
  EXPECT_EQ(machine().base.payloads, 0u);
  EXPECT_TRUE(Seens().empty());
}

TEST_F(ScriptVmBridgeTest, CallingByHashRunsOnlyOnABoundGameMachineAndForNoOwner) {
  const u32 record = Bind(".function probe\n    end\nprobe:\n" + SeeTag(5) + "    push.nil\n    return\n");
  machine().contextWord = 0x1234;
  // A pending wait holds back ticks but not a direct call, which leaves it at 9.
  machine().waitCounter = 9;
  GuestCall<void>(0x824DBD28, machine_, NameId("probe"));
  EXPECT_EQ(Seens(), (std::vector<Seen>{{5, machine_, 0}}));
  EXPECT_EQ(machine().contextWord, 0x1234u);
  EXPECT_EQ(machine().waitCounter, 9u) << "the wait is not the call's";
  Seens().clear();

  InstanceScriptVm::CallFunctionByHash(0, NameId("probe"));
  InstanceScriptVm::CallFunctionByHash(machine_, NameId("absent"));
  // The function probe is still bound here; the changed class table alone is what stops the call.
  machine().base.classTable = ScriptVm::BaseClassTable();
  InstanceScriptVm::CallFunctionByHash(machine_, NameId("probe"));
  EXPECT_TRUE(Seens().empty()) << "a machine that is no longer the game's";
  // The destructor writes the game's class table back, so the call after it passes the class test
  // and ends at the missing module.
  InstanceScriptVm::Destruct(machine_);
  EXPECT_EQ(machine().base.classTable, InstanceScriptVm::ClassTable());
  InstanceScriptVm::CallFunctionByHash(machine_, NameId("probe"));
  EXPECT_TRUE(Seens().empty()) << "a destroyed machine keeps the class but not the module";
  EXPECT_EQ(ScriptModule::At(ModuleOf(record)).referenceCount, 0);
}

// A native that calls a function by hash, from code running for an owner:
// the nested run is for no owner, and each return brings the context word
// back, so the outer code's natives see their owner again.
TEST_F(ScriptVmBridgeTest, ANestedCallByHashRunsForNoOwnerAndTheOuterOwnerComesBack) {
  const u32 other = NewMachine();
  for (const u32 target : {machine_, other}) {
    SCOPED_TRACE(target == machine_ ? "into the running machine" : "into another machine");
    Seens().clear();
    const std::string source =
        fmt::format(R"(
.function inner
{}    push.uint {:#x}
    push.uint {:#x}
    native 2, {}
    pop
{}    end
inner:
{}    push.nil
    return
)",
                    SeeTag(1), target, NameId("inner"), bridge_test::kCallByHashNative, SeeTag(3), SeeTag(2));
    const u32 record = Bind(source);
    // The running machine already has the module from Bind; the other one needs its own binding
    // for the lookup of inner to succeed.
    if (target == other) {
      InstanceScriptVm::BindModuleRecord(other, record, 0);
    }
    // Two different words, so that one restored into the wrong machine would show.
    machine().contextWord = 0x1111;
    Machine(other).contextWord = 0x2222;
    EXPECT_NE(InstanceScriptVm::StartWithOwner(machine_, kOwner), 0u);
    EXPECT_EQ(Seens(), (std::vector<Seen>{{1, machine_, kOwner}, {2, target, 0}, {3, machine_, kOwner}}));
    EXPECT_EQ(machine().contextWord, 0x1111u);
    EXPECT_EQ(Machine(other).contextWord, 0x2222u);
  }
}

TEST_F(ScriptVmBridgeTest, DestroyingAMachineDropsItsModuleReferenceOnceOnly) {
  const u32 record = Bind(Yielding("push.nil"));
  // A foreign value, so that the class table read afterwards must come from the destructor.
  machine().base.classTable = 0x12345678;
  GuestCall<void>(0x824DC518, machine_);
  EXPECT_EQ(machine().base.classTable, InstanceScriptVm::ClassTable());
  EXPECT_EQ(machine().base.module, 0u);
  EXPECT_EQ(ScriptModule::At(ModuleOf(record)).referenceCount, 0);
  // A count that is not positive is the assertion, and goes no lower.
  InstanceScriptVm::BindModuleRecord(machine_, record, 0);
  // Forces the count to 0 while the module is still bound. The destructor then logs the trap,
  // leaves the count alone and carries on to unbind.
  ScriptModule::At(ModuleOf(record)).referenceCount = 0;
  orv::testing::ScopedLogCapture capture;
  InstanceScriptVm::Destruct(machine_);
  EXPECT_TRUE(capture.Contains("tw/td trap hit (type 22)"));
  EXPECT_EQ(ScriptModule::At(ModuleOf(record)).referenceCount, 0);
  EXPECT_EQ(machine().base.module, 0u);
}

TEST_F(ScriptVmBridgeTest, TheContextStoringCallIsReachedAtItsGuestAddress) {
  const u32 record = Bind(".function probe\n    end\nprobe:\n" + SeeTag(4) + "    push.nil\n    return\n");
  const u32 out = image_.Reserve(sizeof(ScriptValue), 8);
  *Translate<ScriptValue>(out) = ScriptValue{};
  // The context record {machine, owner} is built by hand, because this entry point takes the
  // record's address from its caller instead of making one from an owner.
  const u32 context = image_.Words({machine_, kOwner});
  EXPECT_EQ(
      GuestCall<u32>(0x82476E08, machine_, out, ScriptModule::FindFunction(NameId("probe"), ModuleOf(record)), context),
      1u);
  EXPECT_EQ(Seens(), (std::vector<Seen>{{4, machine_, kOwner}}));
}

}  // namespace
