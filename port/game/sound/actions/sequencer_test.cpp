/*
 * Tests sequencers, their random triggers and the selector chains on objects laid out by hand in
 * guest memory. The fixture scripts the framework's rand, gives the registry room for sound
 * records and selectors, and offers small helpers that make lists, sequencers and triggers. A test
 * fills in fields, calls PlayTrigger, Roll, Update or ResolveSelectorChain, then reads the queued
 * entries and the states left behind. The scripted draws and the recorded picks are file-level
 * state, so SetUp clears them before each test.
 */
#include "port/game/sound/actions/sequencer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "platform/crt/crt_random.h"
#include "port/game/sound/actions/object_list.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/objects/random_container.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/service_object.h"
#include "port/game/sound/service/sound_framework.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

using playable_test::PlayableObjects;
namespace slot = framework_slot;

// The draws the stand-in rand answers, in turn.
std::vector<s32> g_draws;
// Index of the next draw, read by the tests as the number of rolls made.
size_t g_draw = 0;
// Past the end of the script it answers 0 and leaves g_draw alone, so a draw beyond the script
// does not show in the count.
s32 ScriptedRand() { return g_draw < g_draws.size() ? g_draws[g_draw++] : 0; }

// Selectors: the word at +40 is the identifier they answer; the arguments
// they were asked with are recorded.
std::vector<s32> g_picks;
u32 Pick(u32 selector, s32 argument) {
  g_picks.push_back(argument);
  return Load<u32>(selector + 40);
}

class SequencerTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_draws.clear();
    g_draw = 0;
    g_picks.clear();
    crt_random_testing::ReplaceRand(&ScriptedRand);
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
    // Room for the sound-data records and the selectors.
    ServiceObject& r = objects_->record();
    r.members.data = image_.Reserve(16 * 4, 4);
    r.members.capacity = 16;
    r.classEight.data = image_.Reserve(8 * 4, 4);
    r.classEight.capacity = 8;
    // kPick is a byte offset into the table, hence the division by 4; the slots before it stay 0.
    std::vector<u32> slots(random_container_slot::kPick / 4 + 1, 0);
    slots[random_container_slot::kPick / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&Pick>, "Pick");
    selectorTable_ = image_.DispatchTable(slots);
  }
  void TearDown() override {
    crt_random_testing::ReplaceRand(nullptr);
    // Some tests hand a sequencer to SetLists as the third list; this drops its address before the
    // objects are released.
    ObjectSystem::SetLists(0, 0, 0);
    objects_.reset();
    GuestTest::TearDown();
  }
  // Writes at size and then raises it without looking at capacity, so the storage reserved by
  // SetUp or MakeTrigger bounds what a test may add.
  static void Append(IndexedList& list, u32 value) {
    Store<u32>(list.data + static_cast<u32>(s32{list.size}) * 4, value);
    list.size = list.size + 1;
  }
  // A sound-data record the play lists can bind.
  void AddSound(u32 id) {
    const u32 record = image_.Reserve(sizeof(WaveData), 4);
    Translate<NamedObject>(record)->identifier = id;
    Translate<NamedObject>(record)->typeNameId = WaveData::ClassId();
    Append(objects_->record().members, record);
  }
  // With container false the selector gets a type identifier that is not the random container's,
  // which makes the chain ask it with 0 instead of the entry's parameter. The 48 bytes leave room
  // for the answer word at +40 that Pick reads.
  u32 AddSelector(u32 id, u32 answer, bool container = true) {
    const u32 selector = image_.Object(selectorTable_, 48);
    Translate<NamedObject>(selector)->identifier = id;
    Translate<NamedObject>(selector)->typeNameId = container ? RandomContainerTypeId() : 0x0BADC0DEu;
    Store<u32>(selector + 40, answer);
    Append(objects_->record().classEight, selector);
    return selector;
  }
  u32 MakeList(u32 capacity) {
    return ObjectList::Construct(image_.Reserve(sizeof(ObjectListRecord), 4), 0, objects_->registry(), capacity);
  }
  // A list of 0 makes the sequencer allocate its own; any other list is shared with the test,
  // which then has to update it.
  u32 MakeSequencer(u32 list, u32 capacity = 4) {
    return Sequencer::Construct(image_.Reserve(sizeof(Sequencer), 4), image_.Text("Seq"), objects_->registry(),
                                capacity, list);
  }
  // Relies on Reserve giving zeroed storage, since the list size, chance, clock, armed and pending
  // are not written here. The trigger names its sequencer but is not one of its members until
  // AddMember or JoinSequencer puts it there.
  u32 MakeTrigger(u32 sequencer, const std::vector<u32>& sounds) {
    const u32 trigger = image_.Reserve(sizeof(RandomTrigger), 4);
    RandomTrigger& t = *Translate<RandomTrigger>(trigger);
    t.classTable = RandomTrigger::ClassTable();
    // One word more than the sounds need, so a trigger without sounds still has a list with
    // storage.
    t.identifiers.data = image_.Reserve(static_cast<u32>(sounds.size() + 1) * 4, 4);
    t.identifiers.capacity = static_cast<s32>(sounds.size());
    for (u32 id : sounds) {
      Append(t.identifiers, id);
    }
    t.sequencer = sequencer;
    return trigger;
  }
  ObjectListRecord& L(u32 list) { return *Translate<ObjectListRecord>(list); }
  Sequencer& S(u32 sequencer) { return *Translate<Sequencer>(sequencer); }
  RandomTrigger& T(u32 trigger) { return *Translate<RandomTrigger>(trigger); }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<PlayableObjects> objects_;
  u32 selectorTable_ = 0;
};

TEST_F(SequencerTest, ASequencerSharesTheListItIsGivenAndMakesItsOwnOtherwise) {
  const u32 list = MakeList(2);
  const u32 shared = MakeSequencer(list);
  EXPECT_EQ(S(shared).list, list);
  EXPECT_EQ(S(shared).sharedList, 1);
  EXPECT_EQ(S(shared).runState, 0);
  EXPECT_EQ(S(shared).triggerClock, Sequencer::kNoPlayYet);
  EXPECT_EQ(S(shared).members.capacity, 4);
  const u32 own = MakeSequencer(0);
  ASSERT_NE(S(own).list, 0u);
  EXPECT_EQ(S(own).sharedList, 0);
  EXPECT_EQ(L(S(own).list).capacity, Sequencer::kOwnListCapacity);

  // Running: its own list is updated (the hold counts down), a shared one
  // is not, and every member is.
  const u32 member = objects_->NewObject(0x31, playable_test::kOtherType);
  ASSERT_EQ(Sequencer::AddMember(own, member), 0u);
  ASSERT_EQ(Sequencer::AddMember(shared, member), 0u);
  // The hold time shows who updates a list: one step of 30 takes it from 100 to 70. Had the idle
  // updates reached the sequencer's own list too, it would end at 40.
  L(list).holdTime = 100;
  L(S(own).list).holdTime = 100;
  Sequencer::Update(own, 30);
  Sequencer::Update(shared, 30);
  EXPECT_TRUE(objects_->CallsTo(slot::kUpdate).empty()) << "an idle sequencer does nothing";
  S(own).runState = ObjectList::kRunning;
  S(shared).runState = ObjectList::kRunning;
  Sequencer::Update(own, 30);
  Sequencer::Update(shared, 30);
  EXPECT_EQ(L(S(own).list).holdTime, 70u);
  EXPECT_EQ(L(list).holdTime, 100u) << "the creator updates a shared list";
  // The same object is a member of both sequencers, so two calls mean one from each running update
  // and none from the idle ones.
  EXPECT_EQ(objects_->CallsTo(slot::kUpdate).size(), 2u);
  EXPECT_EQ(S(own).triggerClock, Sequencer::kNoPlayYet) << "no play yet: the clock does not run";

  // Without memory for its list the sequencer is harmless.
  ArenaSwitch() = 1;
  // With the switch on and no arena the framework's allocations fail, so Construct leaves the list
  // word at 0. The switch goes off again right after, which confines the failure to that one call.
  CurrentArena() = 0;
  const u32 bare = MakeSequencer(0);
  ArenaSwitch() = 0;
  EXPECT_EQ(S(bare).list, 0u);
  S(bare).runState = ObjectList::kRunning;
  EXPECT_EQ(Sequencer::Update(bare, 16), 0u);
  EXPECT_EQ(Sequencer::PlayTrigger(bare, MakeTrigger(bare, {0x51})), 0u);
  // As the third list, the sequencer now goes through pause, resume, activate and reset with a
  // list word of 0; its own run state must still change at each step.
  ObjectSystem::SetLists(0, 0, bare);
  ObjectSystem::PauseThirdList();
  EXPECT_EQ(S(bare).runState, ObjectList::kPaused);
  ObjectSystem::ResumeThirdList();
  EXPECT_EQ(ObjectSystem::ActivateThirdList(), ObjectList::kRunning);
  ObjectSystem::ResetThirdList(1);
  EXPECT_EQ(S(bare).runState, ObjectList::kIdle);
  Sequencer::Destruct(bare);
  EXPECT_EQ(S(bare).identifier, 0u);
}

TEST_F(SequencerTest, ATriggersSoundsAreQueuedInOneBatchWithTheLaterOnesDelayed) {
  for (u32 id : {0x51u, 0x52u, 0x53u}) {
    AddSound(id);
  }
  const u32 list = MakeList(6);
  const u32 sequencer = MakeSequencer(list);
  const u32 trigger = MakeTrigger(sequencer, {0x51, 0x52, 0x53});
  T(trigger).delay = 500;
  T(trigger).chain = 9;
  T(trigger).tag = 4;
  T(trigger).hold = 1;
  T(trigger).callbackArgument = 0x66;
  // Starting at 4 shows that the counter is raised before it is stamped on the entries: the batch
  // gets 5.
  TriggerBatchCounter() = 4;
  EXPECT_EQ(Sequencer::PlayTrigger(sequencer, trigger), 1u);
  ASSERT_EQ(L(list).count, 3);
  // The first sound takes the trigger's delay of 500 and chain 9; the later ones take 500 +
  // kLaterSoundDelay = 30500 and chain 0.
  const s32 delays[] = {500, 30500, 30500};
  const u16 chains[] = {9, 0, 0};
  for (u32 i = 0; i < 3; ++i) {
    const PlayEntry& e = ObjectList::Entry(list, i);
    EXPECT_EQ(e.delay, delays[i]) << i;
    EXPECT_EQ(e.chain, chains[i]) << i;
    EXPECT_EQ(e.group, 5) << "one new batch";
    EXPECT_EQ(e.tag, 4);
    EXPECT_EQ(e.hold, 1);
    EXPECT_EQ(e.callbackArgument, 0x66u);
  }
  // The chain is spent by the play, so playing the same trigger again would queue its first sound
  // with chain 0.
  EXPECT_EQ(T(trigger).chain, 0);
  // The play takes the clock from kNoPlayYet to 0, the value from which later updates can count.
  EXPECT_EQ(S(sequencer).triggerClock, 0u);

  // A single sound gets group 0; the counter only numbers batches.
  const u32 single = MakeTrigger(sequencer, {0x52});
  EXPECT_EQ(Sequencer::PlayTrigger(sequencer, single), 1u);
  EXPECT_EQ(ObjectList::Entry(list, 3).group, 0);
  // Four of the 6 places are taken. The room check is strict, so two sounds would need three free
  // places, and the refusal comes before a batch number is used: the counter stays at 5.
  const u32 pair = MakeTrigger(sequencer, {0x52, 0x53});
  EXPECT_EQ(Sequencer::PlayTrigger(sequencer, pair), 0u) << "2 is not below the 2 free slots left";
  EXPECT_EQ(L(list).count, 4);
  EXPECT_EQ(TriggerBatchCounter(), 5);
}

TEST_F(SequencerTest, ATriggerThatDoesNotFitOrResolveQueuesNothingOrDisarms) {
  for (u32 id : {0x51u, 0x52u}) {
    AddSound(id);
  }
  const u32 list = MakeList(8);
  const u32 sequencer = MakeSequencer(list);
  // Five entries in a list of 8 leave 3 places. Three sounds are refused as a whole and the count
  // stays 5, while two sounds pass, since 2 < 3, and bring it to 7.
  for (u32 i = 0; i < 5; ++i) {
    ObjectList::Add(list, objects_->NewObject(0x100 + i, playable_test::kSingleType), -1, 0, 0, 0, 0, 0);
  }
  const u32 three = MakeTrigger(sequencer, {0x51, 0x52, 0x51});
  EXPECT_EQ(Sequencer::PlayTrigger(sequencer, three), 0u) << "3 is not below 3 free slots";
  EXPECT_EQ(L(list).count, 5);
  const u32 two = MakeTrigger(sequencer, {0x51, 0x52});
  EXPECT_EQ(Sequencer::PlayTrigger(sequencer, two), 1u);
  EXPECT_EQ(L(list).count, 7);
  EXPECT_EQ(Sequencer::PlayTrigger(sequencer, MakeTrigger(sequencer, {})), 0u) << "no sounds";

  // A sound without a record is skipped, so the roll disarms the trigger.
  ObjectList::Clear(list);
  // 0x51 has a record and 0x99 has none. Room is checked for the whole trigger beforehand, but a
  // sound that fails to resolve does not take back the one queued before it: one entry stays,
  // PlayTrigger answers 0, and Roll stores that in armed.
  const u32 missing = MakeTrigger(sequencer, {0x51, 0x99});
  T(missing).armed = 1;
  T(missing).chance = 255;
  g_draws = {0};
  RandomTrigger::Roll(missing);
  EXPECT_EQ(L(list).count, 1);
  EXPECT_EQ(T(missing).armed, 0);
}

TEST_F(SequencerTest, ARollPlaysWhenTheLowByteOfRandIsAtMostTheChance) {
  AddSound(0x51);
  const u32 list = MakeList(8);
  const u32 sequencer = MakeSequencer(list);
  struct Row {
    u8 chance;
    s32 draw;
    bool plays;
  };
  // Only the low byte of the draw counts, and equality plays. 0x7F00 has low byte 0 and plays at
  // chance 0, while 0x7F01 has 1 and does not; 0x180 gives 128 against a chance of 128, and 0x181
  // gives 129. So chance 255 plays on every draw, and chance 0 still plays on a low byte of 0.
  const Row rows[] = {
      {255, 0x7FFF, true}, {0, 0x7F00, true}, {0, 0x7F01, false}, {0x80, 0x180, true}, {0x80, 0x181, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "chance " << int{row.chance} << ", draw " << row.draw);
    ObjectList::Clear(list);
    const u32 trigger = MakeTrigger(sequencer, {0x51});
    T(trigger).chance = row.chance;
    // Any nonzero clock would do: a play restarts it at 0 and a failed roll leaves it. The trigger
    // is not armed here, because Roll does not ask for that; a full play arms it.
    T(trigger).clock = 77;
    g_draws = {row.draw};
    g_draw = 0;
    RandomTrigger::Roll(trigger);
    EXPECT_EQ(g_draw, 1u) << "one draw a roll";
    EXPECT_EQ(L(list).count, row.plays ? 1 : 0);
    EXPECT_EQ(T(trigger).armed, row.plays ? 1 : 0);
    EXPECT_EQ(T(trigger).clock, row.plays ? 0u : 77u);
  }
}

TEST_F(SequencerTest, ATriggersClockRunsWhileArmedIsCappedAndRollsOnceAtItsInterval) {
  AddSound(0x51);
  const u32 list = MakeList(8);
  const u32 sequencer = MakeSequencer(list);
  const u32 trigger = MakeTrigger(sequencer, {0x51});
  T(trigger).chance = 255;
  T(trigger).interval = 500;
  T(trigger).armed = 1;
  T(trigger).pending = 1;
  T(trigger).clock = 450;
  // Two draws although one is expected, because a second roll would only move g_draw if the script
  // still had a draw left.
  g_draws = {0, 0};
  RandomTrigger::Update(trigger, 49);
  EXPECT_EQ(g_draw, 0u) << "499 is short of the interval";
  RandomTrigger::Update(trigger, 1);
  EXPECT_EQ(g_draw, 1u) << "the interval is reached inclusively";
  EXPECT_EQ(T(trigger).pending, 0);
  EXPECT_EQ(T(trigger).clock, 0u);
  EXPECT_EQ(L(list).count, 1);
  // The play left the trigger armed, so its clock runs to 1000, past the interval of 500; only the
  // cleared pending holds back another roll.
  RandomTrigger::Update(trigger, 1000);
  EXPECT_EQ(g_draw, 1u) << "pending is spent";

  // 604799990 + 100 is 90 past the cap, so the clock stops at 604800000.
  T(trigger).clock = 604799990;
  RandomTrigger::Update(trigger, 100);
  EXPECT_EQ(T(trigger).clock, RandomTrigger::kClockCap);
  // In 32 bits 604800000 + 0xFFFFFFF0 wraps to 604799984, so the check asks only that the clock
  // does not pass the cap.
  RandomTrigger::Update(trigger, 0xFFFFFFF0u);
  EXPECT_LE(T(trigger).clock, RandomTrigger::kClockCap);

  T(trigger).armed = 0;
  T(trigger).pending = 1;
  // Already past the interval of 500 and pending, so armed being 0 is the one thing that prevents
  // a roll.
  T(trigger).clock = 600;
  RandomTrigger::Update(trigger, 100);
  EXPECT_EQ(T(trigger).clock, 600u) << "a dormant trigger keeps its clock";
  EXPECT_EQ(g_draw, 1u) << "and does not roll past its interval";

  RandomTrigger::ResetState(trigger);
  EXPECT_EQ(T(trigger).clock | T(trigger).pending | T(trigger).armed | T(trigger).chain, 0u);
}

TEST_F(SequencerTest, TheTriggerSequencerSwitchesWithItsListAndItsResetMakesEveryTriggerDormant) {
  const u32 list = MakeList(2);
  const u32 sequencer = MakeSequencer(list);
  const u32 trigger = MakeTrigger(sequencer, {0x51});
  // The trigger has to be a member: the sequencer has no other way to reach it when ResetThirdList
  // makes its triggers dormant.
  ASSERT_EQ(RandomTrigger::JoinSequencer(trigger), 0u);
  EXPECT_EQ(Load<u32>(S(sequencer).members.data), trigger) << "the trigger is a member of its sequencer";
  T(trigger).armed = 1;
  T(trigger).pending = 1;
  T(trigger).clock = 40;
  ObjectSystem::SetLists(0, 0, sequencer);

  // A running sequencer over an idle list: ActivateThirdList goes by the sequencer's state,
  // answers 1 and does not bring the list into step.
  S(sequencer).runState = ObjectList::kRunning;
  L(list).runState = ObjectList::kIdle;
  EXPECT_EQ(ObjectSystem::ActivateThirdList(), 1u);
  EXPECT_EQ(L(list).runState, ObjectList::kIdle) << "a running sequencer changes nothing";
  S(sequencer).runState = ObjectList::kPaused;
  EXPECT_EQ(ObjectSystem::ActivateThirdList(), 1u);
  EXPECT_EQ(L(list).runState, ObjectList::kRunning) << "a paused sequencer whose list was reset";
  EXPECT_EQ(S(sequencer).runState, ObjectList::kRunning);
  ObjectSystem::PauseThirdList();
  EXPECT_EQ(S(sequencer).runState, ObjectList::kPaused);
  EXPECT_EQ(L(list).runState, ObjectList::kPaused);
  ObjectSystem::ResumeThirdList();
  EXPECT_EQ(L(list).runState, ObjectList::kRunning);
  ObjectSystem::ResetThirdList(1);
  EXPECT_EQ(S(sequencer).runState, ObjectList::kIdle);
  EXPECT_EQ(L(list).runState, ObjectList::kIdle);
  EXPECT_EQ(T(trigger).armed | T(trigger).pending, 0);
  EXPECT_EQ(T(trigger).clock, 0u);

  // The destructor resets the list and leaves the shared one standing.
  Sequencer::Destruct(sequencer);
  EXPECT_EQ(S(sequencer).list, 0u);
  EXPECT_EQ(S(sequencer).members.data, 0u);
  // An intact class table is the sign that the shared list was not destroyed along with the
  // sequencer.
  EXPECT_EQ(L(list).classTable, ObjectList::ClassTable());
  // Runs while the trigger still names a sequencer that is already destructed, so it must not
  // depend on that sequencer's list or members.
  RandomTrigger::Destruct(trigger);
  EXPECT_EQ(T(trigger).sequencer, 0u);
  EXPECT_EQ(T(trigger).identifiers.data, 0u);
}

TEST_F(SequencerTest, ASelectorChainEndsAtTheFirstIdentifierNoSelectorHas) {
  // ResolveSelectorChain takes a guest address, so the entry lives in a guest stack frame. The
  // reference writes to the same memory, and each new target or parameter is seen by the next
  // call.
  GuestStackFrame frame(sizeof(SelectorEntry));
  SelectorEntry& entry = *Translate<SelectorEntry>(frame.address());
  const u32 registry = objects_->registry();
  entry.target = 0;
  EXPECT_EQ(ResolveSelectorChain(frame.address(), registry), 0u);
  EXPECT_TRUE(objects_->locks().empty()) << "target 0 takes no lock";

  entry.target = 0x40;
  EXPECT_EQ(ResolveSelectorChain(frame.address(), registry), 0x40u);
  // The trace holds 8 for taking lock class 8 and -8 for releasing it, so one scan leaves two
  // items.
  EXPECT_EQ(objects_->locks(), (playable_test::LockTrace{8, -8})) << "one scan";

  // selector -> selector of another class -> selector -> object
  AddSelector(0x10, 0x11);
  AddSelector(0x11, 0x12, false);
  AddSelector(0x12, 0x40);
  objects_->locks().clear();
  entry.target = 0x10;
  entry.parameter = 2.9f;
  EXPECT_EQ(ResolveSelectorChain(frame.address(), registry), 0x40u);
  // 2.9 is cut to 2, not rounded to 3.
  EXPECT_EQ(g_picks, (std::vector<s32>{2, 0, 2})) << "another class is asked with 0";
  // Three scans find 0x10, 0x11 and 0x12, and a fourth finds no selector for 0x40, which ends the
  // chain.
  EXPECT_EQ(objects_->locks().size(), 8u) << "four scans, each under its own lock";

  struct Row {
    f32 parameter;
    s32 argument;
  };
  // -2.9 is cut towards zero to -2, not down to -3. NaN gives the lowest s32, and values out of
  // range stop at the nearer limit. A plain C++ cast is undefined for the last three, so the
  // conversion has to treat them itself.
  const Row rows[] = {{-2.9f, -2},
                      {std::numeric_limits<f32>::quiet_NaN(), std::numeric_limits<s32>::min()},
                      {3e9f, std::numeric_limits<s32>::max()},
                      {-3e9f, std::numeric_limits<s32>::min()}};
  for (const Row& row : rows) {
    g_picks.clear();
    // 0x12 is a random container that answers 0x40 directly, so each row records exactly one pick.
    entry.target = 0x12;
    entry.parameter = row.parameter;
    EXPECT_EQ(ResolveSelectorChain(frame.address(), registry), 0x40u);
    EXPECT_EQ(g_picks, (std::vector<s32>{row.argument})) << row.parameter;
  }

  // A selector answering 0 ends the chain with 0; a cycle is given up.
  AddSelector(0x20, 0);
  entry.target = 0x20;
  EXPECT_EQ(ResolveSelectorChain(frame.address(), registry), 0u);
  // These two answer each other, so no pass reaches an identifier without a selector. The six
  // selectors added by this test set the limit: once the passes exceed it, the chain logs and
  // answers 0.
  AddSelector(0x30, 0x31);
  AddSelector(0x31, 0x30);
  orv::testing::ScopedLogCapture log;
  entry.target = 0x30;
  EXPECT_EQ(ResolveSelectorChain(frame.address(), registry), 0u);
  EXPECT_TRUE(log.Contains("names itself"));
  // Takes a bare identifier instead of an entry. The cycle still in the list does not matter, as
  // the path from 0x10 never enters it.
  EXPECT_EQ(ObjectRegistry::ResolveChoice(0x10, registry), 0x40u) << "the sequencer's choice";
}

}  // namespace
