/*
 * Drives the script component with small modules whose top level and end handler each report a tag
 * through a test native, so a list of {tag, machine, owner} shows what ran, where and for whom.
 * The fixture keeps one component and the guest addresses of its two machines. The tests load and
 * unload through the C++ functions, through GuestCall at guest addresses and through the natives,
 * then compare bound modules, reference counts and the handler table with the state expected.
 * Loading reports as well, so several tests clear the list after it to see just the later reports.
 */
#include "port/game/script/bridge/script_component.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/script/bridge/bridge_test_support.h"
#include "port/game/script/vm/script_module.h"
#include "testing/native_calls.h"

namespace {

using bridge_test::Seen;
using bridge_test::Seens;

// A module whose top level reports `tag` and then ends or waits, with the
// handlers named and an end handler that reports tag + 100.
std::string ComponentModule(s32 tag, const std::vector<std::string>& handlers, bool waits = true) {
  std::string s;
  // The declarations come before the first instruction. A handler's label doubles as the name it
  // is looked up by.
  for (const std::string& h : handlers) s += fmt::format(".function {}\n", h);
  // The label is leave, but the name the function is found by is "exit", which is how unloading
  // reaches it as the end handler.
  s += ".function leave, \"exit\"\n";
  // The native takes one argument, the tag; the pop then drops what the call leaves on the stack.
  s += fmt::format("    push.int {}\n    native 1, {}\n    pop\n", tag, bridge_test::kSeeNative);
  // With a wait the machine stays suspended at the yield. Without one the top level runs to its
  // end, which still leaves the module bound and the machine busy.
  s += waits ? "    push.nil\n    yield\n    end\n" : "    end\n";
  // The handlers just return nil: the tests compare their code offsets and do not call them.
  for (const std::string& h : handlers) s += h + ":\n    push.nil\n    return\n";
  // Adding 100 keeps the two kinds of report apart: a module of tag 2 reports 2 when loaded and
  // 102 when ended.
  s += fmt::format("leave:\n    push.int {}\n    native 1, {}\n    pop\n    push.nil\n    return\n", tag + 100,
                   bridge_test::kSeeNative);
  return s;
}

class ScriptComponentTest : public bridge_test::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    component_ = NewComponent();
    // The two addresses, component_ + 4 and component_ + 60, are taken once here, so a test that
    // replaces component_ has to take its own.
    m0_ = Component(component_).MachineAddress(0);
    m1_ = Component(component_).MachineAddress(1);
  }
  // Translates component_ at each call, so it follows a test that puts another component there.
  ScriptComponent& c() { return Component(component_); }
  // The word is the module's address and not its record's, hence the comparisons with
  // ModuleOf(record); 0 means that the machine is free.
  u32 BoundModule(u32 i) { return c().machines[i].base.module; }
  // The code offset of a function of the module.
  static u32 OffsetOf(u32 record, const char* name) {
    // The name's hash goes first and the module address second. A name the module lacks gives
    // 0xFFFFFFFF, not 0.
    return ScriptModule::FindFunction(NameId(name), ModuleOf(record));
  }

  u32 component_ = 0;
  u32 m0_ = 0;
  u32 m1_ = 0;
};

TEST_F(ScriptComponentTest, LoadingRunsTheTopLevelForTheComponentOnTheFirstFreeMachine) {
  // Alpha stays suspended and beta runs to its end, so both ways of leaving the top level are seen
  // to keep a machine busy.
  const u32 a = Module("alpha", ComponentModule(1, {}));
  const u32 b = Module("beta", ComponentModule(2, {}, false));
  EXPECT_EQ(ScriptComponent::LoadModule(component_, 0, 1), 0u) << "no record";
  // Leftovers from an earlier use: the load has to clear the wait, or the first tick would count
  // down instead of resuming, while the context word has to come back as it was.
  c().machines[0].waitCounter = 9;
  c().machines[0].contextWord = 0x1234;
  EXPECT_EQ(GuestCall<u32>(0x824DC9D8, component_, a, 0x101u), 1u);
  EXPECT_EQ(BoundModule(0), ModuleOf(a));
  EXPECT_EQ(c().machines[0].bindFlag, 1u) << "the flag's low byte";
  EXPECT_EQ(c().machines[0].waitCounter, 0u);
  EXPECT_EQ(c().machines[0].contextWord, 0x1234u) << "the word held before";
  EXPECT_EQ(c().machines[0].base.runState, ScriptRunState::Yielded) << "nothing ticks it on";
  EXPECT_EQ(ScriptComponent::LoadModule(component_, b, 0), 1u);
  EXPECT_EQ(BoundModule(1), ModuleOf(b)) << "machine 1 once machine 0 is busy";
  EXPECT_EQ(c().machines[1].bindFlag, 0u);
  EXPECT_EQ(Seens(), (std::vector<Seen>{{1, m0_, component_}, {2, m1_, component_}}));
  // A top level that ran to its end leaves its module bound.
  EXPECT_EQ(ScriptComponent::LoadModule(component_, a, 0), 0u);
}

TEST_F(ScriptComponentTest, ABusyComponentRefusesAThirdModuleAndLeavesBothMachinesAlone) {
  const u32 a = Module("alpha", ComponentModule(1, {"on_a"}));
  const u32 b = Module("beta", ComponentModule(2, {"on_b"}));
  // Shares on_a with alpha and adds on_c, so a refused load that still took handlers would change
  // entries 0 and 2.
  const u32 third = Module("gamma", ComponentModule(3, {"on_a", "on_c"}));
  ASSERT_EQ(ScriptComponent::LoadModule(component_, a, 0), 1u);
  ASSERT_EQ(ScriptComponent::LoadModule(component_, b, 0), 1u);
  // A copy by value of all 188 bytes. The type is trivially copyable, so the memcmp below covers
  // the wait counters, flags and context words too.
  const ScriptComponent before = c();
  Seens().clear();
  EXPECT_EQ(ScriptComponent::LoadModule(component_, third, 1), 0u);
  EXPECT_TRUE(Seens().empty()) << "the third module's top level never ran";
  EXPECT_EQ(std::memcmp(&before, &c(), sizeof(ScriptComponent)), 0) << "machines and handlers untouched";
  EXPECT_EQ(ScriptModule::At(ModuleOf(third)).referenceCount, 0);
}

// Both modules define on_b. The second load overwrites that entry with its own offset and machine,
// and leaves on_a and on_c pointing at machine 0.
TEST_F(ScriptComponentTest, HandlersTheModuleLacksKeepTheEntriesTheyHad) {
  const u32 a = Module("alpha", ComponentModule(1, {"on_a", "on_b", "on_c"}));
  const u32 b = Module("beta", ComponentModule(2, {"on_b", "on_d"}));
  ASSERT_EQ(ScriptComponent::LoadModule(component_, a, 0), 1u);
  ASSERT_EQ(ScriptComponent::LoadModule(component_, b, 0), 1u);
  struct Row {
    u32 handler;
    u32 offset;
    u32 machine;
  };
  const Row rows[] = {
      {0, OffsetOf(a, "on_a"), m0_},
      {1, OffsetOf(b, "on_b"), m1_},  // the later module's
      {2, OffsetOf(a, "on_c"), m0_},
      {3, OffsetOf(b, "on_d"), m1_},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(c().handlerOffsets[row.handler], row.offset) << bridge_test::kHandlerNames[row.handler];
    EXPECT_EQ(c().handlerMachines[row.handler], row.machine) << bridge_test::kHandlerNames[row.handler];
  }
  // Entries 4 to 8 belong to names that neither module defines, so they still hold the fill
  // pattern the test's component started with.
  for (u32 i = 4; i < ScriptComponent::kHandlerCount; ++i) {
    EXPECT_EQ(c().handlerOffsets[i], 0xAAAAAAAAu) << bridge_test::kHandlerNames[i];
    EXPECT_EQ(c().handlerMachines[i], 0xAAAAAAAAu) << bridge_test::kHandlerNames[i];
  }
  // Ends both machines. An entry of the table is therefore no proof that the machine it names
  // still has a module bound.
  ScriptComponent::UnloadModule(component_, 0);
  EXPECT_EQ(c().handlerMachines[0], m0_) << "unloading leaves the handler table";
}

TEST_F(ScriptComponentTest, UnloadingByRecordEndsOneMachineBothOrNone) {
  struct Ended {
    s32 tag;      // of the end handler that ran
    u32 machine;  // 0 or 1
  };
  struct Row {
    const char* what;
    u32 machine0;  // module indexes
    u32 machine1;
    s32 unload;  // module index; -1: record 0
    std::vector<Ended> ended;
  };
  // The module at index i has tag i + 1, so its end handler reports 101 + i: index 1 gives 102.
  const u32 records[] = {Module("alpha", ComponentModule(1, {})), Module("beta", ComponentModule(2, {})),
                         Module("gamma", ComponentModule(3, {}))};
  const Row rows[] = {
      {"the module of machine 1", 0, 1, 1, {{102, 1}}},
      {"a module both run", 0, 0, 0, {{101, 0}, {101, 1}}},
      {"a module neither runs", 0, 1, 2, {}},
      {"record 0: both, machine 0 first", 0, 1, -1, {{101, 0}, {102, 1}}},
  };
  for (const Row& row : rows) {
    // A fresh component for each row, since the row before may have left machines busy. m0_ and
    // m1_ still belong to the first component, so the addresses are read again.
    component_ = NewComponent();
    const u32 machines[] = {c().MachineAddress(0), c().MachineAddress(1)};
    ScriptComponent::LoadModule(component_, records[row.machine0], 0);
    ScriptComponent::LoadModule(component_, records[row.machine1], 0);
    // Drops the reports of the two top levels, leaving those of the end handlers.
    Seens().clear();
    GuestCall<void>(0x824DC8F8, component_, row.unload >= 0 ? records[row.unload] : 0u);
    // The end handler runs for no owner.
    std::vector<Seen> expected;
    bool ended[2] = {false, false};
    for (const Ended& e : row.ended) {
      expected.push_back({e.tag, machines[e.machine], 0});
      ended[e.machine] = true;
    }
    EXPECT_EQ(Seens(), expected) << row.what;
    for (u32 i = 0; i < 2; ++i) {
      // Checked in both directions: a machine whose end handler was expected is free, and the
      // other one still has its module.
      EXPECT_EQ(BoundModule(i) == 0, ended[i]) << row.what << ", machine " << i;
    }
  }
}

TEST_F(ScriptComponentTest, TheByHashOperationsDoNothingForANameNoModuleCarries) {
  const u32 a = Module("alpha", ComponentModule(1, {}));
  // The lookup fails before any machine is touched, so machine 0 is still free for the next load.
  ScriptComponent::LoadModuleByHash(component_, NameId("missing"), 0);
  EXPECT_EQ(BoundModule(0), 0u);
  GuestCall<void>(0x824DCB38, component_, NameId("alpha"), 1u);
  EXPECT_EQ(BoundModule(0), ModuleOf(a));
  EXPECT_EQ(c().machines[0].bindFlag, 1u);
  // Alpha again, now into machine 1: a module may be bound to both machines of a component at
  // once.
  ScriptComponent::LoadModuleByHash(component_, NameId("alpha"), 0);
  ScriptComponent::UnloadModuleByHash(component_, NameId("missing"));
  EXPECT_NE(BoundModule(0), 0u) << "an unknown name is not the record 0 that ends both machines";
  EXPECT_NE(BoundModule(1), 0u);
  // One call frees both machines because both run alpha. The OR below is 0 just when both module
  // words are 0.
  GuestCall<void>(0x824DCAF0, component_, NameId("alpha"));
  EXPECT_EQ(BoundModule(0) | BoundModule(1), 0u);
}

// A driver script on a machine of its own reaches the component natives by
// their guest addresses through the real interpreter.
TEST_F(ScriptComponentTest, TheNativesLoadAndUnloadByModuleNameFromAScript) {
  Module("alpha", ComponentModule(1, {}));
  const u32 b = Module("beta", ComponentModule(2, {}));
  // In the text {0} is the component, {1} the plain load, {2} the flagged load and {3} the unload.
  // The yield splits the run in two, so that the state after the loads can be checked before alpha
  // is unloaded.
  const std::string driver =
      fmt::format(R"(
    push.uint {0}
    push.text "alpha"
    native 2, {1}
    pop
    push.uint {0}
    push.text "beta"
    native 2, {2}
    pop
    push.uint {0}
    push.text "nobody"
    native 2, {3}
    pop
    push.nil
    yield
    push.uint {0}
    push.text "alpha"
    native 2, {3}
    pop
    end
)",
                  component_, bridge_test::kLoadByName, bridge_test::kLoadByNameFlagged, bridge_test::kUnloadByName);
  // The driver runs on a machine outside the component, which leaves both component machines free
  // for alpha and beta.
  const u32 machine = NewMachine();
  InstanceScriptVm::BindModuleRecord(machine, Module("driver", driver), 1);
  EXPECT_EQ(InstanceScriptVm::StartWithOwner(machine, 0), 0u);
  EXPECT_EQ(c().machines[0].bindFlag, 0u);
  EXPECT_EQ(BoundModule(1), ModuleOf(b));
  EXPECT_EQ(c().machines[1].bindFlag, 1u) << "the flagged load";
  EXPECT_NE(BoundModule(0), 0u) << "an unknown name unloads nothing";
  EXPECT_EQ(Seens(), (std::vector<Seen>{{1, m0_, component_}, {2, m1_, component_}}));
  // The driver yielded nil, so no wait is pending and this tick resumes it at once. It unloads
  // alpha and reaches its end, which Tick answers with 1.
  EXPECT_EQ(InstanceScriptVm::Tick(machine, 0), 1u);
  EXPECT_EQ(BoundModule(0), 0u);
  EXPECT_EQ(Seens().back(), (Seen{101, m0_, 0})) << "alpha's end handler ran";
  EXPECT_NE(BoundModule(1), 0u);
}

TEST_F(ScriptComponentTest, ANativeGivenNoComponentDoesNotHashItsName) {
  const u32 alpha = Module("alpha", ComponentModule(1, {}));
  // The name on a page of its own, which the child process makes
  // unreadable: a native that hashed it would fault.
  const u32 page = image_.Reserve(4096, 4096);
  image_.TextAt(page, "alpha");
  for (u32 native : {0x824DCBB0u, 0x824DCC70u, 0x824DCD30u}) {
    // The page is made unreadable in the forked child alone; a native that read the name would die
    // there by a signal instead of exiting with 0.
    EXPECT_EXIT(
        {
          mprotect(Translate<u8>(page), 4096, PROT_NONE);
          orv::testing::NativeCallBuilder(image_).Id(0).Argument(page, 6).Call(native, NewMachine());
          // No exit handlers in the forked child: a leak check there can wait
          // for an allocator lock another thread held at the fork.
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << fmt::format("native {:08X}", native);
    // The same call in the parent, where the page stays readable, so that alpha's reference count
    // can be looked at afterwards.
    orv::testing::NativeCallBuilder(image_).Id(0).Argument(page, 6).Call(native, NewMachine());
    EXPECT_EQ(ScriptModule::At(ModuleOf(alpha)).referenceCount, 0) << "nothing was loaded at address 0";
  }
  orv::testing::NativeCallBuilder call(image_);
  const u32 record = call.Id(component_).Text("alpha").Call(0x824DCC70, NewMachine());
  EXPECT_EQ(BoundModule(0), ModuleOf(alpha)) << "with a component the same call loads";
  EXPECT_EQ(orv::testing::NativeCallBuilder::ResultType(record), 0u) << "no result is written";
}

// A script that hands something else than a text as the name (here the
// address of the name as an integer) or no name at all names no module.
TEST_F(ScriptComponentTest, ANameThatIsNoTextNamesNoModule) {
  Module("alpha", ComponentModule(1, {}));
  const u32 name = image_.Text("alpha");
  for (u32 native : {0x824DCC70u, 0x824DCD30u}) {
    // The integer holds the very address of "alpha", so a native that ignored the argument's type
    // would find the module and load it.
    orv::testing::NativeCallBuilder(image_).Id(component_).Int(static_cast<s32>(name)).Call(native, NewMachine());
    orv::testing::NativeCallBuilder(image_).Id(component_).Call(native, NewMachine());
    EXPECT_EQ(BoundModule(0), 0u) << fmt::format("native {:08X}", native);
  }
  orv::testing::NativeCallBuilder(image_)
      .Id(component_)
      .Argument(name, orv::testing::script_type::kStaticText)
      .Call(0x824DCC70, NewMachine());
  EXPECT_NE(BoundModule(0), 0u) << "the same name as a text loads";
  // Alpha is bound at this point, so an unload that took the integer for a name would free machine
  // 0.
  orv::testing::NativeCallBuilder(image_).Id(component_).Int(static_cast<s32>(name)).Call(0x824DCBB0, NewMachine());
  EXPECT_NE(BoundModule(0), 0u) << "nor does it unload";
}

TEST_F(ScriptComponentTest, DestructionUnbindsBothMachinesWithoutEndHandlers) {
  const u32 a = Module("alpha", ComponentModule(1, {}));
  // Taken from the game's allocator, because the last checks look the block up among its
  // allocations before and after it is freed.
  const u32 block = AllocateMemory(sizeof(ScriptComponent));
  std::memcpy(Translate<u8>(block), &c(), sizeof(ScriptComponent));
  // The copied bytes describe machines at another address, so each is constructed in place, at
  // block + 4 and block + 60.
  for (u32 i = 0; i < 2; ++i) InstanceScriptVm::Construct(block + 4 + 56 * i);
  ASSERT_EQ(ScriptComponent::LoadModule(block, a, 0), 1u);
  ASSERT_EQ(ScriptComponent::LoadModule(block, a, 0), 1u);
  EXPECT_EQ(ScriptModule::At(ModuleOf(a)).referenceCount, 2);
  // Spoils the class table word, so that the value read after the destructor must have been
  // written by it.
  Store<u32>(block, 0x12345678);
  Seens().clear();
  EXPECT_EQ(GuestCall<u32>(0x821354E8, block, 0u), block);
  EXPECT_EQ(Load<u32>(block), ScriptComponent::kClassTable);
  // Word 8 of a machine is its module; the two are read at block + 12 and block + 68.
  EXPECT_EQ(Load<u32>(block + 4 + 8) | Load<u32>(block + 60 + 8), 0u) << "both machines unbound";
  EXPECT_EQ(Load<u32>(block + 4), InstanceScriptVm::ClassTable());
  EXPECT_EQ(ScriptModule::At(ModuleOf(a)).referenceCount, 0);
  EXPECT_TRUE(Seens().empty()) << "no end handler runs";
  HoldingAllocation held;
  EXPECT_TRUE(FindHoldingAllocation(block, &held)) << "flag 0 keeps the memory";
  // Destructs a second time. With both modules already unbound that drops no further reference,
  // and the flag then releases the block.
  ScriptComponent::DeletingDestruct(block, 1);
  EXPECT_FALSE(FindHoldingAllocation(block, &held)) << "bit 0 frees it";
}

TEST_F(ScriptComponentTest, AModuleTheMachineRefusesIsNotReportedAsBound) {
  const u32 a = Module("alpha", ComponentModule(1, {}));
  // Changes the first byte of the module itself. Its record is still there, so the load gets as
  // far as the binding, and the failure has to be noticed there.
  Store<u8>(ModuleOf(a), 'X');  // a broken signature
  orv::testing::ScopedLogCapture capture;
  EXPECT_EQ(ScriptComponent::LoadModule(component_, a, 0), 0u);
  EXPECT_EQ(BoundModule(0), 0u);
  EXPECT_TRUE(Seens().empty());
  EXPECT_TRUE(capture.Contains("cannot be bound"));
}

}  // namespace
