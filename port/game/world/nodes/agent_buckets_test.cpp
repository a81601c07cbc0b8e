/*
 * Checks how walkers are registered in the per-cell buckets and how the pair test marks the one
 * that follows close behind. The tests construct walkers by hand, give them a position and
 * heading, register them through AddToBucket and then read the chains, the lists of occupied cells
 * or the stepMark bytes straight from memory. The fixture writes the follow distance into the
 * record of the walkers' class, so the distance rows are multiples of kFollow. FlagFollowers sets
 * marks and does not clear them, so walkers that are compared again need their marks reset first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

using node_test::NodeTest;
using node_test::SetCellFlags;

class AgentBucketsTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    set_ = MakeSet(8, 6, 0);
    // AddToBucket turns away locked cells, so all flags start clear and a test that needs a marked
    // cell stores the flag itself.
    SetCellFlags(set_, std::vector<u8>(static_cast<size_t>(s32{NodeSet(set_).grid.cellCount}), 0));
    // The follow distance of the first walker class's first record.
    Store<f32>(RecordTableAddress(RecordTables().variantObjectKind0) + 16, kFollow);
  }

  // A walker of class 0 at (x, y) heading `angle`.
  u32 Agent(f32 x, f32 y, f32 angle) {
    u32 node = VariantObjectKind0::Construct(NewNode(sizeof(VariantObjectKind0)), 0, 0);
    Place(node, x, y, angle);
    return node;
  }
  // The sine and cosine must match the angle: FlagFollowers reads only those two and would not
  // notice a change to the angle alone.
  static void Place(u32 node, f32 x, f32 y, f32 angle) {
    TypeNodeRoot& n = NodeRoot(node);
    n.posX = x;
    n.posY = y;
    n.angle = angle;
    n.angleSin = std::sin(angle);
    n.angleCos = std::cos(angle);
  }
  // A bucket is one 4-byte slot per cell holding its first node, and 0 means that it is empty.
  u32 Head(u32 plane, s32 cell) const { return Load<u32>(NodeSet(set_).gridCells[plane] + cell * 4); }
  std::vector<u32> Bucket(u32 plane, s32 cell) const {
    std::vector<u32> nodes;
    // The limit of 100 nodes makes a bucket that was linked into a ring fail its comparison
    // instead of hanging the test.
    for (u32 n = Head(plane, cell); n != 0 && nodes.size() < 100; n = NodeAs<TypeNodeVariant>(n).cellListNext) {
      nodes.push_back(n);
    }
    return nodes;
  }
  // Cells appear in the order in which their buckets first became occupied; entries past the count
  // are leftovers and are not read.
  std::vector<s32> Listed(u32 plane) const {
    std::vector<s32> cells;
    for (s32 i = 0; i < NodeSet(set_).gridOccupiedCount[plane]; ++i) {
      cells.push_back(Load<s32>(NodeSet(set_).gridOccupied[plane] + i * 4));
    }
    return cells;
  }
  static u8 Boost(u32 node) { return NodeAs<TypeNodeVariant>(node).stepMark; }
  static void ClearBoosts(std::initializer_list<u32> nodes) {
    for (u32 n : nodes) {
      NodeAs<TypeNodeVariant>(n).stepMark = 0;
    }
  }

  static constexpr f32 kFollow = 2.0f;
  u32 set_ = 0;
};

TEST_F(AgentBucketsTest, WalkersRegisterAtTheHeadAndEachCellIsListedOnce) {
  // The positions play no part here, since AddToBucket files a walker under the cell it is given
  // and not under the one it stands on.
  const u32 a = Agent(0, 0, 0);
  const u32 b = Agent(0, 0, 0);
  const u32 c = Agent(0, 0, 0);
  TypeNodeSet::AddToBucket(set_, a, 5, 1);
  EXPECT_EQ(Bucket(1, 5), (std::vector<u32>{a}));
  EXPECT_EQ(Listed(1), (std::vector<s32>{5}));
  TypeNodeSet::AddToBucket(set_, b, 5, 1);
  EXPECT_EQ(Bucket(1, 5), (std::vector<u32>{b, a}));
  EXPECT_EQ(Listed(1), (std::vector<s32>{5})) << "a bucket that was not empty adds no entry";
  TypeNodeSet::AddToBucket(set_, c, 6, 1);
  EXPECT_EQ(Listed(1), (std::vector<s32>{5, 6}));
  // A taken cell that is not locked is still a cell of the map.
  Store<u8>(NodeSet(set_).cellFlags + 7, 0x23);
  // c still heads cell 6 on plane 1. A walker has a single cellListNext, so this call overwrites
  // that link, which changes nothing here because c is alone in both buckets.
  TypeNodeSet::AddToBucket(set_, c, 7, 0);
  EXPECT_EQ(Bucket(0, 7), (std::vector<u32>{c}));
  EXPECT_EQ(Listed(0), (std::vector<s32>{7}));
  EXPECT_TRUE(Listed(2).empty());
}

// A walker registered twice in one bucket would link the bucket into a
// ring, which the pair test would walk for ever.
TEST_F(AgentBucketsTest, ASecondRegistrationLeavesTheBucketAsItWas) {
  const u32 a = Agent(0, 0, 0);
  const u32 b = Agent(0, 0, 0);
  TypeNodeSet::AddToBucket(set_, a, 3, 2);
  TypeNodeSet::AddToBucket(set_, b, 3, 2);
  TypeNodeSet::AddToBucket(set_, b, 3, 2);  // at the head
  // a is the tail and its link is 0, so the link cannot tell that a is registered; only the walk
  // from the head finds it.
  TypeNodeSet::AddToBucket(set_, a, 3, 2);  // further in
  ASSERT_EQ(Bucket(2, 3), (std::vector<u32>{b, a})) << "the bucket must end";
  EXPECT_EQ(NodeAs<TypeNodeVariant>(a).cellListNext, 0u);
  EXPECT_EQ(Listed(2), (std::vector<s32>{3}));
  TypeNodeSet::FlagFollowers(set_, b, b);  // ends
}

TEST_F(AgentBucketsTest, CellsOffTheMapLockedCellsAndOtherPlanesAreIgnored) {
  const u32 a = Agent(0, 0, 0);
  const s32 cells = NodeSet(set_).grid.cellCount;
  Store<u8>(NodeSet(set_).cellFlags + 4, 0x10);
  struct Row {
    const char* what;
    s32 cell;
    u32 plane;
  };
  // Each row has a single reason to be refused. Cell 2, for example, is on the map and unlocked,
  // so in its two rows only the plane can be at fault.
  const Row rows[] = {
      {"a negative cell", -1, 0}, {"the cell count", cells, 0}, {"far past it", 0x7FFFFFFF, 1},
      {"plane 4", 2, 4},          {"plane 255", 2, 255},        {"a locked cell", 4, 3},
  };
  for (const Row& row : rows) {
    TypeNodeSet::AddToBucket(set_, a, row.cell, row.plane);
    for (u32 plane = 0; plane < kLayerCount; ++plane) {
      EXPECT_TRUE(Listed(plane).empty()) << row.what;
    }
  }
  // A head stored without a list entry would pass the check above, so the slots themselves are
  // read as well.
  for (s32 cell = 0; cell < cells; ++cell) {
    for (u32 plane = 0; plane < kLayerCount; ++plane) {
      EXPECT_EQ(Head(plane, cell), 0u);
    }
  }
}

TEST_F(AgentBucketsTest, TheWalkerCloseBehindAnotherHeadingTheSameWayIsFlagged) {
  struct Row {
    const char* what;
    f32 behind_dx;  // of the second walker from the first, along the heading
    f32 side_dy;    // across it
    f32 second_angle;
    bool first_flagged;
    bool second_flagged;
  };
  const f32 turn = 3.14159265f;
  // With a follow distance of 2, 0.9 of it is 1.8 and 3.24 is within 4, while 1.01 of it is 2.02
  // and 4.08 is not. Exactly 2 still counts because only a larger square is skipped. At right
  // angles the float cosine is a hair below zero, which the heading test also rejects.
  const Row rows[] = {
      {"0.9 follow distances behind", -0.9f * kFollow, 0, 0, false, true},
      {"0.9 follow distances ahead", 0.9f * kFollow, 0, 0, true, false},
      {"beyond the follow distance", -1.01f * kFollow, 0, 0, false, false},
      {"exactly at the follow distance", -kFollow, 0, 0, false, true},
      {"heading the opposite way", -0.5f * kFollow, 0, turn, false, false},
      {"heading at right angles", -0.5f * kFollow, 0, turn / 2, false, false},
      {"slightly turned, still the same way", -0.5f * kFollow, 0, 0.3f, false, true},
  };
  for (const Row& row : rows) {
    // Both address orders and both registration orders give one answer.
    for (bool swap_addresses : {false, true}) {
      for (bool second_first : {false, true}) {
        SCOPED_TRACE(testing::Message() << row.what << (swap_addresses ? ", addresses swapped" : "")
                                        << (second_first ? ", second registered first" : ""));
        const u32 low = Agent(0, 0, 0);
        const u32 high = Agent(0, 0, 0);
        // The swapped rounds mean something only if the second allocation lies at the higher
        // address, so this is asserted and not assumed.
        ASSERT_LT(low, high);
        const u32 first = swap_addresses ? high : low;
        const u32 second = swap_addresses ? low : high;
        Place(first, 4.0f, 3.0f, 0);
        Place(second, 4.0f + row.behind_dx, 3.0f + row.side_dy, row.second_angle);
        const s32 cell = 20;
        TypeNodeSet::AddToBucket(set_, second_first ? second : first, cell, 0);
        TypeNodeSet::AddToBucket(set_, second_first ? first : second, cell, 0);
        TypeNodeSet::FlagFollowers(set_, Head(0, cell), Head(0, cell));
        EXPECT_EQ(Boost(first), row.first_flagged ? 1 : 0);
        EXPECT_EQ(Boost(second), row.second_flagged ? 1 : 0);
        // All rounds use cell 20, so the bucket is emptied by hand. A head left behind would chain
        // this round's walkers to the next one's, and they would be compared too.
        Store<u32>(NodeSet(set_).gridCells[0] + cell * 4, 0);
        NodeSet(set_).gridOccupiedCount[0] = 0;
      }
    }
  }
}

// Level along the heading that decides: the walker at the higher address
// is flagged, whichever of them heads its bucket.
TEST_F(AgentBucketsTest, TwoWalkersLevelAlongTheHeadingFlagTheHigherAddress) {
  const u32 low = Agent(4.0f, 3.0f, 0);
  const u32 high = Agent(4.0f, 4.0f, 0);
  ASSERT_LT(low, high);
  // Separate cells leave both links at 0, so each call below compares exactly this one pair.
  TypeNodeSet::AddToBucket(set_, low, 10, 0);
  TypeNodeSet::AddToBucket(set_, high, 11, 0);
  for (const auto& [first, second] : {std::pair{low, high}, std::pair{high, low}}) {
    ClearBoosts({low, high});
    // Both walkers have x = 4 and heading 0, so the projection p is 0. The two branches of the
    // pair test treat 0 differently, < in one and <= in the other, and that is what makes both
    // argument orders pick the higher address.
    TypeNodeSet::FlagFollowers(set_, first, second);
    EXPECT_EQ(Boost(high), 1) << "first " << std::hex << first;
    EXPECT_EQ(Boost(low), 0) << "first " << std::hex << first;
  }
}

TEST_F(AgentBucketsTest, NeighbouringBucketsArePairedAcrossAndAFirstWithoutRecordFlagsNothing) {
  const u32 front = Agent(4.0f, 3.0f, 0);
  const u32 behind = Agent(3.0f, 3.0f, 0);
  const u32 beside = Agent(4.0f, 2.5f, 0);  // level with the front one
  TypeNodeSet::AddToBucket(set_, front, 10, 0);
  TypeNodeSet::AddToBucket(set_, behind, 11, 0);
  TypeNodeSet::AddToBucket(set_, beside, 11, 0);
  // Two different heads compare only across the buckets: front with beside and front with behind,
  // but not beside with behind.
  TypeNodeSet::FlagFollowers(set_, Head(0, 10), Head(0, 11));
  // front and beside are level, so the mark goes to whichever has the higher address, and the
  // expectation has to ask which one that is. behind is one unit back and is flagged in either
  // case.
  EXPECT_EQ(Boost(front), front > beside ? 1 : 0);
  EXPECT_EQ(Boost(behind), 1);
  EXPECT_EQ(Boost(beside), front > beside ? 0 : 1);
  EXPECT_EQ(NodeAs<TypeNodeVariant>(front).cellListNext, 0u) << "each bucket keeps its own chain";

  // A plain walker has no record, so no follow distance to compare with.
  const u32 plain = TypeNodeVariant::Construct(NewNode(sizeof(TypeNodeVariant)), 4, 0);
  Place(plain, 3.0f, 3.0f, 0);
  ClearBoosts({front, behind, beside});
  NodeAs<TypeNodeVariant>(plain).stepMark = 0;
  TypeNodeSet::AddToBucket(set_, plain, 12, 1);
  // plain stands one unit behind front, close enough to be flagged under the usual distance. It
  // must be the first argument, because the follow distance is read from the first node's record
  // only.
  TypeNodeSet::FlagFollowers(set_, plain, Head(0, 10));
  EXPECT_EQ(Boost(plain), 0);
  EXPECT_EQ(Boost(front), 0);
}

}  // namespace
