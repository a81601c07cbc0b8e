/*
 * Checks the record copy, the list lookup, the destructors and the class codes against small guest
 * structures. ImageBuilder lays out records, nodes and objects, the routines run on their guest
 * addresses, and the results are read back with Load or through a translated reference. Filler
 * values around the data show which bytes a routine must leave alone. The freeing case takes its
 * object from the allocator instead, because it compares heap statistics.
 */
#include "port/game/script/engine/engine_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class EngineRoutinesTest : public orv::testing::GuestTest {
 protected:
  ImageBuilder image_;
};

TEST_F(EngineRoutinesTest, TheRecordCopyTakesTheTailAndLeavesTheHead) {
  const u32 source = image_.Reserve(40, 8);
  // Four bytes longer than the record, so that a write past +40 would show.
  const u32 destination = image_.Reserve(44, 8);
  for (u32 i = 0; i < 40; ++i) {
    Store<u8>(source + i, static_cast<u8>(0x40 + i));
  }
  // The source bytes run from 0x40 to 0x67, so 0xEE can only be a byte that the copy did not
  // write.
  std::memset(Translate<u8>(destination), 0xEE, 44);
  CopyRecordTail(destination, source);
  for (u32 i = 0; i < 12; ++i) {
    EXPECT_EQ(Load<u8>(destination + i), 0xEE) << "head byte " << i;
  }
  for (u32 i = 12; i < 40; ++i) {
    EXPECT_EQ(Load<u8>(destination + i), 0x40 + i) << "tail byte " << i;
  }
  EXPECT_EQ(Load<u32>(destination + 40), 0xEEEEEEEEu) << "nothing past +40";
}

TEST_F(EngineRoutinesTest, NodeListPositionsFollowTheLinksAndLeaveTheCursorThere) {
  // Three nodes {value, next}: 0xA0, 0xA1, 0xA2.
  const u32 n2 = image_.Words({0xA2, 0});
  const u32 n1 = image_.Words({0xA1, n2});
  const u32 n0 = image_.Words({0xA0, n1});
  const u32 list = image_.Reserve(sizeof(NodeList), 8);
  NodeList& l = *Translate<NodeList>(list);
  l.count = 3;
  l.head = n0;
  struct Row {
    u32 index;
    u32 answer;
    u32 cursor;
  };
  // Index 1 comes after index 2 on purpose: the links only lead forward, so the lookup must start
  // again from the head and not from the cursor left at n2.
  const Row rows[] = {{0, 0xA0, n0}, {2, 0xA2, n2}, {1, 0xA1, n1}};
  for (const Row& row : rows) {
    EXPECT_EQ(NodeList::GetAt(list, row.index), row.answer) << "index " << row.index;
    EXPECT_EQ(l.cursorIndex, row.index);
    EXPECT_EQ(l.cursorNode, row.cursor);
  }
  // A marker that is no node address; it survives only if the rejected index returns before the
  // cursor is stored.
  l.cursorNode = 0x1234;
  EXPECT_EQ(NodeList::GetAt(list, 3), 0u) << "the count bounds the index";
  EXPECT_EQ(l.cursorNode, 0x1234u) << "and the cursor stays";
  // A list whose count claims more nodes than its links hold ends early.
  l.count = 10;
  // Index 5 passes the count of 10, but the third node's next link is 0, so the walk ends there
  // and stores 0 as the cursor node.
  EXPECT_EQ(NodeList::GetAt(list, 5), 0u);
  EXPECT_EQ(l.cursorNode, 0u);
}

TEST_F(EngineRoutinesTest, DestructorsPutTheBaseTableBackAndFreeOnBitZero) {
  using Destructor = u32 (*)(u32, u32);
  struct Row {
    const char* name;
    Destructor destroy;
    u32 table;
  };
  const Row rows[] = {
      {"class A", ObjectClassA::Destroy, ObjectClassA::kBaseTable},
      {"class B", ObjectClassB::Destroy, ObjectClassB::kBaseTable},
      {"class C", ObjectClassC::Destroy, ObjectClassC::kBaseTable},
  };
  for (const Row& row : rows) {
    // With flags 0 the object is not freed, so it can live in image memory, and its second word
    // shows that only the table word is replaced.
    const u32 kept = image_.Words({0x11111111, 0x22222222});
    EXPECT_EQ(row.destroy(kept, 0), kept) << row.name;
    EXPECT_EQ(Load<u32>(kept), row.table) << row.name;
    EXPECT_EQ(Load<u32>(kept + 4), 0x22222222u) << row.name;
    const u32 freed = AllocateMemory(4096);
    HeapStatistics before{};
    AllocatorA().heap.GetStatistics(&before);
    // The returned address is only compared; the block is already freed and must not be read.
    EXPECT_EQ(row.destroy(freed, 1), freed) << row.name;
    HeapStatistics after{};
    AllocatorA().heap.GetStatistics(&after);
    EXPECT_EQ(after.usedBlocks + 1, before.usedBlocks) << row.name << " frees its block";
  }
}

TEST_F(EngineRoutinesTest, ClassCodesAreFixed) {
  EXPECT_EQ(ReturnClassCode48(0), 48u);
  EXPECT_EQ(ReturnClassCode68(0), 68u);
  EXPECT_EQ(ReturnClassCode5(0), 5u);
  EXPECT_EQ(ReturnClassCode87(0), 87u);
  EXPECT_EQ(ReturnClassCode38(0), 38u);
  EXPECT_EQ(ReturnClassCode49(0), 49u);
  // The argument is not 0 here, which also shows that the answer does not depend on the object.
  EXPECT_EQ(GuestCall<u32>(0x82149510, 0x1234u), 87u) << "reached by address";
}

}  // namespace
