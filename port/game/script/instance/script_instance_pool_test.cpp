/*
 * Runs small assembled scripts through the script instance pool and compares what they leave
 * behind with the expected record. A test registers its modules first, since a spawn looks them up
 * by name identifier. The spawn runs the top-level code up to its first yield, and later updates,
 * hooks or ends carry the instance on. Scripts report through native 1, which appends a value and
 * the owning slot's index to g_seen, so the order of the entries is the order of execution. Spawns
 * take the first free slot, so the order of spawning fixes the owner indices the tests expect.
 */
#include "port/game/script/instance/script_instance_pool.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/instance/script_event_queue.h"
#include "port/game/script/instance/script_instance_pool_test_support.h"
#include "port/game/script/instance/script_names.h"
#include "port/game/script/vm/native_call.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_package.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/package/package_builder.h"
#include "tools/script_asm/script_asm.h"

namespace {

using script_pool_test::g_kept;
using script_pool_test::g_seen;
using script_pool_test::Pool;
using script_pool_test::Seen;

// Adds nothing to the shared fixture, whose SetUp clears g_seen, binds natives 1 to 3 and calls
// Init before the test body starts.
class ScriptInstancePoolTest : public script_pool_test::ScriptInstancePoolFixture {};

// Counts its resumptions in variable 0 and yields a wait of 3 frames; the
// end handler records 90 + the count.
constexpr const char* kWaiter = R"(
.variables 1
.function handler, "exit"
loop:
    var.push 0
    push.int8 1
    add
    var.store 0
    push.int8 3
    yield
    jump loop
handler:
    var.push 0
    push.int8 90
    add
    native 1, 1
    pop
    push.nil
    return
)";

// The fixture has already run Init, so the body only reads its results.
TEST_F(ScriptInstancePoolTest, InitPointsTheTableAtTheSlotsAndFreesThem) {
  for (u32 i = 0; i < Pool::kSlotCount; ++i) {
    // An ASSERT, because Slot answers null for an entry that names no slot and the next lines
    // dereference it. Slots lie 76 bytes apart: entry 1 must hold 0x830807C0 + 0x4C = 0x8308080C.
    ASSERT_EQ(Load<u32>(Pool::kSlotPointers + 4 * i), Pool::kSlots + 76 * i) << i;
    EXPECT_EQ(Pool::Slot(i)->key, 0u);
    EXPECT_EQ(Pool::Slot(i)->spawnParameter, 20u);
    EXPECT_EQ(Pool::Slot(i)->vm.base.classTable, InstanceScriptVm::ClassTable());
  }
  EXPECT_EQ(Pool::Count(), 0u);
}

// The spawn itself runs the loop once, so both counters stand at 1 before the first update. The 3
// or -1 yielded during that run is dropped, which is why update 1 already resumes both.
TEST_F(ScriptInstancePoolTest, AYieldedWaitOfThreeResumesOnTheFourthUpdateAndMinusOneParks) {
  Module("waiter", kWaiter);
  Module("parker",
         ".variables 1\nloop:\n    var.push 0\n    push.int8 1\n    add\n    var.store 0\n"
         "    push.int -1\n    yield\n    jump loop\n");
  const u32 waiter = Pool::Spawn(NameId("waiter"), 7, 0);
  const u32 parker = Pool::Spawn(NameId("parker"), 20, 0);
  ASSERT_NE(waiter, 0u);
  EXPECT_EQ(SlotOf(waiter).spawnParameter, 7u);
  EXPECT_EQ(SlotOf(waiter).vm.waitCounter, 0u) << "what the body yields at the spawn is no wait";
  std::vector<s32> waits;
  std::vector<s32> parks;
  // Update 1 resumes the waiter, which counts to 2 and yields 3. Updates 2, 3 and 4 take the wait
  // down to 0, and update 5 resumes it with a count of 3. The same four-update cycle brings the
  // count to 4 at update 9.
  for (u32 update = 1; update <= 9; ++update) {
    Pool::Update();
    waits.push_back(Variable(waiter, 0));
    parks.push_back(Variable(parker, 0));
  }
  // Resumed at the first update (it yields 3), then on the fourth after it.
  EXPECT_EQ(waits, (std::vector<s32>{2, 2, 2, 2, 3, 3, 3, 3, 4}));
  // The parker's second yield, made in update 1, does count: from then on its wait is not counted
  // down and the variable stays at 2.
  EXPECT_EQ(parks, (std::vector<s32>{2, 2, 2, 2, 2, 2, 2, 2, 2}));
  EXPECT_EQ(SlotOf(parker).vm.waitCounter, InstanceScriptVm::kParked);
  EXPECT_EQ(SlotOf(waiter).running, 0) << "the running flag is only up while the pool runs the instance";
}

TEST_F(ScriptInstancePoolTest, ABodyThatEndsAtOnceFreesItsSlotAfterItsEndHandlerAndStillAnswersTheMachine) {
  Module("brief", R"(
.function handler, "exit"
    push.int8 5
    native 1, 1
    pop
    end
handler:
    push.int8 6
    native 1, 1
    pop
    push.nil
    return
)");
  const u32 machine = Pool::Spawn(NameId("brief"), 20, 1);
  // The machine lies 8 bytes into its slot, so slot 0 answers 0x830807C8.
  EXPECT_EQ(machine, Pool::kSlots + 8) << "the first slot's machine";
  EXPECT_EQ(Pool::Slot(0)->key, 0u) << "the slot is free again";
  EXPECT_EQ(Pool::Slot(0)->vm.base.module, 0u);
  // Freeing the slot clears the key and the module but leaves the spawn's arguments in place.
  EXPECT_EQ(Pool::Slot(0)->spawnFlag, 1);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{5, 0}, {6, 0}})) << "body, then end handler, each with the slot as owner";
  EXPECT_EQ(Translate<InstanceScriptVm>(machine)->contextWord, 0u) << "no dead record is left behind";
}

TEST_F(ScriptInstancePoolTest, TwoInstancesOfOneKeyEndTogetherInSlotOrderAndTheirDeliveriesGo) {
  Module("waiter", kWaiter);
  Module("other", ".variables 0\nloop:\n    push.nil\n    yield\n    jump loop\n");
  // The spawn order puts the waiters in slots 0 and 2 with the other module between them, so the
  // end has to pass over a live slot with a different key.
  const u32 a = Pool::Spawn(NameId("waiter"), 20, 0);
  ASSERT_NE(Pool::Spawn(NameId("other"), 20, 0), 0u);
  const u32 b = Pool::Spawn(NameId("waiter"), 20, 0);
  ASSERT_NE(a, b);
  EXPECT_EQ(Pool::FindVmByKey(NameId("waiter")), a) << "the first of the two";
  const ScriptValue nil{};
  ASSERT_EQ(ScriptEventQueue::Post(0, NameId("waiter"), 0x77, &nil, 0), 1u);
  // The drain turns the posted event into a delivered one, and that delivery is what the end by
  // key must withdraw.
  ScriptEventQueue::Drain();
  Pool::EndByKey(NameId("waiter"));
  // Both waiters ran their loop once at the spawn and were never updated, so variable 0 is 1 and
  // the end handler records 90 + 1 = 91.
  EXPECT_EQ(g_seen, (std::vector<Seen>{{91, 0}, {91, 2}})) << "end handlers in slot order";
  EXPECT_EQ(SlotOf(a).key, 0u);
  EXPECT_EQ(SlotOf(b).key, 0u);
  EXPECT_EQ(Pool::Count(), 1u);
  EXPECT_EQ(Pool::IsKeyFree(NameId("waiter")), 1u);
  EXPECT_EQ(ScriptEventQueue::DeliveredEntry(0).wordC, 0u) << "the delivery to the ended key is withdrawn";
  // 0 is also the key of the 47 slots that are free by now, so an end by key has to turn it away
  // before comparing.
  Pool::EndByKey(0);
  EXPECT_EQ(Pool::Count(), 1u) << "key 0 ends nothing";
  Pool::EndAll();
  EXPECT_EQ(Pool::Count(), 0u);
}

TEST_F(ScriptInstancePoolTest, TheFortyNinthSpawnIsRefusedAndChangesNoSlot) {
  Module("loop", ".variables 0\nloop:\n    push.nil\n    yield\n    jump loop\n");
  orv::testing::ScopedLogCapture log;
  for (u32 i = 0; i < Pool::kSlotCount; ++i) {
    // The body yields in a loop and never finishes, so no slot is given back and spawn i lands in
    // slot i.
    ASSERT_EQ(Pool::Spawn(NameId("loop"), 20, 0), Pool::kSlots + 76 * i + 8) << i;
  }
  EXPECT_EQ(Pool::Spawn(NameId("loop"), 20, 0), 0u);
  EXPECT_TRUE(log.Contains("No free script instance slot"));
  EXPECT_EQ(Pool::Count(), Pool::kSlotCount);
  EXPECT_EQ(Pool::Spawn(0x9999, 20, 0), 0u) << "a module nowhere to be found";
  // This lookup treats 0 as an ordinary key, and with 48 live instances no slot holds it.
  EXPECT_EQ(Pool::IsKeyFree(0), 1u) << "no slot is free, so none holds key 0";
}

TEST_F(ScriptInstancePoolTest, SpawnByNameHashesTheTextAndAnUnbindableModuleLeavesNoInstance) {
  Module("named",
         ".variables 0\n    push.int8 3\n    native 1, 1\n    pop\nloop:\n    push.nil\n    yield\n"
         "    jump loop\n");
  // The pool gets the guest address of the text and hashes it to the same identifier under which
  // Module registered the code.
  EXPECT_EQ(Pool::SpawnByName(image_.Text("named"), 1), Pool::kSlots + 8);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{3, 0}}));
  EXPECT_EQ(Pool::Slot(0)->spawnFlag, 1);

  // A record in the tree whose module preparation refused.
  const u32 record = image_.Reserve(sizeof(ScriptModuleRecord), 16);
  // The record goes into the tree by hand, so the lookup by key succeeds and the spawn fails
  // later, when it binds the module.
  auto* r = Translate<ScriptModuleRecord>(record);
  r->key = 0xBAD;
  r->module = image_.Reserve(128, 16);
  ASSERT_EQ(ScriptModuleTree::Insert(record), 1u);
  EXPECT_EQ(Pool::Spawn(0xBAD, 20, 0), 0u);
  // Slot 0 still holds the yielding instance, so slot 1 is the one the refused spawn would have
  // taken.
  EXPECT_EQ(Pool::Slot(1)->key, 0u) << "the slot stays free";
}

// The four hooks: each calls its function in every live instance that has
// it, with the instance's slot as owner, and touches neither the wait nor
// the running flag.
TEST_F(ScriptInstancePoolTest, EachHookCallsItsFunctionInEveryInstanceThatHasIt) {
  // Functions are declared by the identifiers in ScriptHook, and each pushes a number of its own
  // before the shared tail records it; scene falls through into that tail. The number in g_seen
  // thus tells which hook made the call.
  Module("hooks", R"(
.variables 0
.function frame, 0x3618D414
.function target, 0xBA3B3D95
.function shadow, 0x42042101
.function scene, 0xBAA59DB4
loop:
    push.int8 2
    yield
    jump loop
frame:
    push.int8 1
    jump record
target:
    push.int8 2
    jump record
shadow:
    push.int8 3
    jump record
scene:
    push.int8 4
record:
    native 1, 1
    return
)");
  // Has none of the hook functions and takes slot 0, so the hooks must skip it and the recorded
  // owners are all 1.
  Module("plain", ".variables 0\nloop:\n    push.nil\n    yield\n    jump loop\n");
  ASSERT_NE(Pool::Spawn(NameId("plain"), 20, 0), 0u);
  const u32 machine = Pool::Spawn(NameId("hooks"), 20, 0);
  Pool::Update();
  ASSERT_EQ(SlotOf(machine).vm.waitCounter, 2u);
  g_seen.clear();
  Pool::RunFrameStartHook();
  Pool::RunShadowPassHook();
  Pool::RunSceneHook();
  Pool::RunRenderTargetHook();  // the script-render flag is clear
  // The value has a second byte set as well, to show that just the low byte, 1, reaches the flag.
  SetScriptRenderFlag(0x101);
  EXPECT_EQ(ScriptRenderFlag(), 1) << "the low byte";
  Pool::RunRenderTargetHook();
  // The order is that of the hook calls. The 2 comes last and once, because the first
  // render-target call found the flag clear.
  EXPECT_EQ(g_seen, (std::vector<Seen>{{1, 1}, {3, 1}, {4, 1}, {2, 1}}));
  EXPECT_EQ(SlotOf(machine).vm.waitCounter, 2u);
  EXPECT_EQ(SlotOf(machine).vm.contextWord, 0u);
  // Two updates take the wait from 2 to 0 without resuming the script; the resumption would come
  // with a third. Had a hook call reset or used up the wait, the count would differ here.
  Pool::Update();
  Pool::Update();
  EXPECT_EQ(SlotOf(machine).vm.waitCounter, 0u) << "the waiting went on as before";
  SetScriptRenderFlag(0);
}

TEST_F(ScriptInstancePoolTest, KeyZeroIsComparedLikeAnyOtherAndAnEmptyModuleTreeAnswersNull) {
  EXPECT_EQ(GuestCall<u32>(0x8249E968, NameId("loop")), 0u) << "no module registered yet";
  // Free slots carry key 0 and the two key lookups make no exception for it, unlike EndByKey and
  // PostToMailbox. After Init the first match is slot 0.
  EXPECT_EQ(Pool::FindVmByKey(0), Pool::kSlots + 8) << "the first empty slot holds key 0";
  EXPECT_EQ(Pool::IsKeyFree(0), 0u);
  EXPECT_EQ(Pool::IsKeyFree(NameId("loop")), 1u);
}

TEST_F(ScriptInstancePoolTest, TheRecordUpdatesSecondEntryRegistersThePackageAsTheFirstDoes) {
  std::vector<orv::tools::ScriptPackageModule> files;
  for (const char* name : {"first", "second"}) {
    auto result = orv::script_asm::Assemble(".variables 0\n    push.nil\n    return\n");
    ASSERT_TRUE(result.ok) << result.error;
    files.push_back({NameId(name), name, result.module.bytes});
  }
  const std::vector<u8> bytes = orv::tools::ScriptPackageFile(files);
  const u32 block = AllocatorA().Allocate(static_cast<u32>(bytes.size()), 0);
  tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));
  // The answer is the number of modules newly registered: 2 for the first call, then 0 for the
  // same block, and 0 for a null block.
  EXPECT_EQ(GuestCall<u32>(orv::addr::kGameStateRecordUpdateSecondEntry, block), 2u);
  EXPECT_NE(ScriptModuleTree::Find(NameId("second")), 0u);
  EXPECT_EQ(GuestCall<u32>(orv::addr::kGameStateRecordUpdateSecondEntry, block), 0u) << "already registered";
  EXPECT_EQ(GuestCall<u32>(orv::addr::kGameStateRecordUpdateSecondEntry, 0u), 0u);
}

// No instance is spawned, so ending the pending set depends on the flag alone and not on a script
// having the hook's function.
TEST_F(ScriptInstancePoolTest, TheRenderTargetHookEndsThePendingSetOnlyWhileTheFlagIsSet) {
  const u32 set = image_.Reserve(128, 16);
  CurrentRenderTargetSet() = set;
  {
    // Scoped so that this log is closed before the second one opens, and the count below covers
    // the second hook call alone.
    tol::system::ScopedCallLog log;
    Pool::RunRenderTargetHook();
    EXPECT_EQ(CurrentRenderTargetSet(), set) << "the flag is clear: the set is untouched";
    EXPECT_TRUE(log.Only({"GpuSetRenderTarget"}).empty());
  }
  SetScriptRenderFlag(1);
  tol::system::ScopedCallLog log;
  Pool::RunRenderTargetHook();
  EXPECT_EQ(CurrentRenderTargetSet(), 0u);
  EXPECT_EQ(log.Only({"GpuSetRenderTarget"}).size(), 1u) << "the set was ended";
  SetScriptRenderFlag(0);
}

TEST_F(ScriptInstancePoolTest, AMailboxTakesOneValueForTheFirstInstanceOfTheKeyWithRoomForIt) {
  Module("box", ".variables 0\nloop:\n    push.nil\n    yield\n    jump loop\n");
  const u32 a = Pool::Spawn(NameId("box"), 20, 0);
  const u32 b = Pool::Spawn(NameId("box"), 20, 0);
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* text = frame.as<ScriptValue>();
  *text = ScriptValue{};
  text->SetString(image_.Text("answer"));
  // The payload points 2 bytes past the start of the string's block, and Count wants the block's
  // own address.
  const u32 block = text->payload - 2;
  EXPECT_EQ(Pool::PostToMailbox(NameId("box"), text), 1u);
  EXPECT_EQ(Pool::PostToMailbox(NameId("box"), text), 1u);
  EXPECT_EQ(Pool::PostToMailbox(NameId("box"), text), 0u) << "both mailboxes are full";
  EXPECT_EQ(SlotOf(a).mailboxFull, 1);
  EXPECT_EQ(SlotOf(b).mailbox.payload, text->payload);
  // One reference is the test's own value and two belong to the mailboxes. The refused third post
  // must not have added another.
  EXPECT_EQ(ScriptString::Count(block), 3u) << "each mailbox holds a reference";
  // Free slots have key 0 and an empty mailbox, so without a check for key 0 the value would land
  // in one and never be let go by an end.
  EXPECT_EQ(Pool::PostToMailbox(0, text), 0u) << "free slots are no instances";
  Pool::EndByKey(NameId("box"));
  EXPECT_EQ(ScriptString::Count(block), 1u) << "an ended instance's mailbox lets go";
  EXPECT_EQ(SlotOf(a).mailboxFull, 0);
  // Gives back the last reference, the one taken by SetString.
  text->Release();
}

TEST_F(ScriptInstancePoolTest, ShutdownUnbindsEveryModuleAndKeepsTheKeys) {
  Module("waiter", kWaiter);
  const u32 machine = Pool::Spawn(NameId("waiter"), 20, 0);
  Pool::Shutdown();
  EXPECT_EQ(SlotOf(machine).vm.base.module, 0u);
  // With the key kept, the slot still counts as taken in lookups by key although its machine has
  // no module.
  EXPECT_EQ(SlotOf(machine).key, NameId("waiter"));
  EXPECT_TRUE(g_seen.empty()) << "no end handler runs";
}

// An end asked from inside the instance's own run waits for that run to
// return: the run stops, then the end handler runs and the slot is freed.
TEST_F(ScriptInstancePoolTest, AnInstanceThatEndsItselfEndsWhenItsRunReturns) {
  // The script names itself by its key, which is formatted in as a number. It asks for its end in
  // three places: the resumed body, the frame hook and the end handler. The values 1 and 2 come
  // after such a request, so seeing either would mean that the run had gone on.
  const std::string source = fmt::format(R"(
.variables 0
.function handler, "exit"
.function frame, 0x3618D414
    push.nil
    yield
    push.uint {0:#x}
    native 1, 2
    pop
    push.int8 1
    native 1, 1
    pop
    end
frame:
    push.uint {0:#x}
    native 1, 2
    pop
    push.int8 2
    native 1, 1
    return
handler:
    push.int8 9
    native 1, 1
    pop
    push.uint {0:#x}
    native 1, 2
    pop
    push.nil
    return
)",
                                         NameId("selfish"));
  Module("selfish", source);
  // In an update.
  const u32 machine = Pool::Spawn(NameId("selfish"), 20, 0);
  Pool::Update();
  // A single 9 also shows that the end asked for inside the end handler does not start the handler
  // a second time.
  EXPECT_EQ(g_seen, (std::vector<Seen>{{9, 0}})) << "the run stopped at the end, then the end handler ran";
  EXPECT_EQ(SlotOf(machine).key, 0u);
  EXPECT_EQ(SlotOf(machine).vm.base.module, 0u);
  // In a hook.
  g_seen.clear();
  // Getting the same machine again shows that slot 0 was really freed by the previous end.
  ASSERT_EQ(Pool::Spawn(NameId("selfish"), 20, 0), machine);
  Pool::RunFrameStartHook();
  EXPECT_EQ(g_seen, (std::vector<Seen>{{9, 0}}));
  EXPECT_EQ(SlotOf(machine).key, 0u);
  // From the outside it ends at once.
  g_seen.clear();
  ASSERT_EQ(Pool::Spawn(NameId("selfish"), 20, 0), machine);
  // No run of the instance is in progress, so nothing has to return first and the end handler runs
  // inside this call.
  Pool::EndByKey(NameId("selfish"));
  EXPECT_EQ(g_seen, (std::vector<Seen>{{9, 0}}));
  EXPECT_EQ(Pool::Count(), 0u);
}

TEST_F(ScriptInstancePoolTest, EndingAPackageEndsItsInstancesAndTakesItsModulesOut) {
  const u32 first =
      Package({{"waiter", kWaiter}, {"idle", ".variables 0\nloop:\n    push.nil\n    yield\n    jump loop\n"}});
  const u32 second = Module("other", ".variables 0\nloop:\n    push.nil\n    yield\n    jump loop\n");
  Pool::Spawn(NameId("waiter"), 20, 0);
  Pool::Spawn(NameId("other"), 20, 0);
  Pool::Spawn(NameId("idle"), 20, 0);
  // The package owns slots 0 and 2. The waiter's handler records 91, while the idle module has no
  // end handler and leaves no entry.
  EXPECT_EQ(Pool::EndInstancesOfPackage(first), 1u);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{91, 0}}));
  EXPECT_EQ(Pool::Count(), 1u);
  EXPECT_EQ(Pool::Slot(1)->key, NameId("other"));
  EXPECT_EQ(ScriptModuleTree::Find(NameId("waiter")), 0u);
  EXPECT_EQ(ScriptModuleTree::Find(NameId("idle")), 0u);
  EXPECT_NE(ScriptModuleTree::Find(NameId("other")), 0u);
  EXPECT_FALSE(Pool::KeepsPackage(first)) << "nothing of it runs";
  Pool::EndInstancesOfPackage(second);
  EXPECT_EQ(Pool::Count(), 0u);
}

TEST_F(ScriptInstancePoolTest, APackageReleasedByItsOwnRunningInstanceIsFreedWhenTheRunReturns) {
  // The block's address is only known once it is allocated: the script
  // reads it from variable 0, which the test fills before the update.
  const u32 block = Module("releaser", R"(
.variables 1
.function handler, "exit"
    push.nil
    yield
    var.push 0
    native 1, 3
    pop
    push.int8 1
    native 1, 1
    pop
    end
handler:
    push.int8 9
    native 1, 1
    pop
    push.nil
    return
)");
  const u32 machine = Pool::Spawn(NameId("releaser"), 20, 0);
  // Must follow the spawn, which binds the module and its variables, and precede the update, in
  // which the script reads variable 0 and hands it to native 3.
  Store<u32>(SlotOf(machine).vm.base.payloads, block);
  HeapStatistics before{};
  AllocatorA().GetStatistics(&before);
  Pool::Update();
  // Native 3 asks for the end and then whether the pool keeps the block. The instance is still
  // inside that native call, so its end is put off and the answer is true.
  EXPECT_TRUE(g_kept) << "the unload handed the block over while the instance ran";
  // The missing 1 shows that the script stopped after the native call. The handler's code lies in
  // the same block, so the block may be freed only after the handler has run.
  EXPECT_EQ(g_seen, (std::vector<Seen>{{9, 0}})) << "the end handler ran from the package before it went";
  EXPECT_EQ(SlotOf(machine).key, 0u);
  EXPECT_EQ(ScriptModuleTree::Find(NameId("releaser")), 0u);
  HeapStatistics after{};
  AllocatorA().GetStatistics(&after);
  // Native 3 and the test never free the block themselves, so the drop in used bytes is the pool's
  // doing.
  EXPECT_LT(after.usedBytes, before.usedBytes) << "the pool freed the block";
}

}  // namespace
