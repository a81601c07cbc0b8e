/*
 * Checks the instance natives by running small assembled scripts in the pool and comparing what
 * they pass to a recording native. A test registers modules by name, spawns them, advances the
 * pool with Update where a script yields or waits, and then compares Recorded(), the slot count
 * and slot fields. Recorded() grows until it is cleared, so an expected vector lists the values in
 * the order the scripts recorded them. Expected slot numbers rest on instances filling the pool
 * from slot 0 in spawn order.
 */
#include "port/game/script/natives/instance_natives.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "port/game/core/names/name_hash.h"
#include "port/game/script/natives/natives_test_support.h"
#include "port/game/script/vm/script_module.h"

namespace {

using namespace natives_test;
using Pool = ScriptInstancePool;

using InstanceNativesTest = ScriptsTest;

// Waits for ever.
constexpr const char* kIdle = ".variables 0\nloop:\n    push.nil\n    yield\n    jump loop\n";

TEST_F(InstanceNativesTest, SpawningAnswersTheKeyAndWaitsOnlyWithThreeArgumentsAndTheFlag) {
  Module("idle", kIdle);
  Module("spawner", R"(
.variables 0
    push.uint {key:idle}
    native 1, {spawn}
    native 1, {record}          ; the key, as an identifier
    pop
    push.uint {key:idle}
    push.int8 9
    push.int8 0
    native 3, {spawn}           ; with parameter 9, no wait
    pop
    push.uint {key:idle}
    push.int8 20
    push.int8 1
    push.int8 0
    native 4, {spawn}           ; four arguments: no wait
    pop
    push.uint {key:idle}
    push.int8 20
    push.int8 1
    native 3, {spawn}           ; waits while an instance of idle runs
    native 1, {record}
    pop
    end
)");
  Pool::Spawn(NameId("spawner"), 20, 0);
  // Spawn has run the script as far as the waiting fourth spawn by the time it returns, so one
  // value is there before any Update.
  EXPECT_EQ(Recorded(), (std::vector<Value>{Id(NameId("idle"))}));
  EXPECT_EQ(Pool::Count(), 5u) << "the spawner and four idle instances, the last spawned on the first call only";
  // Slot 0 holds the spawner and slot 1 the first idle instance, so slot 2 is the one spawned with
  // parameter 9.
  EXPECT_EQ(Pool::Slot(2)->spawnParameter, 9u);
  EXPECT_EQ(Pool::Slot(2)->spawnFlag, 0);
  // The waiting native is run again on later updates with firstCall at 0. If it spawned on those
  // runs too, the count would grow past 5.
  Pool::Update();
  Pool::Update();
  EXPECT_EQ(Recorded().size(), 1u) << "still waiting";
  EXPECT_EQ(Pool::Count(), 5u) << "the wait spawned nothing more";
  // With the idle instances gone the native's search finds no other slot of the key, so it sets
  // its result and the script records the key a second time.
  Pool::EndByKey(NameId("idle"));
  Pool::Update();
  EXPECT_EQ(Recorded(), (std::vector<Value>{Id(NameId("idle")), Id(NameId("idle"))}));
  EXPECT_EQ(Pool::Count(), 0u) << "the spawner ran to its end";
}

// The first instance spawns a second one of its module and waits for it;
// the second sees the global flag, waits a frame and ends.
TEST_F(InstanceNativesTest, SpawningOnesOwnModuleWithTheWaitFlagWaitsOnlyForTheOtherInstances) {
  // The flag has to be stored before the spawn. The spawn waits in place, so a store after it
  // would come too late: the new instance would find the flag unset and spawn another of its own.
  Module("self", R"(
.variables 0
    push.nil
    yield
    global.push #spawned
    jump.true second
    push.int8 1
    global.store #spawned
    push.uint {key:self}
    push.int8 20
    push.int8 1
    native 3, {spawn}
    pop
    push.int8 7
    native 1, {record}
    pop
    end
second:
    push.nil
    yield
    end
)");
  Pool::Spawn(NameId("self"), 20, 0);
  Pool::Update();
  EXPECT_EQ(Pool::Count(), 2u) << "the first spawned the second and waits";
  // The first instance, in the lower slot, checks before the second resumes and ends. It still
  // sees the second there, so it needs one more update to get past its wait.
  Pool::Update();
  EXPECT_EQ(Pool::Count(), 1u) << "the second has ended";
  EXPECT_TRUE(Recorded().empty());
  Pool::Update();
  EXPECT_EQ(Recorded(), (std::vector<Value>{Int(7)})) << "its own slot does not hold the first back";
  EXPECT_EQ(Pool::Count(), 0u);
}

TEST_F(InstanceNativesTest, RunningHandlesAndFunctionsAreFoundByKeyInSlotOrder) {
  Module("target", R"(
.variables 0
.function twice
.function whoami
loop:
    push.int -1
    yield
    jump loop
twice:
    arg 1
    arg 1
    add
    return
whoami:
    native 0, {owner}
    return
)");
  // Two targets take slots 0 and 1 and the asker gets slot 2, so a lookup by key has two matches
  // and must settle on slot 0.
  const u32 first = Pool::Spawn(NameId("target"), 20, 0);
  Pool::Spawn(NameId("target"), 20, 0);
  Module("asker", R"(
.variables 1
    push.uint {key:target}
    native 1, {running}
    native 1, {record}              ; 1
    pop
    push.uint {key:nobody}
    native 1, {running}
    native 1, {record}              ; 0
    pop
    push.zero
    native 1, {running}
    native 1, {record}              ; 1: free slots hold key 0
    pop
    push.uint {key:target}
    native 1, {handle}
    var.store 0
    var.push 0
    native 1, {record}              ; the first target's machine
    pop
    push.uint {key:nobody}
    native 1, {handle}
    native 1, {record}              ; payload 0
    pop
    var.push 0
    push.uint {key:twice}
    native 2, {find}
    native 1, {record}              ; the offset of twice
    pop
    var.push 0
    push.uint {key:absent}
    native 2, {find}
    native 1, {record}              ; -1
    pop
    push.zero
    push.uint {key:twice}
    native 2, {find}
    native 1, {record}              ; nil for a null handle
    pop
    push.uint 0x90000000
    push.uint {key:twice}
    native 2, {find}
    native 1, {record}              ; -1: not a slot's machine
    pop
    push.uint {key:target}
    push.uint {key:whoami}
    native 2, {call}
    native 1, {record}              ; whoami's result
    pop
    push.uint {key:target}
    push.uint {key:twice}
    push.int8 21
    create array, 0, 1
    native 3, {call}
    native 1, {record}              ; 42: the array's element is the argument
    pop
    push.uint {key:target}
    push.uint {key:twice}
    push.int8 21
    push.int8 0
    native 4, {call}
    native 1, {record}              ; four arguments: called without one
    pop
    push.uint {key:nobody}
    push.uint {key:twice}
    native 2, {call}
    native 1, {record}              ; nil
    pop
    push.uint {key:target}
    push.uint {key:absent}
    native 2, {call}
    native 1, {record}              ; nil
    pop
    native 0, {owner}
    pop
    end
)");
  // The asker does not yield, so it runs to its end inside Spawn and no Update is needed before
  // the comparison.
  Pool::Spawn(NameId("asker"), 20, 0);
  const u32 twice = ScriptModule::FindFunction(NameId("twice"), SlotOf(first).vm.base.module);
  // The values stand in the order they were recorded, including those the owner native adds: the
  // running instance's slot, 0 inside whoami and 2 back in the asker. The closing 2 shows that a
  // nested call hands ownership back to its caller.
  const std::vector<Value> want = {Int(1),
                                   Int(0),
                                   Int(1),
                                   {first, ScriptType::ObjectAddress, {}},
                                   {0, ScriptType::ObjectAddress, {}},
                                   Int(static_cast<s32>(twice)),
                                   Int(-1),
                                   Nil(),
                                   Int(-1),
                                   Int(0),  // whoami: the first target saw itself as owner
                                   Nil(),   // and answered nil
                                   Int(42),
                                   Int(0),
                                   Nil(),
                                   Nil(),
                                   Int(2)};
  EXPECT_EQ(Recorded(), want);
  EXPECT_EQ(SlotOf(first).vm.contextWord, 0u) << "the nested call's record is gone";
}

TEST_F(InstanceNativesTest, AHandleCallRunsOnlyInALiveInstancesMachine) {
  Module("target", R"(
.variables 0
.function twice
loop:
    push.int -1
    yield
    jump loop
twice:
    arg 1
    arg 1
    add
    return
)");
  const u32 target = Pool::Spawn(NameId("target"), 20, 0);
  const u32 twice = ScriptModule::FindFunction(NameId("twice"), SlotOf(target).vm.base.module);
  // The handle is pushed as a plain unsigned integer. The native goes by the payload and not by
  // the type, so the rows can pass addresses that were not obtained as handles.
  const std::string caller = Source(R"(
.variables 0
    push.uint MACHINE
    push.uint OFFSET
    push.int8 4
    create array, 0, 1
    native 3, {callhandle}
    native 1, {record}
    pop
    end
)");
  struct Row {
    const char* name;
    u32 machine;
    u32 offset;
    Value result;
  };
  // The first row passes 4 to twice and gets 4 + 4 = 8. The free-slot row computes the machine
  // address of slot index 5, which is empty here: the target has slot 0 and the current caller
  // slot 1.
  const Row rows[] = {
      {"a live instance", target, twice, Int(8)},
      {"offset -1", target, 0xFFFFFFFF, Nil()},
      {"a free slot's machine", Pool::kSlots + 76 * 5 + 8, twice, Nil()},
      {"an address inside a slot", target + 4, twice, Nil()},
      {"memory that is no machine", 0x90000000, twice, Nil()},
  };
  for (const Row& row : rows) {
    // Without this, the second row would be compared with two values, the first row's result
    // included.
    Recorded().clear();
    std::string source = caller;
    // The 7 and the 6 are the lengths of the placeholder words, and the # in the format writes the
    // 0x prefix.
    source.replace(source.find("MACHINE"), 7, fmt::format("{:#x}", row.machine));
    source.replace(source.find("OFFSET"), 6, fmt::format("{:#x}", row.offset));
    // The pointer difference is the row's index, so the modules are named caller0 to caller4 and
    // each row's text has a name of its own.
    Module(fmt::format("caller{}", &row - rows), source);
    Pool::Spawn(NameId(fmt::format("caller{}", &row - rows)), 20, 0);
    EXPECT_EQ(Recorded(), (std::vector<Value>{row.result})) << row.name;
  }
}

TEST_F(InstanceNativesTest, AnInstanceEndedFromAFunctionOfItsOwnThatAnotherCalledEndsWhenTheCallReturns) {
  Module("target", R"(
.variables 0
.function quit
.function handler, "exit"
loop:
    push.nil
    yield
    jump loop
quit:
    push.uint {key:target}
    native 1, {end}
    pop
    push.int8 5
    native 1, {record}            ; not reached: the run stopped
    return
handler:
    push.int8 9
    native 1, {record}
    return
)");
  const u32 target = Pool::Spawn(NameId("target"), 20, 0);
  Module("caller", R"(
.variables 0
    push.uint {key:target}
    push.uint {key:quit}
    native 2, {call}
    native 1, {record}            ; the stopped call's result
    pop
    push.uint {key:target}
    native 1, {running}
    native 1, {record}            ; 0: it has ended meanwhile
    pop
    end
)");
  Pool::Spawn(NameId("caller"), 20, 0);
  // The 9 comes first because the exit handler runs before the stopped call hands nil to the
  // caller. A 5 in the list would mean that quit had gone on after ending its own instance.
  EXPECT_EQ(Recorded(), (std::vector<Value>{Int(9), Nil(), Int(0)}));
  // The target's address still leads to its slot after the end; the key of 0 marks that slot as
  // free.
  EXPECT_EQ(SlotOf(target).key, 0u);
}

TEST_F(InstanceNativesTest, TheLoadedModulesAreListedAsCountedNames) {
  Package({{"zulu", kIdle}, {"alpha", kIdle}, {"mike", kIdle}});
  Module("lister", R"(
.variables 1
    native 0, {list}
    var.store 0
    var.push 0
    count
    native 1, {record}
    pop
    var.push 0
    push.int8 0
    index
    native 1, {record}
    pop
    var.push 0
    push.int8 3
    index
    native 1, {record}
    pop
    end
)");
  // The three packaged modules count as loaded although no instance of them is spawned; with the
  // lister itself that makes 4.
  Pool::Spawn(NameId("lister"), 20, 0);
  std::vector<std::string> names = {"zulu", "alpha", "mike", "lister"};
  // The list is expected in ascending order of name identifier, not of spelling, so the names are
  // sorted by that key before the first and last are compared.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return NameId(a) < NameId(b); });
  // A wrong count must stop the test here, because the lines below index three values.
  ASSERT_EQ(Recorded().size(), 3u);
  EXPECT_EQ(Recorded()[0], Int(4));
  EXPECT_EQ(Recorded()[1].type, ScriptType::String);
  EXPECT_EQ(Recorded()[1].text, names[0]);
  EXPECT_EQ(Recorded()[2].text, names[3]);
}

}  // namespace
