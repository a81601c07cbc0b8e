/*
 * Runs the layer sweep on hand-filled cell lists and checks which list heads it hands to the
 * contact test, in what order, and that the lists are empty afterwards. Nodes are linked straight
 * into a cell and layer, and a recording function stands in for the contact test; the last test
 * alone runs the real one.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

using node_test::NodeTest;
using Pair = std::pair<u32, u32>;

// The recording function has no access to the fixture, so the pairs live in a static that outlasts
// each test and is cleared in SetUp.
std::vector<Pair>& Pairs() {
  static std::vector<Pair> pairs;
  return pairs;
}
void RecordPair(u32 /*set*/, u32 first, u32 second) { Pairs().push_back({first, second}); }

// A 6 x 6 world: cell 13 is (2, 2); 14 lies below it, 15 two below.
class LayerSweepTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    Pairs().clear();
    set_ = MakeSet(6, 6, RecordingSink());
  }
  u32 At(s32 cell, u32 layer) {
    // The position plays no part in the pairing, which goes by cell and layer alone.
    u32 node = RoamingNode(0, 0, 0.5f);
    TypeNodeSet::AddToBucket(set_, node, cell, layer);
    return node;
  }
  void Sweep() { TypeNodeSet::SweepLayersWith(set_, &RecordPair); }
  void ExpectEmptied() {
    const TypeNodeSet& s = NodeSet(set_);
    for (u32 layer = 0; layer < kLayerCount; ++layer) {
      EXPECT_EQ(s.gridOccupiedCount[layer], 0) << "layer " << layer;
      for (s32 c = 0; c < s.grid.cellCount; ++c) {
        // The sweep clears only heads whose cells are listed, so every cell is looked at, not just
        // the count.
        ASSERT_EQ(Load<u32>(s.gridCells[layer] + c * 4), 0u) << "layer " << layer << " cell " << c << " still listed";
      }
    }
  }

  u32 set_ = 0;
};

TEST_F(LayerSweepTest, APairInOneCellIsHandedOverOnce) {
  u32 a = At(13, 0);
  u32 b = At(13, 0);
  Sweep();
  EXPECT_EQ(Pairs(), (std::vector<Pair>{{b, b}})) << "the cell's list, headed by the last linked, against itself";
  (void)a;
  ExpectEmptied();
}

TEST_F(LayerSweepTest, NeighboursArePairedOnceFromTheCellListedFirst) {
  u32 a = At(13, 2);
  u32 b = At(14, 2);
  Sweep();
  // Cell 13 is emptied before its neighbours are read, so cell 14 no longer finds it and {b, a}
  // does not follow.
  EXPECT_EQ(Pairs(), (std::vector<Pair>{{a, a}, {a, b}, {b, b}}));
  ExpectEmptied();
}

TEST_F(LayerSweepTest, CellsTwoApartNeverMeet) {
  // With six rows the neighbour offsets are 1, 5 and 6 either way, never 2.
  u32 a = At(13, 1);
  u32 b = At(15, 1);
  Sweep();
  EXPECT_EQ(Pairs(), (std::vector<Pair>{{a, a}, {b, b}}));
}

TEST_F(LayerSweepTest, LayersNeverMeet) {
  u32 a = At(13, 0);
  u32 b = At(13, 1);
  u32 c = At(14, 3);
  Sweep();
  EXPECT_EQ(Pairs(), (std::vector<Pair>{{a, a}, {b, b}, {c, c}}));
  ExpectEmptied();
}

TEST_F(LayerSweepTest, ASweepOfEmptyListsDoesNothing) {
  Sweep();
  EXPECT_TRUE(Pairs().empty());
}

TEST_F(LayerSweepTest, ARepeatedEntryFindsItsCellEmptiedAndIsSkipped) {
  u32 a = At(13, 0);
  TypeNodeSet& s = NodeSet(set_);
  // At wrote entry 0; this adds the same cell as entry 1.
  Store<s32>(s.gridOccupied[0] + 4, 13);
  s.gridOccupiedCount[0] = 2;
  Sweep();
  EXPECT_EQ(Pairs(), (std::vector<Pair>{{a, a}}));
}

TEST_F(LayerSweepTest, DamagedEntriesAndCountsStayInsideTheLists) {
  u32 a = At(0, 0);  // a corner cell: some neighbours lie outside
  TypeNodeSet& s = NodeSet(set_);
  Store<s32>(s.gridOccupied[0] + 4, -7);
  Store<s32>(s.gridOccupied[0] + 8, 1 << 24);
  s.gridOccupiedCount[0] = 3;
  // The count is cut to the grid's 33 cells. All heads in layer 1 are empty, so no entry read
  // there can yield a pair.
  s.gridOccupiedCount[1] = 1 << 30;  // more entries than cells
  Sweep();
  EXPECT_EQ(Pairs(), (std::vector<Pair>{{a, a}}));
  ExpectEmptied();
}

TEST_F(LayerSweepTest, TheRealContactTestFlagsTheFollowerOfAPair) {
  // Two nodes heading the same way one behind the other in neighbouring
  // cells: the one behind gets its step mark.
  u32 ahead = At(13, 0);
  u32 behind = At(14, 0);
  Store<f32>(NodeAs<TypeNodeVariant>(ahead).variantRecord + 16, 2.0f);  // follow distance
  for (u32 node : {ahead, behind}) {
    NodeRoot(node).angle = 0.0f;
    NodeRoot(node).angleSin = 0.0f;
    NodeRoot(node).angleCos = 1.0f;
  }
  // Angle 0 faces along +x, so the larger x is in front.
  NodeRoot(ahead).posX = 1.0f;
  NodeRoot(behind).posX = 0.0f;
  TypeNodeSet::SweepLayers(set_);
  EXPECT_EQ(NodeAs<TypeNodeVariant>(behind).stepMark, 1);
  EXPECT_EQ(NodeAs<TypeNodeVariant>(ahead).stepMark, 0);
}

}  // namespace
