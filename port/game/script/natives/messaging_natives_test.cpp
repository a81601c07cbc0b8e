// Scripts working together through the messaging and instance natives, on
// the real pool, event queue, interpreter, allocators and package loader.
#include "port/game/script/natives/messaging_natives.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/script/instance/script_event_queue.h"
#include "port/game/script/natives/natives_test_support.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/resources/resource_manager.h"
#include "testing/file_roots.h"

namespace {

using namespace natives_test;
using Pool = ScriptInstancePool;

using MessagingNativesTest = ScriptsTest;

// Two scripts play a full exchange twice: the asker's request travels as an event, and the
// server's reply comes back through the asker's mailbox.
TEST_F(MessagingNativesTest, ARequestIsAnsweredThroughTheMailboxOverTwoUpdatesEach) {
  // The server waits for events and keeps the array in variable 0. Element 0 tells a request from
  // a plain event, element 3 is the value and element 4 the sender's key, which becomes the
  // reply's receiver. Each native leaves a result on the stack, hence the pops.
  Module("server", R"(
.variables 1
serve:
    push.int8 1
    native 1, {read}
    var.store 0
    var.push 0
    push.int8 0
    index
    native 1, {record}          ; word D: 1 marks a request
    pop
    var.push 0
    push.int8 4
    index                       ; word A: the sender's key
    var.push 0
    push.int8 3
    index
    push.int8 1
    add
    native 2, {reply}
    pop
    jump serve
)");
  // The request's result goes straight to the recorder, so what is recorded is the server's reply.
  Module("asker", R"(
.variables 0
    push.uint {key:server}
    push.int8 0x51
    push.int8 7
    native 3, {request}
    native 1, {record}
    pop
    push.uint {key:server}
    push.int8 0x51
    push.int8 20
    native 3, {request}
    native 1, {record}
    pop
    end
)");
  // The server must be spawned first: a post to a key without a live instance is refused, and the
  // asker would then wait for a reply nobody sends.
  Pool::Spawn(NameId("server"), 20, 0);
  const u32 asker = Pool::Spawn(NameId("asker"), 20, 0);
  EXPECT_TRUE(Recorded().empty()) << "the request waits for the next drain";
  Pool::Update();
  // One update carries the whole round trip: the server records the request mark 1, then the asker
  // records 7 + 1 = 8. The second round gives 20 + 1 = 21.
  EXPECT_EQ(Recorded(), (std::vector<Value>{Id(1), Int(8)}));
  Pool::Update();
  EXPECT_EQ(Recorded(), (std::vector<Value>{Id(1), Int(8), Id(1), Int(21)}));
  // A slot whose key is 0 holds no instance.
  EXPECT_EQ(SlotOf(asker).key, 0u) << "the asker ran to its end";
  EXPECT_EQ(Pool::Count(), 1u);
}

TEST_F(MessagingNativesTest, AHookPostsAnEventThatTheNextUpdateDelivers) {
  // The main code only yields in a loop to keep the instance alive. The post is made by the
  // function under 0x3618D414, which the frame-start hook runs.
  Module("poster", R"(
.variables 0
.function frame, 0x3618D414
loop:
    push.int -1
    yield
    jump loop
frame:
    push.uint {key:listener}
    push.int8 0x33
    new.text "hello"
    native 3, {post}
    native 1, {record}           ; 0: posted
    return
)");
  // Reading with argument 1 makes the listener wait from its spawn on, so it is ready when the
  // event is delivered.
  Module("listener", R"(
.variables 1
loop:
    push.int8 1
    native 1, {read}
    var.store 0
    var.push 0
    push.int8 2
    index
    native 1, {record}           ; word C
    pop
    var.push 0
    push.int8 3
    index
    native 1, {record}           ; the value
    pop
    var.push 0
    push.int8 4
    index
    native 1, {record}           ; word A: the poster's key
    pop
    jump loop
)");
  const u32 poster = Pool::Spawn(NameId("poster"), 20, 0);
  Pool::Spawn(NameId("listener"), 20, 0);
  Pool::RunFrameStartHook();
  // Only the poster's 0 is there so far; the listener has nothing to record until the update
  // delivers the event.
  EXPECT_EQ(Recorded(), (std::vector<Value>{Int(0)}));
  Recorded().clear();
  Pool::Update();
  ASSERT_EQ(Recorded().size(), 3u);
  EXPECT_EQ(Recorded()[0], Id(0x33));
  EXPECT_EQ(Recorded()[1].text, "hello");
  // The poster never passed its own key: the native took it from the slot that owns the running
  // machine.
  EXPECT_EQ(Recorded()[2], Id(NameId("poster")));

  // The same function run without a record of the pool: no owner, so the
  // native answers nil and posts nothing.
  Recorded().clear();
  const u32 frame = ScriptModule::FindFunction(0x3618D414, SlotOf(poster).vm.base.module);
  const u32 out = image_.Reserve(sizeof(ScriptValue), 8);
  *Translate<ScriptValue>(out) = ScriptValue{};
  // Runs the function directly on the poster's module and not through the pool, so the owner
  // lookup finds no slot.
  InstanceScriptVm::CallAtOffset(poster, out, frame, 0);
  EXPECT_EQ(Recorded(), (std::vector<Value>{Nil()}));
  EXPECT_EQ(ScriptEventQueue::PostedCount(), 0u);
}

TEST_F(MessagingNativesTest, PostAnswersOneOnlyWhenTheQueueRefusesAndReadAnswersNilWithoutEvents) {
  // The sender is the only instance, so its post to target 0 comes back to itself, and that is the
  // event it reads after the yield. Reading with argument 2 shows that only 1 asks for a wait.
  Module("sender", R"(
.variables 0
    push.zero
    push.int8 5
    push.nil
    native 3, {post}
    native 1, {record}          ; 0: to every instance
    pop
    push.uint {key:nobody}
    push.int8 5
    push.nil
    native 3, {post}
    native 1, {record}          ; 1: no live instance has the key
    pop
    push.zero
    push.zero
    push.nil
    native 3, {post}
    native 1, {record}          ; 0: posted, but never read
    pop
    native 0, {read}
    native 1, {record}          ; nil: nothing delivered yet
    pop
    push.nil
    yield
    push.int8 2
    native 1, {read}
    native 1, {record}          ; only the event with a word
    pop
loop:
    push.int -1
    yield
    jump loop
)");
  Pool::Spawn(NameId("sender"), 20, 0);
  // Spawn already runs the script up to its first yield, so all four answers are in before any
  // update.
  EXPECT_EQ(Recorded(), (std::vector<Value>{Int(0), Int(1), Int(0), Nil()}));
  Recorded().clear();
  Pool::Update();
  ASSERT_EQ(Recorded().size(), 1u);
  EXPECT_EQ(Recorded()[0].type, ScriptType::Array);
  EXPECT_EQ(ScriptEventQueue::DeliveredEntry(0).wordC, 0u) << "withdrawn at the end of the update";
}

TEST_F(MessagingNativesTest, AScriptThatEndsItselfStopsThereAndEndsThroughItsEndHandler) {
  // The yield puts the end call into an update rather than the spawn. The script then ends itself
  // by key: the 5 after the call must never be recorded, while the handler named "exit" still runs
  // and records 9.
  Module("quitter", R"(
.variables 0
.function handler, "exit"
    push.nil
    yield
    push.uint {key:quitter}
    native 1, {end}
    pop
    push.int8 5
    native 1, {record}          ; not reached
    pop
    end
handler:
    push.int8 9
    native 1, {record}
    return
)");
  const u32 machine = Pool::Spawn(NameId("quitter"), 20, 0);
  Pool::Update();
  EXPECT_EQ(Recorded(), (std::vector<Value>{Int(9)}));
  EXPECT_EQ(SlotOf(machine).key, 0u);
  // The machine lets go of its module as well, not just its key.
  EXPECT_EQ(SlotOf(machine).vm.base.module, 0u);
}

// A type-7 handle names a machine without holding it: keeping it in a
// global, a table and a mailbox, comparing and printing it changes nothing
// of the machine it names.
TEST_F(MessagingNativesTest, AnInstanceHandleKeptInAGlobalATableAndAMailboxTouchesNoCount) {
  // An idle instance, there only to be named by the handle.
  Module("other", ".variables 0\nloop:\n    push.int -1\n    yield\n    jump loop\n");
  const u32 other = Pool::Spawn(NameId("other"), 20, 0);
  // The machine's bytes are kept whole, so a reference count wrongly raised or lowered anywhere
  // inside it would show in the later comparison.
  std::vector<u8> before(sizeof(InstanceScriptVm));
  tol::memory::Read(before.data(), other, sizeof(InstanceScriptVm));
  // The keeper replies to its own key and never reads the mailbox, so it ends with the handle
  // still in there. Disposing of a full mailbox is therefore tested along with the global and the
  // table.
  Module("keeper", R"(
.variables 2
    push.uint {key:other}
    native 1, {handle}
    var.store 0
    var.push 0
    global.store #kept
    new.text "h"
    var.push 0
    create table, 0, 2
    var.store 1
    push.uint {key:keeper}
    var.push 0
    native 2, {reply}            ; into its own mailbox
    pop
    var.push 0
    push.zero
    ne
    native 1, {record}           ; 1
    pop
    var.push 0
    to.str
    native 1, {record}           ; printed
    pop
    var.push 1
    new.text "h"
    index
    var.push 0
    eq
    native 1, {record}           ; 1: the same handle out of the table
    pop
    end
)");
  // The keeper has no yield and runs to its end within Spawn. No update comes between the two
  // snapshots, so the idle machine has no reason of its own to change.
  const u32 keeper = Pool::Spawn(NameId("keeper"), 20, 0);
  ASSERT_EQ(Recorded().size(), 3u);
  EXPECT_EQ(Recorded()[0], Int(1));
  EXPECT_TRUE(Recorded()[1].type == ScriptType::String || Recorded()[1].type == ScriptType::StaticString)
      << "printing gives the machine's text of the value";
  EXPECT_EQ(Recorded()[2], Int(1));
  EXPECT_EQ(SlotOf(keeper).key, 0u) << "the keeper ended";
  std::vector<u8> after(sizeof(InstanceScriptVm));
  tol::memory::Read(after.data(), other, sizeof(InstanceScriptVm));
  EXPECT_EQ(before, after) << "the named machine is as it was";
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* kept = frame.as<ScriptValue>();
  *kept = ScriptValue{};
  GlobalValue::Get(kept, NameId("kept"));
  EXPECT_EQ(kept->type, ScriptType::ObjectAddress);
  // The keeper is gone by now, and the address in the global outlived it unchanged.
  EXPECT_EQ(kept->payload, other) << "the global still names the machine";
  kept->Release();
}

// Adds temporary file roots and a file system layer to the script fixture, so that packages can be
// loaded from real files. Teardown runs in reverse: the file system goes before the roots it reads
// from, and the base fixture last.
class ReleasedPackageTest : public ScriptsTest {
 protected:
  void SetUp() override {
    ScriptsTest::SetUp();
    roots_ = std::make_unique<orv::testing::ScopedFileRoots>();
    layer_ = FileSystem::Create();
    FileSystem::Init(layer_);
  }
  void TearDown() override {
    FileSystem::Destroy();
    roots_.reset();
    ScriptsTest::TearDown();
  }
  std::unique_ptr<orv::testing::ScopedFileRoots> roots_;
  u32 layer_ = 0;
};

// Releasing a package from a script inside it means the code being run belongs to the memory being
// given up. The release must end the instances at once but free the block only after the run has
// returned.
TEST_F(ReleasedPackageTest, APackageReleasedWhileItsInstanceRunsGoesWhenTheRunReturns) {
  // Two modules share the package: one releases it, the other merely yields and shows what happens
  // to bystanders.
  orv::testing::ScopedFileRoots::Write(
      roots_->game() / "mine.dat",
      PackageFile({{"mine", R"(
.variables 0
.function handler, "exit"
    push.nil
    yield
    push.text "mine.dat"
    native 1, {release}
    pop
    push.int8 5
    native 1, {record}          ; not reached: the instance has ended
    pop
    end
handler:
    push.int8 9
    native 1, {record}          ; the end handler runs from the package
    return
)"},
                   {"sibling", ".variables 0\nloop:\n    push.nil\n    yield\n    jump loop\n"}}));
  const u32 name = image_.Text("mine.dat");
  ResourceManager::Acquire(layer_, name, kKindGameStateRecord, 0);
  // Loading has to be complete before the module can be looked up and spawned.
  ResourceManager::WaitForResource(layer_, name);
  ASSERT_NE(ScriptModuleTree::Find(NameId("mine")), 0u);
  const u32 machine = Pool::Spawn(NameId("mine"), 20, 0);
  const u32 sibling = Pool::Spawn(NameId("sibling"), 20, 0);
  HeapStatistics before{};
  // Measured with the package loaded and both instances alive, so the later figure can be compared
  // with the full load.
  AllocatorA().GetStatistics(&before);
  Pool::Update();
  // The 9 shows that the end handler could still run from the package; the missing 5 shows that
  // the script did not go on after its release call.
  EXPECT_EQ(Recorded(), (std::vector<Value>{Int(9)}));
  EXPECT_EQ(SlotOf(machine).key, 0u);
  // The sibling yields for ever and never ends itself, so only the release can have ended it.
  EXPECT_EQ(SlotOf(sibling).key, 0u) << "the package's other instance ended at once";
  EXPECT_EQ(ScriptModuleTree::Find(NameId("mine")), 0u);
  EXPECT_EQ(ResourceManager::FindEntry(layer_, ResourceManager::KeyOf(name)), 0u);
  HeapStatistics after{};
  AllocatorA().GetStatistics(&after);
  EXPECT_LT(after.usedBytes, before.usedBytes) << "the package's block was freed after the run";
}

}  // namespace
