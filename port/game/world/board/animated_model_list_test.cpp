/*
 * Drives committing and destroying on a list in reserved image memory, using records built by hand
 * so that no definitions are needed. A test puts a record in the pending slot, commits it and
 * reads back links, mode or animation. The destruction test instead compares the allocator's used
 * blocks before and after.
 */
#include "port/game/world/board/animated_model_list.h"

#include <gtest/gtest.h>

#include "port/game/world/board/board_test_support.h"
#include "port/game/world/objects/model_object.h"

namespace {

using board_test::BoardTest;

class AnimatedModelListTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    list_ = image_.Reserve(sizeof(AnimatedModelList));
  }
  // A record with its own model, in the given animation state.
  static u32 Record(s32 state, u32 animation) {
    // The record and its model come from the allocator because DestroyAll gives the record back
    // through FreeMemory. Clearing takes 112 / 4 = 28 word stores and leaves the links and mode at
    // 0.
    const u32 record = AllocateMemory(AnimatedModelRecord::kSize);
    for (u32 b = 0; b < AnimatedModelRecord::kSize; b += 4) {
      Store<u32>(record + b, 0);
    }
    const u32 model = AllocateMemory(sizeof(ModelObject));
    ModelObject::Construct(model, 0);
    AnimatedModelRecord& r = AnimatedModelRecord::At(record);
    r.animated.state = state;
    r.animated.animationId = animation;
    r.animated.model = model;
    return record;
  }
  AnimatedModelList& list() { return AnimatedModelList::At(list_); }

  u32 list_ = 0;
};

TEST_F(AnimatedModelListTest, CommittingWithNothingPendingOnlyClearsTheCommitByte) {
  // Neither address is a real record. With nothing pending the commit returns before it follows a
  // link, so they are only compared.
  list().head = 0x1111;
  list().tail = 0x2222;
  list().count = 3;
  list().waiting = 1;
  AnimatedModelList::CommitPending(list_, 1);
  EXPECT_EQ(list().waiting, 0);
  EXPECT_EQ(list().head, 0x1111u);
  EXPECT_EQ(list().tail, 0x2222u);
  EXPECT_EQ(list().count, 3);
}

TEST_F(AnimatedModelListTest, AStartedRecordIsRewoundOnCommitAndAnIdleOneIsNot) {
  struct Row {
    const char* name;
    s32 state;
    bool rewound;
  };
  // The rows sit on both sides of the commit's test for state 2 or above: 0 and 1 keep their
  // animation, 2 and 3 are reset.
  const Row rows[] = {{"detached", 0, false}, {"idle", 1, false}, {"stopped", 2, true}, {"playing", 3, true}};
  for (const Row& row : rows) {
    const u32 record = Record(row.state, 0x77770000);
    list().pending = record;
    AnimatedModelList::CommitPending(list_, 0);
    const AnimatedModelRecord& r = AnimatedModelRecord::At(record);
    EXPECT_EQ(r.animated.animationId, row.rewound ? kRestAnimationId : 0x77770000u) << row.name;
    if (!row.rewound) {
      EXPECT_EQ(r.animated.state, row.state) << row.name << ": committed untouched";
    }
    EXPECT_EQ(list().head, record) << row.name;
  }
}

TEST_F(AnimatedModelListTest, TwoCommitsLeaveTheSecondAtTheHeadAndTheFirstAtTheTail) {
  const u32 first = Record(1, 0);
  const u32 second = Record(1, 0);
  list().pending = first;
  list().waiting = 1;
  AnimatedModelList::CommitPending(list_, 0);
  EXPECT_EQ(list().head, first);
  EXPECT_EQ(list().tail, first);
  EXPECT_EQ(list().pending, 0u);
  EXPECT_EQ(list().waiting, 0);
  EXPECT_EQ(AnimatedModelRecord::At(first).mode, 2);

  list().pending = second;
  // A flag of 7 shows that any nonzero value adds just the low bit: 2 | 1 = 3, not 2 | 7 = 7.
  AnimatedModelList::CommitPending(list_, 7);
  EXPECT_EQ(list().head, second);
  EXPECT_EQ(list().tail, first);
  EXPECT_EQ(AnimatedModelRecord::At(second).next(), first);
  EXPECT_EQ(AnimatedModelRecord::At(second).previous(), 0u);
  EXPECT_EQ(AnimatedModelRecord::At(first).previous(), second);
  EXPECT_EQ(AnimatedModelRecord::At(first).next(), 0u);
  EXPECT_EQ(AnimatedModelRecord::At(second).mode, 3) << "the flag adds 1";
}

TEST_F(AnimatedModelListTest, DestroyingCommitsThePendingRecordFirstAndFreesEverything) {
  // Counted before the first record is made, so a leaked record or model would show in the final
  // comparison.
  const u32 before = UsedBlocks();
  for (u32 i = 0; i < 3; ++i) {
    list().pending = Record(1, 0);
    AnimatedModelList::CommitPending(list_, 0);
  }
  // Left uncommitted, and in state 2 so that the commit inside DestroyAll also resets its
  // animation.
  const u32 pending = Record(2, 0);
  list().pending = pending;
  list().count = 4;
  // Drops the calls logged during setup, so the four destructor calls are three listed models plus
  // the pending one.
  ClearCalls();
  AnimatedModelList::DestroyAll(list_);
  EXPECT_EQ(Only({"ModelObject::DeletingDestructor"}).size(), 4u) << "the pending record's model too";
  EXPECT_EQ(list().head, 0u);
  EXPECT_EQ(list().tail, 0u);
  EXPECT_EQ(list().pending, 0u);
  EXPECT_EQ(list().count, 0);
  EXPECT_EQ(UsedBlocks(), before) << "every record and model is freed";
  AnimatedModelList::DestroyAllThunk(list_);
  EXPECT_EQ(UsedBlocks(), before) << "a second destruction finds nothing";
}

}  // namespace
