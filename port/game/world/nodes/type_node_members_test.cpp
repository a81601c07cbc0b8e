/*
 * Checks the member operations on raw blocks of memory, writing fields by offset and reading back
 * the results. Objects with a hand-set reference count and a dispatch table of their own report
 * their destruction in a shared list, which shows when a destructor gave up the last reference.
 * Class table words are replaced with known values in SetUp, so a test can tell which constructor
 * or destructor wrote a node's first word last.
 */
#include "port/game/world/nodes/type_node_members.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "port/game/core/classes/fatal_error.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// Has to reach past the highest member used, child slot 2 at bytes 384 to 387.
constexpr u32 kNodeSize = 400;
constexpr u32 kRootTable = 0x820A1000;
constexpr u32 kSpawnMarkerTable = 0x820A2000;

// A plain global because Destroy is called through a dispatch table and has no access to the
// fixture. SetUp empties it for each test.
std::vector<u32> g_destroyed;

void Destroy(u32 object, u32 /*flags*/) { g_destroyed.push_back(object); }

class TypeNodeMembersTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_destroyed.clear();
    TypeNodeClassTableWords().root = kRootTable;
    TypeNodeClassTableWords().spawnMarker = kSpawnMarkerTable;
    // Destroy sits at index 5, the entry that is called when an object's last reference is
    // released.
    held_table_ = image_.DispatchTable({0, 0, 0, 0, 0, ImageBuilder::Bind(::GuestEntry<&Destroy>, "Destroy")});
  }

  u32 Node() { return image_.Reserve(kNodeSize, 16); }
  // Counts only blocks from allocator A's heap, so an allocation has to land there for its release
  // to be visible.
  u32 UsedBlocks() {
    HeapStatistics statistics{};
    AllocatorA().heap.GetStatistics(&statistics);
    return statistics.usedBlocks;
  }
  // A reference-counted object that records its destruction.
  u32 Held(s32 count) {
    u32 object = image_.Object(held_table_, 64);
    // The count is written directly, which lets a test choose whether the next release is the
    // last.
    Store<s32>(object + RefCountedObject::kRefCountOffset, count);
    return object;
  }

  ImageBuilder image_;
  u32 held_table_ = 0;
};

TEST_F(TypeNodeMembersTest, AccessorsReadTheirMembers) {
  u32 node = Node();
  Store<u8>(node + TypeNode::kKindOffset, 3);
  Store<u8>(node + TypeNode::kModeOffset, 3);
  Store<u8>(node + TypeNode::kSubModeOffset, 0x44);
  Store<u8>(node + TypeNode::kByteAOffset, 0xA1);
  Store<u8>(node + TypeNode::kByteBOffset, 0xB2);
  Store<u32>(node + TypeNode::kChildSlotsOffset + 8, 0x12345678);
  // This word spans bytes 96 to 99 and so overwrites byte A stored at 97 above; byte B at 100 is
  // untouched.
  Store<u32>(node + TypeNode::kHeldObjectOffset, 0x8400);
  EXPECT_EQ(TypeNode::GetEmbeddedBlock(node), node + 48);
  EXPECT_EQ(TypeNode::IsKindThree(node), 1u);
  EXPECT_EQ(TypeNode::IsKindFour(node), 0u);
  EXPECT_EQ(TypeNode::ModeDiffersFromThree(node), 0u);
  EXPECT_EQ(TypeNode::GetModeByte(node), 3u);
  EXPECT_EQ(TypeNode::GetSubModeByte(node), 0x44u);
  EXPECT_EQ(TypeNode::GetByteB(node), 0xB2u);
  EXPECT_EQ(TypeNode::GetChildSlot(node, 2), 0x12345678u);
  EXPECT_EQ(TypeNode::GetHeldObject(node), 0x8400u);
  Store<u8>(node + TypeNode::kKindOffset, 4);
  Store<u8>(node + TypeNode::kModeOffset, 2);
  EXPECT_EQ(TypeNode::IsKindFour(node), 1u);
  EXPECT_EQ(TypeNode::ModeDiffersFromThree(node), 1u);
}

TEST_F(TypeNodeMembersTest, TheLatchIsSetOnceAndAnyNonZeroByteReadsAsLatched) {
  u32 node = Node();
  EXPECT_EQ(TypeNode::IsLatched(node), 0u);
  TypeNode::Latch(node);
  TypeNode::Latch(node);
  EXPECT_EQ(Load<u8>(node + TypeNode::kLatchOffset), 1);
  // A latched value other than 1 tells "left alone" apart from "written again as 1".
  Store<u8>(node + TypeNode::kLatchOffset, 0x80);
  EXPECT_EQ(TypeNode::IsLatched(node), 1u);
  TypeNode::Latch(node);
  EXPECT_EQ(Load<u8>(node + TypeNode::kLatchOffset), 0x80) << "a set latch is left alone";
}

TEST_F(TypeNodeMembersTest, LimitsMoveOnlyOnAStrictOrderedComparison) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Case {
    const char* name;
    void (*keep)(u32, f32);
    u32 offset;
    f32 start, value, result;
  };
  // Each limit is tried on both sides of its comparison or at equality; raising C from -1 to 0
  // also shows that zero is an ordinary value, not a mark for "unset".
  const Case cases[] = {
      {"minimum lowered", TypeNode::KeepMinimumA, TypeNode::kLimitAOffset, 5, 2, 2},
      {"minimum kept", TypeNode::KeepMinimumA, TypeNode::kLimitAOffset, 5, 7, 5},
      {"minimum equal", TypeNode::KeepMinimumA, TypeNode::kLimitAOffset, 5, 5, 5},
      {"minimum, value not a number", TypeNode::KeepMinimumA, TypeNode::kLimitAOffset, 5, nan, 5},
      {"maximum B raised", TypeNode::KeepMaximumB, TypeNode::kLimitBOffset, 5, 9, 9},
      {"maximum B equal", TypeNode::KeepMaximumB, TypeNode::kLimitBOffset, 5, 5, 5},
      {"maximum C raised", TypeNode::KeepMaximumC, TypeNode::kLimitCOffset, -1, 0, 0},
      {"maximum C kept", TypeNode::KeepMaximumC, TypeNode::kLimitCOffset, 3, 1, 3},
  };
  for (const Case& c : cases) {
    u32 node = Node();
    Store<f32>(node + c.offset, c.start);
    c.keep(node, c.value);
    EXPECT_EQ(Load<f32>(node + c.offset), c.result) << c.name;
  }
  // The table above puts NaN in the value; here it is the limit itself, and no later number can
  // replace it.
  u32 node = Node();
  Store<f32>(node + TypeNode::kLimitAOffset, nan);
  TypeNode::KeepMinimumA(node, 1.0f);
  EXPECT_TRUE(std::isnan(Load<f32>(node + TypeNode::kLimitAOffset))) << "a limit that is not a number stays";
}

TEST_F(TypeNodeMembersTest, TheThresholdTestIsStrictAndFalseForNaN) {
  u32 node = Node();
  const f32 radius = NodeDefaultRadius();
  // The three values give 1, 0 and 0: just below the radius, equal to it, and NaN.
  for (f32 value : {radius - 0.25f, radius, std::numeric_limits<f32>::quiet_NaN()}) {
    Store<f32>(node + TypeNode::kThresholdOffset, value);
    EXPECT_EQ(TypeNode::IsBelowThreshold(node), value < radius ? 1u : 0u) << value;
  }
}

TEST_F(TypeNodeMembersTest, ASpawnMarkerHasItsTableOneReferenceAndClearedBytes) {
  u32 node = Node();
  // Nonzero bytes are planted first, so the zeros read below must come from the constructor.
  Store<u8>(node + TypeNode::kKindOffset, 9);
  Store<u8>(node + TypeNode::kClearOnConstructOffset, 9);
  EXPECT_EQ(SpawnMarker::Construct(node), node);
  EXPECT_EQ(Load<u32>(node), kSpawnMarkerTable);
  EXPECT_EQ(Load<u8>(node + TypeNode::kKindOffset), 0);
  EXPECT_EQ(Load<u8>(node + TypeNode::kClearOnConstructOffset), 0);
  EXPECT_EQ(Load<s32>(node + TypeNode::kRefCountOffset), 1);
}

TEST_F(TypeNodeMembersTest, TheSettingsDefaultsLeaveThreeBytesAlone) {
  // The 0xEE filler shows which bytes were written: just 13, 14 and 15 may keep it.
  u32 block = image_.Bytes(std::vector<u8>(32, 0xEE).data(), 32);
  EXPECT_EQ(NodeSettingsBlock::SetDefaults(block), block);
  // Words are big-endian, so a 3 appears as 0, 0, 0, 3. Byte 9 is the one flag that defaults to 1.
  const std::vector<u8> expected = {0, 0, 0, 3, 0, 0, 0, 3, 0, 1, 0, 0, 0, 0xEE, 0xEE, 0xEE,
                                    0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0,    0,    3};
  for (u32 i = 0; i < 32; ++i) {
    EXPECT_EQ(Load<u8>(block + i), expected[i]) << "byte " << i;
  }
}

TEST_F(TypeNodeMembersTest, DestructorsReleaseTheirReferencesRestoreTheRootTableAndFreeOnBitZero) {
  struct Case {
    const char* name;
    u32 (*destroy)(u32 node, u32 flags);
    bool two_references;
  };
  const Case cases[] = {
      {"root", TypeNode::DeletingDestructor, false},
      {"plain derived", TypeNodeDestructors::PlainDerived, false},
      {"below the plain derived", TypeNodeDestructors::PlainDerivedChild, false},
      {"two references", TypeNodeDestructors::TwoReferences, true},
      {"first below two references", TypeNodeDestructors::TwoReferencesFirstChild, true},
      {"second below two references", TypeNodeDestructors::TwoReferencesSecondChild, true},
  };
  for (const Case& c : cases) {
    for (u32 flags : {0u, 1u}) {
      g_destroyed.clear();
      // Large enough for A's heap rather than its pools, so a free shows in
      // the heap's block count.
      u32 node = AllocateMemory(4096);
      ASSERT_NE(node, 0u);
      // Read after the node is allocated, so freeing it must lower the count by exactly one.
      u32 used = UsedBlocks();
      // A table value that no class uses, so finding the root table later proves that the
      // destructor body stored it.
      Store<u32>(node, 0x820A9999);
      // The counts differ on purpose: one release destroys the first object but only lowers the
      // second from 2 to 1.
      u32 first = Held(1);
      u32 second = Held(2);
      // The slots are filled for every case, so classes without references are also shown to leave
      // these bytes alone.
      Store<u32>(node + TypeNodeDestructors::kFirstHeldSlotOffset, first);
      Store<u32>(node + TypeNodeDestructors::kSecondHeldSlotOffset, second);
      EXPECT_EQ(c.destroy(node, flags), node) << c.name;
      if (c.two_references) {
        EXPECT_EQ(g_destroyed, (std::vector<u32>{first})) << c.name << ": the last reference destroys";
        EXPECT_EQ(Load<s32>(second + RefCountedObject::kRefCountOffset), 1) << c.name;
        EXPECT_EQ(Load<u32>(node + TypeNodeDestructors::kFirstHeldSlotOffset), 0u) << c.name;
        EXPECT_EQ(Load<u32>(node + TypeNodeDestructors::kSecondHeldSlotOffset), 0u) << c.name;
      } else {
        EXPECT_TRUE(g_destroyed.empty()) << c.name;
      }
      // Flags is 0 or 1 here and so doubles as the number of blocks expected to be freed.
      EXPECT_EQ(UsedBlocks(), used - flags) << c.name << ", flags " << flags;
      // Only with flags 0 does the node still exist, so its table can be read and the test must
      // free it itself.
      if (flags == 0) {
        EXPECT_EQ(Load<u32>(node), kRootTable) << c.name;
        FreeMemory(node);
      }
    }
  }
}

TEST_F(TypeNodeMembersTest, TheOneReferenceBodyReleasesAndClearsItsObject) {
  u32 node = Node();
  u32 held = Held(1);
  Store<u32>(node + TypeNodeDestructors::kSingleHeldOffset, held);
  TypeNodeDestructors::OneReferenceBody(node);
  EXPECT_EQ(g_destroyed, (std::vector<u32>{held}));
  EXPECT_EQ(Load<u32>(node + TypeNodeDestructors::kSingleHeldOffset), 0u);
  // The first call cleared the slot, so a repeat must not release the same object again.
  TypeNodeDestructors::OneReferenceBody(node);
  EXPECT_EQ(g_destroyed.size(), 1u) << "an empty slot releases nothing";
}

TEST_F(TypeNodeMembersTest, TheEmptyOperationsAnswerWhatTheyShould) {
  // Node 0 is enough here, because these operations never touch their arguments.
  EXPECT_EQ(TypeNode::AnswerZeroForFloat(0, 1.5f), 0u);
  EXPECT_EQ(TypeNode::AnswerZero(0), 0u);
  EXPECT_EQ(TypeNode::AnswerOne(0, 7), 1u);
  TypeNode::IgnoreFloat(0, 1.0f);
  TypeNode::DoNothing(0);
}

}  // namespace
