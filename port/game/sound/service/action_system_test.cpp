/*
 * Checks the command queue, the per-frame run, the action root, the cache reset and the list
 * controls on a small guest image whose objects answer through recording stubs. The fixture builds
 * a registry, a handler table and a queue in guest memory and installs them as the global
 * instances that the tested code looks up by itself. A posted name travels through the queue into
 * a handler stub that notes it in g_commands, while updates land in g_updated, so order and
 * content are compared as plain vectors. What the stubs answer is set through globals, which SetUp
 * puts back to success before each test; objects a test needs beyond that must be installed before
 * the call under test.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "port/game/sound/actions/action_node.h"
#include "port/game/sound/actions/action_state_test_support.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/service_object.h"
#include "port/game/sound/service/sound_control_services.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/sound/service/sound_system.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// What the run reached, in order: the objects updated and the commands run.
std::vector<u32> g_updated;
// Each entry is the command's code and slot text: "0:bank" is the begin of a load, and "2:" is its
// step, whose text is empty.
std::vector<std::string> g_commands;
u32 g_registry_answer = 0;
u32 g_command_answer = 0;
// While false, RunCommand clears the done flag, so ExecuteNext keeps the command at the head and
// the next run meets it again.
bool g_commands_end = true;

u32 Update(u32 object, u32 elapsed) {
  EXPECT_EQ(elapsed, 16u);
  g_updated.push_back(object);
  return 0;
}
// Run calls the registry last and hands its answer on, so g_registry_answer shows up as the result
// of a run that got that far.
u32 RegistryUpdate(u32 registry, u32 /*elapsed*/) {
  g_updated.push_back(registry);
  return g_registry_answer;
}
// The 5 differs from the 1 that ResetLookupCaches gives without a registry, so a test can tell
// which of the two answered.
u32 RegistryReset(u32 /*registry*/) { return 5; }
u32 RegistryLock(u32 /*registry*/, u32 /*lock_class*/) { return 0; }
// The slot can still be read here because ExecuteNext moves the read index only after the handler
// has returned. The answer and the done flag are set independently: a command may be finished and
// still answer nonzero, which ends the run.
u32 RunCommand(u32 /*registry*/, u32 /*loader*/, u32 slot, u32 done) {
  const CommandSlot& s = *Translate<CommandSlot>(slot);
  g_commands.push_back(std::to_string(u32{s.code}) + ":" + s.text);
  Store<u8>(done, g_commands_end ? 1 : 0);
  return g_command_answer;
}

class ActionSystemTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_updated.clear();
    g_commands.clear();
    g_registry_answer = 0;
    g_command_answer = 0;
    g_commands_end = true;
    const u32 update = ImageBuilder::Bind(GuestEntry<&Update>, "Update");
    // Entry 0 stays empty; entry 1 is the slot that Run calls on the lists and on the frame
    // object.
    objectTable_ = image_.DispatchTable({0, update});
    // The slot constants are byte offsets into the dispatch table, hence the division by 4. The
    // table reaches up to kUnlock, and entries not set below stay 0.
    std::vector<u32> slots(service_slot::kUnlock / 4 + 1, 0);
    slots[service_slot::kUpdate / 4] = ImageBuilder::Bind(GuestEntry<&RegistryUpdate>, "Registry update");
    slots[service_slot::kReset / 4] = ImageBuilder::Bind(GuestEntry<&RegistryReset>, "Registry reset");
    slots[service_slot::kLock / 4] = ImageBuilder::Bind(GuestEntry<&RegistryLock>, "Registry lock");
    slots[service_slot::kUnlock / 4] = ImageBuilder::Bind(GuestEntry<&RegistryLock>, "Registry unlock");
    registry_ = image_.Object(image_.DispatchTable(slots), sizeof(ServiceObject));
    // The root's play list registers its voices.
    PooledArray::Reserve(registry_ + offsetof(ServiceObject, registered), 64);
    ObjectRegistryInstance() = registry_;
    const u32 handler = ImageBuilder::Bind(GuestEntry<&RunCommand>, "Command");
    // Codes 0 to 2 share one stub, which tells them apart by the code in the slot.
    image_.DispatchTableAt(CommandQueue::kHandlerTable, {handler, handler, handler});
    queue_ = CommandQueue::Construct(image_.Reserve(sizeof(CommandQueueRecord), 4));
    // Construct fills the whole record with zeros, so the registry has to be written after it.
    // ExecuteNext passes this word to the handler as its first argument.
    Q().registry = registry_;
    CommandQueue::SetInstance(queue_);
    // CreateRoot posts the text at this fixed address, so it must hold a name that fits a slot.
    image_.TextAt(ActionSystem::kStartCommandText, "startup");
  }
  void TearDown() override {
    ObjectRegistryInstance() = 0;
    CommandQueue::SetInstance(0);
    ObjectSystem::SetLists(0, 0, 0);
    GuestTest::TearDown();
  }
  CommandQueueRecord& Q() { return *Translate<CommandQueueRecord>(queue_); }
  // The entries are an array of guest pointers, each to its own PlayEntry, not the records in a
  // row. The list's dispatch table is the recording one, so an update by Run appears in g_updated.
  u32 List() {
    // Four entry records, as a constructed list has them.
    const u32 list = image_.Object(objectTable_, sizeof(ObjectListRecord));
    const u32 entries = image_.Reserve(4 * 4, 4);
    for (u32 i = 0; i < 4; ++i) {
      Store<u32>(entries + i * 4, image_.Reserve(sizeof(PlayEntry), 4));
    }
    Translate<ObjectListRecord>(list)->entries = entries;
    Translate<ObjectListRecord>(list)->capacity = 4;
    return list;
  }

  ImageBuilder image_;
  u32 objectTable_ = 0, registry_ = 0, queue_ = 0;
};

// With nothing queued ExecuteNext answers 0 and the run goes on to the updates. The 7 can only
// come from the registry, since the object stubs answer 0.
TEST_F(ActionSystemTest, ARunUpdatesTheListsTheFrameObjectAndTheRegistryInOrderAndAnswersTheRegistry) {
  const u32 first = List(), second = List(), third = List();
  const u32 frame_object = image_.Object(objectTable_, 36);
  ObjectSystem::SetLists(first, second, third);
  Store<u32>(kFrameUpdateObjectWord, frame_object);
  g_registry_answer = 7;
  EXPECT_EQ(ActionSystem::Run(16), 7u);
  EXPECT_EQ(g_updated, (std::vector<u32>{first, second, third, frame_object, registry_}));

  // Absent objects are skipped.
  g_updated.clear();
  ObjectSystem::SetLists(0, second, 0);
  Store<u32>(kFrameUpdateObjectWord, 0);
  EXPECT_EQ(ActionSystem::Run(16), 7u);
  EXPECT_EQ(g_updated, (std::vector<u32>{second, registry_}));

  // Run looks for the registry before it touches the queue or the lists, and answers 1 at once
  // without it.
  ObjectRegistryInstance() = 0;
  EXPECT_EQ(ActionSystem::Run(16), 1u) << "no registry";
}

// PostNamed queues two commands, a begin (code 0) and a step (code 2). The first run executes only
// the begin and returns its 3 before any update, yet the done flag was set, so the read index has
// moved to the step.
TEST_F(ActionSystemTest, ACommandThatAnswersNonzeroEndsTheRunBeforeAnythingIsUpdated) {
  ObjectSystem::SetLists(List(), 0, 0);
  ASSERT_EQ(CommandQueue::PostNamed(image_.Text("bank")), 0u);
  g_command_answer = 3;
  EXPECT_EQ(ActionSystem::Run(16), 3u);
  EXPECT_EQ(g_commands, (std::vector<std::string>{"0:bank"}));
  EXPECT_TRUE(g_updated.empty());
  // The command said it was done: the next run takes the step command.
  g_command_answer = 0;
  EXPECT_EQ(ActionSystem::Run(16), 0u);
  EXPECT_EQ(g_commands.back(), "2:");
  EXPECT_EQ(g_updated.size(), 2u) << "the list and the registry";
  EXPECT_EQ(CommandQueue::IsEmpty(), 1u);
}

TEST_F(ActionSystemTest, PostingQueuesALoadAndItsStepTogetherOrNothing) {
  // With the terminator this fills the slot's text exactly. One character more makes NameLength
  // reach its limit of kNameBytes, which PostNamed refuses instead of cutting the name short.
  const std::string longest(CommandQueue::kNameBytes - 1, 'n');
  ASSERT_EQ(CommandQueue::PostNamed(image_.Text(longest)), 0u);
  EXPECT_EQ(Q().writeIndex, 2u);
  EXPECT_EQ(Q().slots[0].code, CommandQueue::kBeginNamed);
  EXPECT_EQ(std::string(Q().slots[0].text), longest);
  EXPECT_EQ(Q().slots[1].code, CommandQueue::kStepLoad);
  EXPECT_EQ(Q().slots[1].text[0], 0);
  {
    orv::testing::ScopedLogCapture log;
    EXPECT_EQ(CommandQueue::PostNamed(image_.Text(longest + "x")), 1u) << "a name that does not fit";
    EXPECT_TRUE(log.Contains("too long"));
    EXPECT_EQ(Q().writeIndex, 2u);
  }
  // What is queued is (write + 64 - read) % 64. Read 3 and write 0 give 61, and two more make 63,
  // the most the ring holds; read 1 and write 63 give 62, so the pair would need 64 and is refused
  // with the write index untouched.
  struct Row {
    u32 read, write, answer, write_after;
  };
  // 61 queued: both go in (the write index wraps); 62 or 63: neither.
  for (const Row row : {Row{3, 0, 0, 2}, Row{1, 63, 1, 63}, Row{63, 62, 1, 62}, Row{0, 63, 1, 63}}) {
    SCOPED_TRACE(testing::Message() << row.read << "/" << row.write);
    Q().readIndex = row.read;
    Q().writeIndex = row.write;
    EXPECT_EQ(CommandQueue::PostNamed(image_.Text("x")), row.answer);
    EXPECT_EQ(Q().writeIndex, row.write_after);
  }
  // With 62 queued the post fails, and LoadDefinitionSync returns that answer before its drain
  // loop, so mode 1 runs none of the commands already waiting.
  Q().readIndex = 1;
  Q().writeIndex = 63;
  EXPECT_EQ(ObjectSystem::LoadDefinitionSync(image_.Text("z"), 1), 1u) << "nothing is run";
  EXPECT_TRUE(g_commands.empty());
  // A missing queue counts as empty, so a loop that waits for IsEmpty ends instead of spinning.
  CommandQueue::SetInstance(0);
  EXPECT_EQ(CommandQueue::PostNamed(image_.Text("x")), 1u) << "no queue";
  EXPECT_EQ(CommandQueue::IsEmpty(), 1u);
}

// Equal indices mean an empty ring, so one of the 64 slots must stay unused: a 64th write would
// make a full ring look empty.
TEST_F(ActionSystemTest, TheRingCommitsSixtyThreeWrapsAndCountsWhatIsQueued) {
  for (u32 i = 0; i < 63; ++i) {
    ASSERT_EQ(CommandQueue::AdvanceWrite(queue_), 1u) << i;
  }
  EXPECT_EQ(CommandQueue::AdvanceWrite(queue_), 0u) << "one slot stays free";
  EXPECT_EQ(Q().writeIndex, 63u);
  EXPECT_EQ(CommandQueue::PendingCount(queue_), 63u);
  EXPECT_EQ(CommandQueue::AdvanceRead(queue_), 1u);
  EXPECT_EQ(CommandQueue::AdvanceWrite(queue_), 1u);
  EXPECT_EQ(Q().writeIndex, 0u) << "wraps after 63";
  // The count must hold across the wrap: 2 + 64 - 60 = 6, for slots 60 to 63 and then 0 and 1.
  Q().readIndex = 60;
  Q().writeIndex = 2;
  EXPECT_EQ(CommandQueue::PendingCount(queue_), 6u);
  Q().readIndex = 63;
  Q().writeIndex = 0;
  EXPECT_EQ(CommandQueue::AdvanceRead(queue_), 1u);
  EXPECT_EQ(Q().readIndex, 0u);
  EXPECT_EQ(CommandQueue::AdvanceRead(queue_), 0u) << "empty";
  EXPECT_EQ(CommandQueue::PendingCount(queue_), 0u);
}

}  // namespace

namespace {

std::vector<std::pair<u32, u32>> g_completions;
// Called by ExecuteNext with the handler's answer and the argument stored in the slot, before the
// slot is given up.
void Completion(u32 result, u32 argument) { g_completions.emplace_back(result, argument); }
// Zero until Repeating has run, which is how the empty-queue check shows that no handler was
// called.
u32 g_seen_owner = 0, g_seen_loader = 0;
u32 g_again = 0;
// Touches the done flag only to clear it, so it relies on ExecuteNext setting the flag to 1
// beforehand. With g_again at 2 it asks to be run again twice and is done on the third call.
u32 Repeating(u32 owner, u32 loader, u32 /*slot*/, u32 done) {
  g_seen_owner = owner;
  g_seen_loader = loader;
  EXPECT_EQ(Load<u8>(done), 1u) << "done starts set";
  if (g_again > 0) {
    --g_again;
    Store<u8>(done, 0);
  }
  return 9;
}

}  // namespace

namespace {

TEST_F(ActionSystemTest, ExecutingRunsAHandlerUntilItIsDoneThenItsCompletionOnceWithResultAndArgument) {
  g_completions.clear();
  const u32 handler = ImageBuilder::Bind(GuestEntry<&Repeating>, "Repeating");
  const u32 completion = ImageBuilder::Bind(GuestEntry<&Completion>, "Completion");
  image_.DispatchTableAt(CommandQueue::kHandlerTable, {handler, handler, handler});
  EXPECT_EQ(CommandQueue::ExecuteNext(), 0u) << "empty queue";
  EXPECT_EQ(g_seen_owner, 0u) << "nothing called";

  // The slot is filled by hand because PostNamed offers no way to set a callback. AdvanceWrite
  // then commits it; until then the indices are equal and the queue still counts as empty.
  Q().slots[0] = {};
  Q().slots[0].code = 1;
  Q().slots[0].callback = completion;
  Q().slots[0].argument = 44;
  ASSERT_EQ(CommandQueue::AdvanceWrite(queue_), 1u);
  g_again = 2;
  // Both passes clear the flag: the answer 9 is returned each time, but neither the read index nor
  // the completion moves until the call after the loop.
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(CommandQueue::ExecuteNext(), 9u);
    EXPECT_EQ(Q().readIndex, 0u) << "kept at the head";
    EXPECT_TRUE(g_completions.empty());
  }
  EXPECT_EQ(CommandQueue::ExecuteNext(), 9u);
  EXPECT_EQ(g_seen_owner, registry_);
  EXPECT_EQ(g_seen_loader, queue_ + 4) << "the embedded loader";
  EXPECT_EQ(g_completions, (std::vector<std::pair<u32, u32>>{{9, 44}}));
  EXPECT_EQ(CommandQueue::IsEmpty(), 1u);

  // A code beyond the table is consumed and completed as failed; an
  // unknown callback is skipped; both logged.
  struct Row {
    u32 code, callback;
    const char* line;
    std::vector<std::pair<u32, u32>> completions;
  };
  // The first code past the table gets handler 0, so the answer stays at its initial 1 and the
  // completion receives {1, 5}. The huge code must be caught by the bound before code * 4 is used
  // as a table offset. The last row runs Repeating normally and fails only at the callback, which
  // nothing was bound to.
  const Row rows[] = {{CommandQueue::kHandlerCount, completion, "no handler", {{1, 5}}},
                      {0x7FFFFFFF, 0, "no handler", {}},
                      {0, 0x82FFFF00, "unknown", {}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    g_completions.clear();
    orv::testing::ScopedLogCapture log;
    // The slot used is the one the write index names, so each row follows on from the last without
    // resetting the ring.
    const u32 index = Q().writeIndex;
    Q().slots[index] = {};
    Q().slots[index].code = row.code;
    Q().slots[index].callback = row.callback;
    Q().slots[index].argument = 5;
    ASSERT_EQ(CommandQueue::AdvanceWrite(queue_), 1u);
    CommandQueue::ExecuteNext();
    EXPECT_TRUE(log.Contains(row.line));
    EXPECT_EQ(g_completions, row.completions);
    EXPECT_EQ(CommandQueue::IsEmpty(), 1u) << "consumed";
  }
}

// Each run takes one command. The second call drains what the first one left as well as its own
// pair, so four runs move the clock by 4 * 16.
TEST_F(ActionSystemTest, ModeOneRunsTheFrameworkUntilTheQueueIsEmptyAndGivesUpOnACommandThatNeverEnds) {
  const u32 clock = Clock::Elapsed();
  EXPECT_EQ(ObjectSystem::LoadDefinitionSync(image_.Text("level"), 0), 0u);
  EXPECT_TRUE(g_commands.empty()) << "mode 0 only posts";
  EXPECT_EQ(ObjectSystem::LoadDefinitionSync(image_.Text("more"), 0x101), 0u) << "the low byte is the mode";
  EXPECT_EQ(g_commands, (std::vector<std::string>{"0:level", "2:", "0:more", "2:"}));
  EXPECT_EQ(CommandQueue::IsEmpty(), 1u);
  EXPECT_EQ(Clock::Elapsed() - clock, 4u * 16);

  // The stuck begin is never consumed, so each run logs it again. The limit is tested before a run
  // starts, which gives exactly kMaxDrainRuns further entries before the call answers 1.
  g_commands_end = false;
  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(ObjectSystem::LoadDefinitionSync(image_.Text("stuck"), 1), 1u);
  EXPECT_EQ(g_commands.size(), 4u + ActionSystem::kMaxDrainRuns);
  EXPECT_TRUE(log.Contains("still queued"));
}

TEST_F(ActionSystemTest, TheRootIsMadeOnceWithTheStartCommandRunAndStartsOnlyWhileRunning) {
  EXPECT_EQ(ActionSystem::StartRoot(), 1u) << "no root";
  EXPECT_EQ(ActionSystem::CreateRoot(), 0u);
  const u32 root = ActionRootInstance();
  ASSERT_NE(root, 0u);
  EXPECT_EQ(g_commands, (std::vector<std::string>{"0:startup", "2:"})) << "run to its end";
  EXPECT_EQ(ActionSystem::CreateRoot(), 0u);
  EXPECT_EQ(ActionRootInstance(), root);
  EXPECT_EQ(g_commands.size(), 2u) << "once";
  EXPECT_EQ(ActionSystem::StartRoot(), 1u) << "an idle root refuses";
  // SkipToEnd refuses an idle root, so the state is set by hand to reach the path where StartRoot
  // succeeds and the root goes to kFinishing.
  Translate<ActionNode>(root)->state = ActionState::kRunning;
  EXPECT_EQ(ActionSystem::StartRoot(), 0u);
  EXPECT_EQ(Translate<ActionNode>(root)->state, ActionState::kFinishing);

  // Without memory for it there is no root.
  ActionRootInstance() = 0;
  // With the switch on and no current arena the allocation yields 0. CreateRoot then answers 1 and
  // leaves the root word at 0, so a later call may try again.
  ArenaSwitch() = 1;
  CurrentArena() = 0;
  EXPECT_EQ(ActionSystem::CreateRoot(), 1u);
  EXPECT_EQ(ActionRootInstance(), 0u);
  ArenaSwitch() = 0;
}

TEST_F(ActionSystemTest, TheCacheResetDropsARootInsideTheLevelArenaOnlyAndAnswersTheRegistry) {
  const u32 block = image_.Reserve(0x100, 16);
  const u32 level =
      MemoryArena::ConstructWithRegion(image_.Reserve(sizeof(MemoryArena), 4), block, 0x100, image_.Text("level"));
  // The reset finds the arena through the identifier in this word, so the arena must also stand in
  // the table set up below.
  image_.WordAt(kWellKnownArenaIdWord, Translate<MemoryArena>(level)->identifier);
  ArenaTable& t = *Translate<ArenaTable>(ArenaTable::kAddress);
  t.arenas = image_.Words({level});
  t.capacity = 1;
  t.count = 1;
  struct Row {
    u32 root;
    bool dropped;
  };
  // The range is half open: the first byte and the one at 0xFF belong to the arena, while 0x100,
  // the first byte after it, and the address just below do not.
  for (const Row row : {Row{block, true}, Row{block + 0xFF, true}, Row{block + 0x100, false}, Row{block - 4, false}}) {
    SCOPED_TRACE(row.root - block);
    ActionRootInstance() = row.root;
    EXPECT_EQ(ObjectSystem::ResetLookupCaches(), 5u);
    EXPECT_EQ(ActionRootInstance(), row.dropped ? 0u : row.root);
  }
  ObjectRegistryInstance() = 0;
  EXPECT_EQ(ObjectSystem::ResetLookupCaches(), 1u);
}

// Here the root lies outside the arena, so its word is kept and only the action it drives is
// ended. One object inside is enough, be it the target or the instance.
TEST_F(ActionSystemTest, TheCacheResetEndsARunningActionWhoseObjectsLieInTheLevelArena) {
  const u32 block = image_.Reserve(0x100, 16);
  const u32 level =
      MemoryArena::ConstructWithRegion(image_.Reserve(sizeof(MemoryArena), 4), block, 0x100, image_.Text("level"));
  image_.WordAt(kWellKnownArenaIdWord, Translate<MemoryArena>(level)->identifier);
  ArenaTable& table = *Translate<ArenaTable>(ArenaTable::kAddress);
  table.arenas = image_.Words({level});
  table.capacity = 1;
  table.count = 1;
  const u32 root = image_.Reserve(ActionNode::kSize, 4);
  ActionRootInstance() = root;
  ActionNode& n = *Translate<ActionNode>(root);
  struct Row {
    const char* what;
    u32 target, instance;
    ActionState state;
    bool ended;
  };
  // The idle row has its target inside the arena yet keeps all its fields, because the clearing is
  // limited to actions that are not idle.
  const Row rows[] = {{"target inside", block + 0x10, 0, ActionState::kRunning, true},
                      {"instance inside", 0x90000000, block + 0xFC, ActionState::kFinishing, true},
                      {"both outside", block + 0x100, block - 4, ActionState::kRunning, false},
                      {"idle", block, 0, ActionState::kIdle, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    n.target = row.target;
    n.instance = row.instance;
    n.state = row.state;
    // Nonzero marks, so that the checks can tell a cleared node from an untouched one.
    n.kind = 9;
    n.waiting = 1;
    ObjectSystem::ResetLookupCaches();
    EXPECT_EQ(ActionRootInstance(), root);
    EXPECT_EQ(n.state, row.ended ? ActionState::kIdle : row.state);
    EXPECT_EQ(n.kind, row.ended ? 0u : 9u);
    EXPECT_EQ(n.target, row.ended ? 0u : row.target);
    EXPECT_EQ(n.waiting, row.ended ? 0 : 1);
  }
}

// States are 0 idle, 1 active and 2 paused. Mode 1 activates from idle or paused, mode 2 pauses
// only an active list and mode 3 resumes only a paused one; other pairings leave the state alone
// and still answer 0. Mode 0 resets, and an unknown mode such as 4 does nothing.
TEST_F(ActionSystemTest, TheListControlsMoveTheStatesAndResetTheLists) {
  struct Row {
    u32 mode;
    u8 before, after;
  };
  const Row rows[] = {{1, 0, 1}, {1, 2, 1}, {1, 1, 1}, {2, 1, 2}, {2, 0, 0},
                      {3, 2, 1}, {3, 0, 0}, {3, 1, 1}, {4, 2, 2}, {0, 2, 0}};
  const u32 first = List(), second = List();
  ObjectSystem::SetLists(first, second, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << row.mode << " from " << int{row.before});
    Translate<ObjectListRecord>(first)->runState = row.before;
    Translate<ObjectListRecord>(second)->runState = row.before;
    EXPECT_EQ(ObjectSystem::ControlFirstList(row.mode), 0u);
    EXPECT_EQ(ObjectSystem::ControlSecondList(row.mode, 1), 0u);
    EXPECT_EQ(Translate<ObjectListRecord>(first)->runState, row.after);
    EXPECT_EQ(Translate<ObjectListRecord>(second)->runState, row.after);
  }
  // The last row above reset the list, so this object is its first entry. The delay of -1 is what
  // PostToSecondList passes itself.
  EXPECT_EQ(ObjectSystem::PostToSecondList(0x1234), 0u);
  ASSERT_EQ(Translate<ObjectListRecord>(second)->count, 1u);
  EXPECT_EQ(ObjectList::Entry(second, 0).object, 0x1234u);
  EXPECT_EQ(ObjectList::Entry(second, 0).delay, -1);
  EXPECT_EQ(ObjectSystem::ActivateThirdListIfPresent(), 1u) << "no third list";
  ObjectSystem::SetLists(0, 0, 0);
  EXPECT_EQ(ObjectSystem::ControlFirstList(1), 1u);
  EXPECT_EQ(ObjectSystem::ControlSecondList(1, 0), 1u);
  EXPECT_EQ(ObjectSystem::PostToSecondList(0x1234), 1u);
}

}  // namespace
