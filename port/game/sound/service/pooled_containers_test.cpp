/*
 * Runs PooledList and PooledArray on records laid out in guest memory and checks both the answers
 * and the raw words left behind. The fixture reserves a list record, an array record and a single
 * word; values go in through that word, because the containers take the address of a value, not
 * the value itself. Results are read back by walking the nodes or by copying out the slots, free
 * ones included. Where a refusal is expected to be logged, a log capture is opened before the
 * call, since it has to be alive while the call runs.
 */
#include "port/game/sound/service/pooled_containers.h"

#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/service/memory_arena.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

// A failed GuestCheck logs this text. A quiet early return, such as Reserve with n = 0, does not,
// so the tests can tell the two apart.
constexpr char kTrapText[] = "tw/td trap hit (type 22)";

class PooledContainersTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // These are guest addresses, not host pointers. Tests that skip the set-up call rely on the
    // records starting as zeros: a 0 sentinel or data word means nothing is allocated yet.
    list_ = image_.Reserve(sizeof(PooledList), 4);
    array_ = image_.Reserve(sizeof(PooledArray), 4);
    value_ = image_.Reserve(4, 4);
  }

  PooledList& List() { return *Translate<PooledList>(list_); }
  PooledArray& Array() { return *Translate<PooledArray>(array_); }
  // Each call overwrites the same word, so the returned address is good for one container call at
  // a time. That is enough here because the containers load the element before they return.
  u32 Value(u32 v) {
    Store<u32>(value_, v);
    return value_;
  }

  // An arena over a window of scratch memory, selected as the primary one.
  u32 UseArena(u32 size) {
    u32 arena = image_.Reserve(sizeof(MemoryArena), 4);
    MemoryArena& a = *Translate<MemoryArena>(arena);
    a.base = image_.Reserve(size, 16);
    a.current = a.base;
    a.size = size;
    // The switch routes allocations to the arena and this word names it, so both are set. Call
    // this before Init or Reserve: blocks handed out earlier stay where they are.
    CurrentArena() = arena;
    ArenaSwitch() = 1;
    return arena;
  }

  // Needs a list whose Init obtained a sentinel. The limit of 100 values ends the walk even if a
  // broken chain loops, so the comparison fails instead of the test hanging.
  std::vector<u32> ListValues() {
    std::vector<u32> values;
    for (u32 node = Translate<PooledListNode>(List().sentinel)->next; node != 0 && values.size() < 100;
         node = Translate<PooledListNode>(node)->next) {
      values.push_back(Translate<PooledListNode>(node)->value);
    }
    return values;
  }

  // Goes up to the capacity rather than the size, so a stale element left behind the last one
  // shows up in the comparison.
  std::vector<u32> Slots() {
    std::vector<u32> slots;
    for (s32 i = 0; i < Array().capacity; ++i) {
      slots.push_back(Load<u32>(Array().data + static_cast<u32>(i) * 4));
    }
    return slots;
  }

  // Values land in slots 0, 1, 2 and so on in the order given, and must not be 0. The array has to
  // be unreserved, or the capacity asked for is ignored. A failed ASSERT leaves this helper only;
  // the calling test goes on.
  void FillArray(s32 capacity, std::vector<u32> values) {
    PooledArray::Reserve(array_, capacity);
    for (u32 v : values) ASSERT_EQ(PooledArray::AddToFreeSlot(array_, Value(v)), 0u);
  }

  ImageBuilder image_;
  u32 list_ = 0;
  u32 array_ = 0;
  u32 value_ = 0;
};

TEST_F(PooledContainersTest, AListStartsEmptyBehindASentinelFromAllocatorA) {
  List().previous = 0x1234;
  EXPECT_EQ(PooledList::Init(list_), list_);
  EXPECT_EQ(List().count, 0);
  EXPECT_EQ(List().cursor, 0u);
  EXPECT_EQ(List().previous, 0x1234u) << "set-up leaves the previous word";
  ASSERT_NE(List().sentinel, 0u);
  EXPECT_TRUE(AllocatorA().Owns(List().sentinel));
  EXPECT_EQ(Translate<PooledListNode>(List().sentinel)->value, 0u);
  EXPECT_EQ(Translate<PooledListNode>(List().sentinel)->next, 0u);
}

TEST_F(PooledContainersTest, AppendsKeepInsertionOrderAndSeeksLeaveTheCursorOnTheElement) {
  PooledList::Init(list_);
  for (u32 v : {5u, 6u, 7u}) PooledList::PushBack(list_, Value(v));
  EXPECT_EQ(List().count, 3);
  EXPECT_EQ(ListValues(), (std::vector<u32>{5, 6, 7}));

  u32 first = Translate<PooledListNode>(List().sentinel)->next;
  u32 second = Translate<PooledListNode>(first)->next;
  // The seek takes index + 1 steps from the sentinel: the first puts the cursor on 5, the second
  // on 6 with `previous` on the node of 5.
  EXPECT_EQ(PooledList::SeekAt(list_, 1), 6u);
  EXPECT_EQ(List().cursor, second);
  EXPECT_EQ(List().previous, first);
  EXPECT_EQ(PooledArray::TakeAt(list_, 0), 5u) << "the indexed-list name of the same seek";
  EXPECT_EQ(List().previous, List().sentinel);

  // Past the end: 0, cursor and previous unchanged.
  EXPECT_EQ(PooledList::SeekAt(list_, 3), 0u);
  // Index 3 equals the count, so the seek returned before writing either word; the cursor still
  // stands where the seek to index 0 left it.
  EXPECT_EQ(List().cursor, first);
  // Negative: the sentinel's 0, both words on the sentinel.
  EXPECT_EQ(PooledList::SeekAt(list_, -1), 0u);
  EXPECT_EQ(List().cursor, List().sentinel);
  EXPECT_EQ(List().previous, List().sentinel);
}

TEST_F(PooledContainersTest, ListsWithoutSentinelOrMemoryStayUnchanged) {
  // Never initialised: no sentinel.
  PooledList::PushBack(list_, Value(5));
  EXPECT_EQ(List().count, 0);
  // -1 is below the count of 0, so the index check lets it through and the missing sentinel is
  // what ends the seek.
  EXPECT_EQ(PooledList::SeekAt(list_, -1), 0u);

  // The arena switch on without an arena: no node can be had.
  PooledList::Init(list_);
  // Allocator A could still serve a node, but with the switch on there is no falling back to it.
  ArenaSwitch() = 1;
  CurrentArena() = 0;
  PooledList::PushBack(list_, Value(5));
  EXPECT_EQ(List().count, 0);
  // Setting up again replaces the good sentinel with the failed allocation's 0.
  PooledList::Init(list_);
  EXPECT_EQ(List().sentinel, 0u);
}

TEST_F(PooledContainersTest, NodesComeFromThePrimaryArenaWhileTheSwitchIsOn) {
  u32 arena = UseArena(64);
  PooledList::Init(list_);
  PooledList::PushBack(list_, Value(9));
  MemoryArena& a = *Translate<MemoryArena>(arena);
  EXPECT_EQ(List().sentinel, a.base);
  EXPECT_EQ(Translate<PooledListNode>(List().sentinel)->next, a.base + 8);
  // Two 8-byte nodes, the sentinel and the element, have been taken.
  EXPECT_EQ(a.current, a.base + 16);
  EXPECT_FALSE(AllocatorA().Owns(List().sentinel));

  // Slots too: 4 · 12 bytes leave 0 in a 64-byte arena, which must not end exactly at its end.
  PooledArray::Reserve(array_, 12);
  EXPECT_EQ(Array().data, 0u) << "a block ending exactly at the arena's end is refused";
  EXPECT_EQ(Array().capacity, 0);
  // The refused call left `data` at 0, so the once-only check does not stop this one. 11 slots
  // take 44 bytes, from base + 16 to base + 60, short of the end at base + 64.
  PooledArray::Reserve(array_, 11);
  EXPECT_EQ(Array().data, a.base + 16);
  EXPECT_EQ(Array().capacity, 11);
}

TEST_F(PooledContainersTest, ReservingGivesZeroSlotsOnceOnly) {
  Array().size = 7;
  Array().cursor = 3;
  PooledArray::Reserve(array_, 4);
  EXPECT_EQ(Array().capacity, 4);
  EXPECT_EQ(Array().size, 0);
  EXPECT_EQ(Array().cursor, 3) << "the cursor is not touched";
  EXPECT_EQ(Slots(), (std::vector<u32>{0, 0, 0, 0}));
  u32 data = Array().data;
  // `data` is set by now, so the call returns before it looks at the count.
  PooledArray::Reserve(array_, 9);
  EXPECT_EQ(Array().data, data);
  EXPECT_EQ(Array().capacity, 4);

  *Translate<PooledArray>(array_) = PooledArray{0, 0, 0, -1};
  // Clearing the record forgets the old block, which makes Reserve allocate again.
  PooledArray::Reserve24(array_);
  EXPECT_EQ(Array().capacity, 24);

  *Translate<PooledArray>(array_) = PooledArray{0, 0, 0, -1};
  GuestCall<void>(0x82147AE0, array_, 6u);
  EXPECT_EQ(Array().capacity, 6) << "reached through its guest address";
}

TEST_F(PooledContainersTest, ReservingNothingOrAnImpossibleCountLeavesNoSlots) {
  // 0 skips the check and logs nothing, -1 fails its lower bound, and the other two exceed
  // kMaxSlots. 0x40000001 slots would wrap to an allocation of 4 bytes.
  const s32 counts[] = {0, -1, 0x40000001, 0x7FFFFFFF};
  for (s32 n : counts) {
    *Translate<PooledArray>(array_) = PooledArray{0, 0, 0, -1};
    ScopedLogCapture capture;
    PooledArray::Reserve(array_, n);
    EXPECT_EQ(Array().data, 0u) << n;
    EXPECT_EQ(Array().capacity, 0) << n;
    EXPECT_EQ(capture.Contains(kTrapText), n != 0) << n;
    EXPECT_EQ(PooledArray::InsertAt(array_, Value(10), 0), 1u) << "insertion into no slots reports a full array";
    EXPECT_EQ(PooledArray::AddToFreeSlot(array_, Value(10)), 1u);
  }
}

TEST_F(PooledContainersTest, InsertionShiftsUpAndAFullArrayIsLeftAlone) {
  FillArray(4, {20, 30});
  EXPECT_EQ(PooledArray::InsertAt(array_, Value(10), 0), 0u);
  EXPECT_EQ(Slots(), (std::vector<u32>{10, 20, 30, 0}));
  EXPECT_EQ(Array().size, 3);
  // Index 3 equals the size, so nothing moves and the insertion is an append; it also fills the
  // last slot for the refusal that follows.
  EXPECT_EQ(PooledArray::InsertAt(array_, Value(40), 3), 0u);
  EXPECT_EQ(PooledArray::InsertAt(array_, Value(50), 1), 1u);
  EXPECT_EQ(Slots(), (std::vector<u32>{10, 20, 30, 40}));
  EXPECT_EQ(Array().size, 4);
}

TEST_F(PooledContainersTest, InsertionOutsideTheElementsOrOfZeroIsRefused) {
  FillArray(4, {20, 30});
  // With 2 of 4 slots used the array is not full, so the index check is what refuses these. Index
  // 2 would be accepted as an append.
  for (s32 k : {-1, 3, 100}) {
    ScopedLogCapture capture;
    EXPECT_EQ(PooledArray::InsertAt(array_, Value(10), k), 1u) << k;
    EXPECT_TRUE(capture.Contains(kTrapText)) << k;
  }
  ScopedLogCapture capture;
  EXPECT_EQ(PooledArray::InsertAt(array_, Value(0), 0), 1u);
  EXPECT_EQ(PooledArray::AddToFreeSlot(array_, Value(0)), 1u);
  EXPECT_TRUE(capture.Contains(kTrapText)) << "a stored 0 would read as a free slot";
  EXPECT_EQ(Slots(), (std::vector<u32>{20, 30, 0, 0}));
  EXPECT_EQ(Array().size, 2);
}

TEST_F(PooledContainersTest, AddingFillsTheLowestFreeSlot) {
  PooledArray::Reserve(array_, 3);
  // Written by hand to leave a gap in slot 1, which the container's own operations do not produce.
  // The search looks for a 0 slot and ignores the size, so 22 goes into the gap.
  Store<u32>(Array().data, 11);
  Store<u32>(Array().data + 8, 33);
  Array().size = 2;
  EXPECT_EQ(PooledArray::AddToFreeSlot(array_, Value(22)), 0u);
  EXPECT_EQ(Slots(), (std::vector<u32>{11, 22, 33}));
  EXPECT_EQ(Array().size, 3);
  EXPECT_EQ(PooledArray::AddToFreeSlot(array_, Value(44)), 1u);
  EXPECT_EQ(PooledArray::AddToFreeSlot(array_, Value(11)), 1u) << "a value already held is added like any other";
}

TEST_F(PooledContainersTest, AnIterationThatRemovesReadsEveryOtherElementOnce) {
  FillArray(4, {10, 20, 30});
  Array().cursor = -1;
  EXPECT_EQ(IndexedList::GetCurrent(array_), 0u);
  Array().cursor = 1;
  PooledArray::RemoveCurrent(array_);
  EXPECT_EQ(Slots(), (std::vector<u32>{10, 30, 0, 0}));
  EXPECT_EQ(Array().size, 2);
  EXPECT_EQ(Array().cursor, 0);
  // The removal moved 30 into slot 1 and stepped the cursor back to 0, so the ordinary step lands
  // on 30 instead of skipping it.
  Array().cursor = Array().cursor + 1;
  EXPECT_EQ(IndexedList::At(array_), 30u);

  // The owners' loop: cursor -1, step, read; removing every element.
  std::vector<u32> seen;
  // Each removal returns the cursor to -1, so slot 0 is read again: first 10, then 30. The loop
  // ends when the stepped cursor, 0, is no longer below the size, 0.
  for (Array().cursor = -1; (Array().cursor = Array().cursor + 1) < Array().size;) {
    seen.push_back(IndexedList::GetCurrent(array_));
    IndexedList::RemoveAt(array_);
  }
  EXPECT_EQ(seen, (std::vector<u32>{10, 30}));
  EXPECT_EQ(Array().size, 0);
  EXPECT_EQ(Slots(), (std::vector<u32>{0, 0, 0, 0}));
}

TEST_F(PooledContainersTest, ACursorOutsideTheElementsNeitherReadsNorShiftsOutsideTheSlots) {
  FillArray(2, {10, 20});
  // -1 lies before the elements, 2 is the first index past them, and 5 is well outside.
  for (s32 cursor : {-1, 2, 5}) {
    Array().cursor = cursor;
    ScopedLogCapture capture;
    PooledArray::RemoveCurrent(array_);
    EXPECT_TRUE(capture.Contains(kTrapText)) << cursor;
    EXPECT_EQ(Array().size, 2) << cursor;
    EXPECT_EQ(Slots(), (std::vector<u32>{10, 20})) << cursor;
  }
  Array().cursor = 2;
  ScopedLogCapture capture;
  EXPECT_EQ(IndexedList::GetCurrent(array_), 0u) << "no slot there";
  EXPECT_TRUE(capture.Contains(kTrapText));

  *Translate<PooledArray>(array_) = PooledArray{0, 0, 0, 0};
  PooledArray::Reserve(array_, 2);
  // GetCurrent compares the cursor with the capacity, not the size, so cursor 0 passes in an empty
  // array and the free slot's 0 is the answer.
  EXPECT_EQ(IndexedList::GetCurrent(array_), 0u) << "slot 0 is read even while it is free";
}

}  // namespace
