/*
 * Builds action records in guest memory and drives them through start, update and skip, checking
 * the state each call leaves behind. A recording handler takes the place of kind 9's own, and
 * scripted playables note the updates they receive, so a test can see both which step ran and in
 * what order the objects were reached. The fixture publishes its record as the root, so the
 * ActionRoot calls and the direct ActionNode::Update calls work on the same one. File-scope
 * variables carry a test's instructions to the handler and its recorded calls back.
 */
#include "port/game/sound/actions/action_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "port/game/core/memory/allocation_failure.h"
#include "port/game/sound/actions/action_state_test_support.h"
#include "port/game/sound/actions/object_list.h"
#include "port/game/sound/actions/sequencer.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/service_object.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/sound/service/sound_system.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

using playable_test::PlayableObjects;
namespace slot = framework_slot;

// With a last sub-state of 2 the kind has the steps 0, 1 and 2, and reaching 3 ends the action;
// the tests below count on these numbers.
constexpr u32 kKind = 9;  // last sub-state 2
constexpr u32 kTargetId = 0x7001;

struct HandlerCall {
  u32 subState;
  u32 elapsed;
};
// These live at file scope because a KindHandler is a plain function pointer with no room for a
// test object. SetUp clears them, as they outlast a single test.
std::vector<HandlerCall> g_calls;
u32 g_answer = 0;
// What the test's kind-9 handler writes into the sub-state when it runs
// (0: nothing), and from which sub-state on.
u32 g_write = 0;
// With g_write 3 and g_write_from 2, calls at sub-states 0 and 1 change nothing and the call at 2
// ends the action.
u32 g_write_from = 0;

u32 Handler(u32 node, u32 elapsed) {
  ActionNode& n = *Translate<ActionNode>(node);
  // Recorded before the write below, so g_calls holds the sub-state the handler was entered with
  // and not the one it leaves.
  g_calls.push_back({n.subState, elapsed});
  if (g_write != 0 && n.subState >= g_write_from) {
    n.subState = g_write;
  }
  return g_answer;
}

class ActionNodeTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_calls.clear();
    g_answer = 0;
    g_write = 0;
    g_write_from = 0;
    // The scripted objects go in before Construct runs, because the list built there is expected
    // to have their registry as its owner.
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
    // The handler table is shared by the whole program, so the replaced handler is kept here and
    // put back in TearDown.
    kept_ = ActionNode::SetKindHandler(kKind, &Handler);
    root_ = ActionNode::Construct(image_.Reserve(ActionNode::kSize, 4));
    ActionRootInstance() = root_;
    target_ = objects_->Add(kTargetId, playable_test::kSingleType);
  }
  void TearDown() override {
    ActionNode::SetKindHandler(kKind, kept_);
    ActionRootInstance() = 0;
    objects_.reset();
    GuestTest::TearDown();
  }
  ActionNode& Root() { return *Translate<ActionNode>(root_); }
  // The root's list and sequencer replaced by scripted objects, whose
  // updates are recorded.
  void ScriptTheOwnedObjects() {
    // From here on the update of the list and the sequencer is only recorded. Tests that need
    // their real behaviour must not call this.
    list_ = objects_->NewObject(0x11, playable_test::kOtherType);
    sequencer_ = objects_->NewObject(0x12, playable_test::kOtherType);
    Root().objectList = list_;
    Root().sequencer = sequencer_;
  }
  // Gives the objects in the order they were called, so comparing against a list checks the order
  // of the updates as well as their number.
  std::vector<u32> Updated() {
    std::vector<u32> out;
    for (const auto& c : objects_->CallsTo(slot::kUpdate)) {
      out.push_back(c.object);
    }
    return out;
  }
  orv::testing::ImageBuilder image_;
  std::unique_ptr<PlayableObjects> objects_;
  u32 root_ = 0, target_ = 0, list_ = 0, sequencer_ = 0;
  ActionNode::KindHandler kept_ = nullptr;
};

TEST_F(ActionNodeTest, TheStepTableEndsEveryKindAfterTheLastStepItsHandlerNeeds) {
  // Written out again rather than taken from kActionLastSubStates, so a change to that constant
  // alone does not move the expectation. The table has two bytes per kind: kind 9 has its first
  // sub-state at byte 18 and its last at byte 19.
  const u8 last[] = {0, 8, 14, 12, 16, 25, 4, 4, 2, 2, 2, 2, 17, 5, 1, 2, 3, 6, 4, 10, 13};
  for (u32 kind = 0; kind <= kLastActionKind; ++kind) {
    EXPECT_EQ(Load<u8>(kActionStepTable + kind * 2), 0) << "kind " << kind << " starts at sub-state 0";
    EXPECT_EQ(Load<u8>(kActionStepTable + kind * 2 + 1), last[kind]) << "kind " << kind;
  }
}

TEST_F(ActionNodeTest, ConstructionMakesAnIdleRecordWithItsListAndASequencerOverIt) {
  EXPECT_EQ(Root().state, ActionState::kIdle);
  EXPECT_EQ(Root().kind, 0u);
  EXPECT_EQ(Root().waiting, 0);
  ASSERT_NE(Root().objectList, 0u);
  ASSERT_NE(Root().sequencer, 0u);
  const ObjectListRecord& list = *Translate<ObjectListRecord>(Root().objectList);
  EXPECT_EQ(list.capacity, ActionNode::kListCapacity);
  EXPECT_EQ(list.voiceCount, ActionNode::kListCapacity);
  EXPECT_EQ(list.owner, objects_->registry());
  const Sequencer& s = *Translate<Sequencer>(Root().sequencer);
  EXPECT_EQ(s.capacity, ActionNode::kSequencerCapacity);
  EXPECT_EQ(s.list, Root().objectList);
  EXPECT_EQ(s.sharedList, 1) << "the record updates the list; the sequencer does not";

  // Without memory there is neither, and the update still runs the kind.
  ArenaSwitch() = 1;
  // With the switch on and no current arena, Construct gets no memory for the list and the
  // sequencer. The record itself is reserved from the image and so exists anyway.
  CurrentArena() = 0;
  const u32 bare = ActionNode::Construct(image_.Reserve(ActionNode::kSize, 4));
  ArenaSwitch() = 0;
  EXPECT_EQ(Translate<ActionNode>(bare)->objectList, 0u);
  EXPECT_EQ(Translate<ActionNode>(bare)->sequencer, 0u);
  // State and kind are set by hand because StartKind works on the published root, and this record
  // is not it.
  Translate<ActionNode>(bare)->state = ActionState::kRunning;
  Translate<ActionNode>(bare)->kind = kKind;
  EXPECT_EQ(ActionNode::Update(bare, 16), 0u);
  EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(ActionNodeTest, ARecordBuiltShortOfMemoryStillUpdatesWhatItHas) {
  namespace failure = allocation_failure_testing;
  // Each round lets one later memory request fail, until a round in which none was refused. If
  // construction made five requests, n = 0 to 4 would each lose one and n = 5 would end the loop
  // with a complete record.
  for (u32 n = 0;; ++n) {
    SCOPED_TRACE(n);
    u32 node = 0;
    bool refused = false;
    {
      failure::ScopedRequestFailure fail(n);
      node = ActionNode::Construct(image_.Reserve(ActionNode::kSize, 4));
      // Asked inside the scope, while the failure is still set up; the updates further down run
      // after it has ended.
      refused = failure::Refused();
    }
    ActionNode& r = *Translate<ActionNode>(node);
    if (r.objectList != 0u) {
      const u16 capacity = Translate<ObjectListRecord>(r.objectList)->capacity;
      EXPECT_TRUE(capacity == ActionNode::kListCapacity || capacity == 0) << "a list half built keeps no room";
    }
    if (n == 0) {
      // No list: the sequencer plays through one of its own and updates it.
      EXPECT_EQ(r.objectList, 0u);
      ASSERT_NE(r.sequencer, 0u);
      Sequencer& s = *Translate<Sequencer>(r.sequencer);
      ASSERT_NE(s.list, 0u);
      EXPECT_EQ(s.sharedList, 0);
      s.runState = ObjectList::kRunning;
      // The hold time makes the update visible: 100 less the 30 ms passed to Update leaves 70. If
      // nobody updated the sequencer's own list it would stay at 100.
      Translate<ObjectListRecord>(s.list)->holdTime = 100;
      ActionNode::Update(node, 30);
      EXPECT_EQ(Translate<ObjectListRecord>(s.list)->holdTime, 70u);
    }
    r.state = ActionState::kRunning;
    r.kind = kKind;
    EXPECT_EQ(ActionNode::Update(node, 16), 0u);
    if (!refused) {
      EXPECT_NE(r.objectList, 0u);
      EXPECT_NE(r.sequencer, 0u);
      break;
    }
    // Bounds the loop, so a construction that is refused in every round fails the test instead of
    // hanging it.
    ASSERT_LT(n, 400u) << "the construction never stopped asking";
  }
}

TEST_F(ActionNodeTest, EveryStateUpdatesTheListAndSequencerButOnlyRunningOnesRunTheKind) {
  struct Row {
    ActionState state;
    bool runs;
  };
  const Row rows[] = {{ActionState::kIdle, false}, {ActionState::kRunning, true},   {ActionState::kAlsoRunning, true},
                      {ActionState::kHeld, false}, {ActionState::kAlsoHeld, false}, {ActionState::kFinishing, true},
                      {ActionState{6}, false}};  // past the states
  ScriptTheOwnedObjects();
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<u32>(row.state));
    // Cleared for each row, so that entry 0 further down is this row's list update and the order
    // check sees two calls only.
    objects_->calls().clear();
    g_calls.clear();
    Root().state = row.state;
    Root().kind = kKind;
    Root().subState = 0;
    // A start value other than 0 tells three outcomes apart: 116 for a clock that ran, 100 for one
    // that stood still, and 16 for one that was reset first.
    Root().clock = 100;
    EXPECT_EQ(ActionNode::Update(root_, 16), 0u);
    EXPECT_EQ(Updated(), (std::vector<u32>{list_, sequencer_})) << "list first, then the sequencer";
    EXPECT_EQ(objects_->CallsTo(slot::kUpdate)[0].argument, 16u);
    EXPECT_EQ(Root().clock, row.runs ? 116u : 100u);
    EXPECT_EQ(g_calls.size(), row.runs ? 1u : 0u);
  }
}

TEST_F(ActionNodeTest, AWaitingStepPollsItsTargetAndAdvancesOnlyWhenItIsIdle) {
  const u32 busy = objects_->Add(0x7002, playable_test::kSingleType);
  objects_->SetPlaying(busy, 1);
  objects_->SetPlaying(target_, 0x100);  // the low byte counts: idle
  struct Row {
    const char* what;
    u32 target;
    u8 waiting_after;
    u32 sub_state_after;
  };
  // A step without a target has nothing to wait for, so it goes on at once just like one whose
  // target is idle.
  const Row rows[] = {{"busy", busy, 1, 1}, {"idle", target_, 0, 2}, {"none", 0, 0, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    g_calls.clear();
    Root().state = ActionState::kRunning;
    Root().kind = kKind;
    Root().waiting = 1;
    Root().target = row.target;
    // Going from 1 to 2 stays within kind 9's steps, so the end of the action cannot disturb what
    // is checked here.
    Root().subState = 1;
    Root().clock = 0;
    // The busy row uses up the three updates, 3 x 10 = 30 ms on the clock. The other two leave
    // after the first, with 10 ms.
    for (int frame = 0; frame < 3 && Root().waiting == 1; ++frame) {
      EXPECT_EQ(ActionNode::Update(root_, 10), 0u);
    }
    EXPECT_EQ(Root().waiting, row.waiting_after);
    EXPECT_EQ(Root().subState, row.sub_state_after);
    EXPECT_TRUE(g_calls.empty()) << "no handler runs in a waiting frame";
    EXPECT_EQ(Root().clock, row.waiting_after == 1 ? 30u : 10u) << "the clock runs while waiting";
  }
}

TEST_F(ActionNodeTest, AnActionEndsInTheUpdateItsHandlerPassesTheLastStepOrTheNextAfterAWait) {
  // The handler writes last + 1 itself: the record ends in that update,
  // keeping its target and clock.
  ASSERT_EQ(ActionRoot::StartKind(kKind), 0u);
  Root().target = target_;
  g_write = 3;
  g_write_from = 2;
  Root().subState = 2;
  EXPECT_EQ(ActionNode::Update(root_, 5), 0u);
  EXPECT_EQ(Root().state, ActionState::kIdle);
  EXPECT_EQ(Root().kind, 0u);
  EXPECT_EQ(Root().subState, 0u);
  EXPECT_EQ(Root().step, 0u);
  EXPECT_EQ(Root().target, target_);
  EXPECT_EQ(Root().clock, 5u);

  // The wait passes the last step: the end comes with the next update, in
  // which the handler runs once on a sub-state it has no step for.
  g_write = 0;
  ASSERT_EQ(ActionRoot::StartKind(kKind), 0u);
  Root().subState = 2;
  // Whether the target is still the one set above or none, it counts as idle, so the wait ends in
  // the next update and takes sub-state 2 to 3.
  Root().waiting = 1;
  EXPECT_EQ(ActionNode::Update(root_, 5), 0u);
  EXPECT_EQ(Root().subState, 3u);
  EXPECT_EQ(Root().state, ActionState::kRunning) << "no end test in a waiting frame";
  EXPECT_EQ(ActionNode::Update(root_, 5), 0u);
  EXPECT_EQ(Root().state, ActionState::kIdle);
  // One call comes from the first part and one from the update after the wait. The waiting update
  // adds none, so index 1 is the call made with sub-state 3.
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].subState, 3u);

  // A handler's nonzero answer is the update's 1.
  ASSERT_EQ(ActionRoot::StartKind(kKind), 0u);
  g_answer = 7;
  EXPECT_EQ(ActionNode::Update(root_, 5), 1u);
}

TEST_F(ActionNodeTest, KindFourteenEndsInItsFirstUpdateAndAKindWithoutHandlerRunsNothing) {
  ASSERT_EQ(ActionRoot::StartKind(kInlineActionKind), 0u);
  EXPECT_EQ(ActionNode::Update(root_, 16), 0u);
  EXPECT_EQ(Root().state, ActionState::kIdle) << "0 -> 2 in one update, and 2 is its last + 1";
  EXPECT_EQ(Root().kind, 0u);

  // The step is called directly, so no end test follows and the sub-state it writes stays
  // readable. From 2 on it leaves the sub-state alone, as the rows 2 and 5 show.
  const std::pair<u32, u32> steps[] = {{0, 2}, {1, 2}, {2, 2}, {5, 5}};
  for (const auto& [before, after] : steps) {
    Root().subState = before;
    EXPECT_EQ(ActionNode::RunKind14(root_, 99), 0u);
    EXPECT_EQ(Root().subState, after) << "from " << before;
  }

  // Kind 3's handler taken away for the case.
  const ActionNode::KindHandler kind3 = ActionNode::SetKindHandler(3, nullptr);
  ASSERT_EQ(ActionRoot::StartKind(3), 0u);
  EXPECT_EQ(ActionNode::Update(root_, 16), 0u);
  // Without a handler nothing moves the sub-state, and 0 is not past kind 3's last, 12, so the end
  // test does not apply.
  EXPECT_EQ(Root().state, ActionState::kRunning) << "kind 3 has no handler here: it stays at its step";
  EXPECT_EQ(Root().subState, 0u);
  EXPECT_TRUE(g_calls.empty());
  // TearDown restores kind 9 only, so this handler has to be put back here or later tests would
  // find kind 3 without one.
  ActionNode::SetKindHandler(3, kind3);
}

TEST_F(ActionNodeTest, SkippingToTheEndRunsTheLastStepOnceUnlessTheStepWaits) {
  EXPECT_EQ(ActionRoot::SkipToEnd(), 1u) << "an idle root";
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(Root().state, ActionState::kIdle);

  // Running: the last step (2) runs once with 0 ms and writes 3; the action
  // ends within the skip.
  g_write = 3;
  g_write_from = 2;
  ASSERT_EQ(ActionRoot::StartKind(kKind), 0u);
  EXPECT_EQ(ActionRoot::SkipToEnd(), 0u);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].subState, 2u);
  EXPECT_EQ(g_calls[0].elapsed, 0u);
  EXPECT_EQ(Root().state, ActionState::kIdle);
  EXPECT_EQ(Root().kind, 0u);

  // Waiting on an idle target: the skip only ends the wait (sub-state 3);
  // the next update ends the action without a step.
  g_calls.clear();
  ASSERT_EQ(ActionRoot::StartKind(kKind), 0u);
  Root().waiting = 1;
  Root().target = target_;
  EXPECT_EQ(ActionRoot::SkipToEnd(), 0u);
  EXPECT_TRUE(g_calls.empty());
  // The skip moves the record to the last step, 2, and its one update only finishes the wait,
  // taking it to 3. A waiting update makes no end test, which leaves the record finishing with
  // sub-state 3.
  EXPECT_EQ(Root().state, ActionState::kFinishing);
  EXPECT_EQ(Root().subState, 3u);
  EXPECT_EQ(Root().waiting, 0);
  EXPECT_EQ(ActionNode::Update(root_, 16), 0u);
  EXPECT_EQ(Root().state, ActionState::kIdle);
}

TEST_F(ActionNodeTest, StartingAKindIsRefusedWhileOneRunsForKindsOutsideTheTableAndWithoutARoot) {
  // Values left over on purpose: the start has to reset the clock and the step, or an action would
  // begin with the time and position of the one before.
  Root().clock = 500;
  Root().step = 7;
  EXPECT_EQ(ActionRoot::StartKind(12), 0u);
  EXPECT_EQ(Root().kind, 12u);
  EXPECT_EQ(Root().clock, 0u);
  EXPECT_EQ(Root().subState, 0u);
  EXPECT_EQ(Root().state, ActionState::kRunning);
  EXPECT_EQ(Root().step, 0u);

  EXPECT_EQ(ActionRoot::StartKind(2), 1u) << "a busy root";
  EXPECT_EQ(Root().kind, 12u);
  // Idle again, so that the refusals below can only be due to the kind and not to a busy root.
  Root().state = ActionState::kIdle;
  for (u32 kind : {0u, 21u, 255u}) {
    EXPECT_EQ(ActionRoot::StartKind(kind), 1u) << kind;
    EXPECT_EQ(Root().state, ActionState::kIdle);
  }
  // Kind 3 is in range and the record was left idle, so the missing root is the only ground left
  // for a refusal.
  ActionRootInstance() = 0;
  EXPECT_EQ(ActionRoot::StartKind(3), 1u);
}

TEST_F(ActionNodeTest, ADamagedKindPastTheTableIsEndedRatherThanReadPastIt) {
  orv::testing::ScopedLogCapture log;
  Root().state = ActionState::kRunning;
  // Set by hand, since StartKind refuses such a kind. Its row would begin at byte 600 of a table
  // that holds 21 rows of two bytes, 42 in total.
  Root().kind = 300;
  EXPECT_EQ(ActionNode::Update(root_, 16), 0u);
  EXPECT_EQ(Root().state, ActionState::kIdle);
  EXPECT_EQ(Root().kind, 0u);
  EXPECT_TRUE(log.Contains("has no steps"));
}

TEST_F(ActionNodeTest, TheWordTablesAnswerZeroForKindZeroKindsPastTwentyAndIndicesPastTheirEnd) {
  // The marks are written for the twenty kinds before one is read back. If two tables shared their
  // last word, the later mark would replace the earlier and the second loop would notice.
  for (u32 kind = 1; kind <= kLastActionKind; ++kind) {
    const u32 length = ActionKindWordTables::Length(kind);
    ASSERT_GT(length, 0u);
    Store<u32>(ActionKindWordTables::Table(kind) + (length - 1) * 4, 0x1000 + kind);
  }
  for (u32 kind = 1; kind <= kLastActionKind; ++kind) {
    const u32 last = ActionKindWordTables::Length(kind) - 1;
    // The odd second argument shows that it has no influence on the word returned.
    EXPECT_EQ(ActionKindWordTables::Get(last, 0xDEAD, kind), 0x1000 + kind) << "kind " << kind;
    EXPECT_EQ(ActionKindWordTables::Get(last + 1, 0, kind), 0u) << "past kind " << kind << "'s table";
  }
  for (u32 index : {0u, 1u, 0xFFFFFFFFu}) {
    EXPECT_EQ(ActionKindWordTables::Get(index, 0, 0), 0u) << "kind 0";
    EXPECT_EQ(ActionKindWordTables::Get(index, 0, 21), 0u) << "kind 21";
  }
  Store<u32>(ActionWordTable::Table() + 4, 0xABCD);
  EXPECT_EQ(ActionWordTable::Get(1), 0xABCDu);
  EXPECT_EQ(ActionWordTable::Get(ActionWordTable::kLength), 0u);
}

TEST_F(ActionNodeTest, ARootUpdateAnsweringNonzeroEndsTheFrameBeforeTheListsAndTheRegistry) {
  const u32 first = objects_->NewObject(0x21, playable_test::kOtherType);
  const u32 frame_object = objects_->NewObject(0x22, playable_test::kOtherType);
  ObjectSystem::SetLists(first, 0, 0);
  Store<u32>(kFrameUpdateObjectWord, frame_object);
  ScriptTheOwnedObjects();
  ASSERT_EQ(ActionRoot::StartKind(kKind), 0u);
  g_answer = 1;
  EXPECT_EQ(ActionSystem::Run(16), 1u);
  EXPECT_EQ(Updated(), (std::vector<u32>{list_, sequencer_})) << "only the root's own objects";
  // The handler writes no sub-state, so the same action is still at its first step and the second
  // run differs from the first only in the answer.
  g_answer = 0;
  objects_->calls().clear();
  EXPECT_EQ(ActionSystem::Run(16), 0u) << "the registry's answer";
  EXPECT_EQ(Updated(), (std::vector<u32>{list_, sequencer_, first, frame_object}));
  // The lists and the frame word are global and name objects of this test, so they are emptied
  // before those objects go away.
  ObjectSystem::SetLists(0, 0, 0);
  Store<u32>(kFrameUpdateObjectWord, 0);
}

TEST_F(ActionNodeTest, TheListenerStaysInTheDefaultPoseWhileAnActionRuns) {
  const u32 pose = image_.Reserve(48, 4);
  // The twelve values run from 5 to 16. None is 0 or 1, so a component passed through from the
  // caller cannot be mistaken for one of the default pose.
  for (u32 i = 0; i < 12; ++i) {
    Store<f32>(pose + i * 4, 5.0f + static_cast<f32>(i));
  }
  // Reads the four vectors as twelve consecutive floats beginning at listenerPosition, so the
  // check depends on their lying next to each other in the service object.
  auto listener = [&](u32 i) {
    return Load<f32>(objects_->registry() + offsetof(ServiceObject, listenerPosition) + i * 4);
  };
  ASSERT_EQ(ActionRoot::StartKind(kKind), 0u);
  SoundApi::SetListener(pose, pose + 12, pose + 24, pose + 36);
  const f32 running[] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};
  for (u32 i = 0; i < 12; ++i) {
    EXPECT_EQ(listener(i), running[i]) << "component " << i;
  }
  Root().state = ActionState::kIdle;
  Root().kind = 0;
  SoundApi::SetListener(pose, pose + 12, pose + 24, pose + 36);
  EXPECT_EQ(listener(0), 5.0f) << "the caller's pose once no action runs";
  EXPECT_EQ(listener(11), 16.0f);
}

}  // namespace
