/*
 * Drives step sequences with fake steps whose class table leads to RunStep, which logs each call
 * and finishes at a chosen run. The fixture builds a fresh, stopped sequence for each test, and
 * the tests then add steps, start it or set its index directly. Order and arguments are judged
 * from the shared log, progress from the index. The later tests cover running out of node memory,
 * step creation by class and the plain framework object.
 */
#include "port/game/sound/framework/step_sequence.h"

#include <cstring>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// One logged call; the defaulted equality lets whole logs be compared as vectors.
struct StepRun {
  u32 step;
  u32 argument;
  u32 owner;
  bool operator==(const StepRun&) const = default;
};

// Steps whose Run records its call and finishes at the run the test set
// (0: never).
std::vector<StepRun> g_runs;
std::map<u32, u32> g_finish_at;
std::map<u32, u32> g_run_count;

// Counts runs per step: with a finish at 2, the first call answers 0 and the second 1. Later calls
// would go on answering 1.
u8 RunStep(u32 step, u32 argument, u32 owner) {
  g_runs.push_back({step, argument, owner});
  const u32 n = ++g_run_count[step];
  return g_finish_at[step] != 0 && n >= g_finish_at[step] ? 1 : 0;
}

class StepSequenceTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The log and both maps are globals that outlive a test, so they are emptied before each one.
    g_runs.clear();
    g_finish_at.clear();
    g_run_count.clear();
    stepTable_ = image_.DispatchTable({orv::testing::ImageBuilder::Bind(GuestEntry<&RunStep>, "Test step run")});
    sequence_ = image_.Reserve(StepSequence::kSize, 4);
    StepSequence::Construct(sequence_, image_.Text("intro"), kOwner);
  }

  // Makes a 16-byte guest object whose first word is the fake class table, which is all that the
  // virtual call needs to reach RunStep.
  u32 Step(u32 finish_at) {
    const u32 step = image_.Reserve(16, 4);
    Store<u32>(step, stepTable_);
    g_finish_at[step] = finish_at;
    return step;
  }
  StepSequence& seq() { return *Translate<StepSequence>(sequence_); }

  // Never read through by these steps; it only has to arrive unchanged in each logged call.
  static constexpr u32 kOwner = 0x82600040;
  orv::testing::ImageBuilder image_;
  u32 stepTable_ = 0;
  u32 sequence_ = 0;
};

TEST_F(StepSequenceTest, ANewSequenceIsNamedEmptyStoppedAndRunsNothing) {
  EXPECT_EQ(seq().base.classTable, StepSequenceClassTable());
  EXPECT_EQ(seq().base.typeNameId, StepSequenceTypeId());
  EXPECT_EQ(seq().base.identifier, NameId("intro"));
  EXPECT_EQ(seq().steps.count, 0);
  EXPECT_NE(seq().steps.sentinel, 0u);
  EXPECT_EQ(seq().owner, kOwner);
  EXPECT_EQ(seq().index, -1);
  // A step in the list is not enough: without Start the index stays -1 and the log stays empty.
  StepSequence::AddStep(sequence_, Step(1));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(StepSequence::Update(sequence_, 7), 0u);
  EXPECT_TRUE(g_runs.empty());

  const u32 unnamed = image_.Reserve(StepSequence::kSize, 4);
  StepSequence::Construct(unnamed, 0, 0);
  EXPECT_EQ(Translate<StepSequence>(unnamed)->base.identifier, 0u);
}

TEST_F(StepSequenceTest, StepsRunInTurnEachUntilItFinishesAndTheLastStopsTheSequence) {
  const u32 first = Step(2);
  const u32 second = Step(1);
  StepSequence::AddStep(sequence_, first);
  StepSequence::AddStep(sequence_, 0);  // ignored
  StepSequence::AddStep(sequence_, second);
  ASSERT_EQ(seq().steps.count, 2);
  StepSequence::Start(sequence_);

  struct Row {
    u32 argument;
    u32 answer;
    s16 index;
  };
  // The first step needs two runs, so argument 10 leaves the index at 0 and 11 moves it to 1. The
  // second finishes on 12, which stops the sequence, and 13 reaches no step.
  const Row rows[] = {{10, 0, 0}, {11, 0, 1}, {12, 0, -1}, {13, 0, -1}};
  for (const Row& row : rows) {
    EXPECT_EQ(StepSequence::Update(sequence_, row.argument), row.answer) << row.argument;
    EXPECT_EQ(seq().index, row.index) << row.argument;
  }
  EXPECT_EQ(g_runs, (std::vector<StepRun>{{first, 10, kOwner}, {first, 11, kOwner}, {second, 12, kOwner}}));
}

TEST_F(StepSequenceTest, NothingToRunStopsTheSequenceWithAnswerOne) {
  struct Row {
    const char* what;
    u32 steps;
    s16 index;
  };
  // Three ways to find nothing: index 0 equals a count of 0, index 1 equals a count of 1, and -5
  // makes no hop and meets the leading node's null step.
  const Row rows[] = {{"no steps", 0, 0}, {"index past the steps", 1, 1}, {"negative index", 1, -5}};
  for (const Row& row : rows) {
    StepSequence::Construct(sequence_, 0, kOwner);
    for (u32 i = 0; i < row.steps; ++i) StepSequence::AddStep(sequence_, Step(1));
    // Written directly, since Start can only set 0.
    seq().index = row.index;
    EXPECT_EQ(StepSequence::Update(sequence_, 0), 1u) << row.what;
    EXPECT_EQ(seq().index, -1) << row.what;
  }
  EXPECT_TRUE(g_runs.empty());

  // A node whose step is null where one should be.
  StepSequence::Construct(sequence_, 0, kOwner);
  StepSequence::AddStep(sequence_, Step(1));
  // The word at +4 of the leading node links to the first real node, whose first word is its step.
  // Clearing that word keeps the count at 1, so Update gets past the bounds test and stops at the
  // null step.
  Store<u32>(Load<u32>(seq().steps.sentinel + 4), 0);
  StepSequence::Start(sequence_);
  EXPECT_EQ(StepSequence::Update(sequence_, 0), 1u);
  EXPECT_EQ(seq().index, -1);
}

TEST_F(StepSequenceTest, AStepWithoutMemoryForItsNodeIsNotCounted) {
  const u32 arena = image_.Reserve(sizeof(MemoryArena), 4);
  MemoryArena& a = *Translate<MemoryArena>(arena);
  a.base = image_.Reserve(20, 4);
  a.current = a.base;
  a.size = 20;  // the leading node and one more (the arena keeps its last bytes)
  // From here framework allocations come from the small arena, so the sequence has to be
  // constructed after this to take its leading node from it.
  ArenaSwitch() = 1;
  CurrentArena() = arena;
  StepSequence::Construct(sequence_, 0, kOwner);
  const u32 step = Step(1);
  StepSequence::AddStep(sequence_, step);
  StepSequence::AddStep(sequence_, step);
  EXPECT_EQ(seq().steps.count, 1);
  const u32 node = Load<u32>(seq().steps.sentinel + 4);
  EXPECT_EQ(Load<u32>(node), step);
  // The failed second append must leave the first node as the end of the chain.
  EXPECT_EQ(Load<u32>(node + 4), 0u);
  // Turned off again so that the small arena does not serve later allocations.
  ArenaSwitch() = 0;
  CurrentArena() = 0;
}

TEST_F(StepSequenceTest, StepsAreMadeOnlyForEnteredClasses) {
  EXPECT_EQ(CreateSequenceStep(0x1234), 0u);
  RegisterSequenceStepClass(0x1234, stepTable_);
  const u32 step = CreateSequenceStep(0x1234);
  ASSERT_NE(step, 0u);
  EXPECT_EQ(Load<u32>(step), stepTable_);
  EXPECT_EQ(CreateSequenceStep(0x1235), 0u);
}

TEST_F(StepSequenceTest, ThePlainObjectIsNamedWithBothWordsClear) {
  // The class's identifier is the word the start-up's name hash fills.
  image_.WordAt(kFrameworkObjectKindBTypeWord, 0x5EED0B1Eu);
  const u32 object = image_.Reserve(FrameworkObjectKindB::kSize, 4);
  // Filled with a nonzero pattern, so that zero words afterwards prove that Construct wrote them.
  std::memset(Translate<u8>(object), 0xA5, FrameworkObjectKindB::kSize);
  FrameworkObjectKindB::Construct(object, image_.Text("bus"));
  const FrameworkObjectKindB& o = *Translate<FrameworkObjectKindB>(object);
  EXPECT_EQ(o.base.identifier, NameId("bus"));
  EXPECT_EQ(o.base.typeNameId, 0x5EED0B1Eu);
  EXPECT_EQ(o.words[0], 0u);
  EXPECT_EQ(o.words[1], 0u);
}

}  // namespace
