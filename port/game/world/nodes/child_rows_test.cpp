/*
 * Checks how a node set reads its rows of children, empties them, and tells the nodes on or near a
 * cell that something happened. Nodes get recording dispatch tables, so every virtual call lands
 * in the shared Calls log, and the tests compare that log, order included, with an expected list.
 * Some nodes detach another node while they are being told, which exercises the walks over a row
 * that shrinks under them. The test holds its own reference to the nodes it attaches, so they can
 * still be inspected after leaving the set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "port/game/core/classes/fatal_error.h"
#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

using node_test::Call;
using node_test::Calls;
using node_test::F;
using node_test::ImageBuilder;
using node_test::NodeTest;
using node_test::ScopedLogCapture;

// Nodes whose Retire takes another node out of its set.
std::map<u32, u32>& Victims() {
  // Maps the node that is told to the node it takes out. It is shared by all tests, so it is
  // cleared before each use.
  static std::map<u32, u32> victims;
  return victims;
}

void DetachingRetire(u32 node, u32 flag) {
  // Logged before the detach, so Retire stands ahead of the victim's OnDetached in the log.
  Calls().push_back({"Retire", node, flag});
  auto it = Victims().find(node);
  if (it != Victims().end()) {
    TypeNodeSet::DetachNode(NodeRoot(it->second).owner, it->second);
  }
}

class ChildRowsTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    Victims().clear();
    set_ = MakeSet(8, 6, RecordingSink());
  }
  // A node the set holds, as well as the test.
  u32 Attached(u32 node) {
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, node));
    return node;
  }
  u32 OnCell(u32 node, s32 cell) {
    NodeRoot(node).cellIndex = cell;
    return node;
  }
  // A node of `real_table`'s class with a recording table, given `kind`.
  u32 Recorded(u32 node, u32 real_table, u8 kind) {
    // The first word of a node is its dispatch table. Table and kind are both replaced before the
    // node is attached, because the kind decides which row it goes into.
    Store<u32>(node, RecordingTableLike(real_table));
    NodeRoot(node).kind = kind;
    return node;
  }
  // Keeps just the two calls a cell event can make and drops the rest of the log.
  std::vector<Call> Notified() const {
    std::vector<Call> out;
    for (const Call& c : Calls()) {
      if (c.what == "Retire" || c.what == "OnAreaValue") {
        out.push_back(c);
      }
    }
    return out;
  }

  u32 set_ = 0;
};

TEST_F(ChildRowsTest, AChildIsReadFromItsRowAndAnythingElseAnswersNone) {
  const u32 a = Attached(PlacedNode(0, 0, 1));
  const u32 b = Attached(PlacedNode(0, 0, 1));
  EXPECT_EQ(TypeNodeSet::GetChild(set_, 2, 0), a);
  EXPECT_EQ(TypeNodeSet::GetChild(set_, 2, 1), b);
  {
    ScopedLogCapture capture;
    EXPECT_EQ(TypeNodeSet::GetChild(set_, 2, -1), 0u);
    // The negative index is answered before the kind is looked at, so even an impossible kind
    // stays silent.
    EXPECT_EQ(TypeNodeSet::GetChild(set_, 9, -1), 0u);
    EXPECT_TRUE(capture.Messages().empty()) << "a negative slot is an ordinary answer";
  }
  struct Row {
    u32 kind;
    s32 index;
  };
  // Index 2 is one past the two nodes attached, and row 3 is empty. For 0xFFFFFFFF the kind test
  // must come first, as the count is looked up by kind.
  for (const Row& row : {Row{2, 2}, Row{3, 0}, Row{8, 0}, Row{0xFFFFFFFF, 0}, Row{2, 0x7FFFFFFF}}) {
    ScopedLogCapture capture;
    EXPECT_EQ(TypeNodeSet::GetChild(set_, row.kind, row.index), 0u) << "kind " << row.kind << " slot " << row.index;
    EXPECT_TRUE(capture.Contains("there is no node")) << "kind " << row.kind << " slot " << row.index;
  }
}

// Held nodes go first, then each row from tag 0 on, from its highest slot
// down; afterwards nothing points at the set any more.
TEST_F(ChildRowsTest, ReleasingTheChildrenEmptiesTagZeroFirstAndEachRowFromTheTop) {
  const TypeNodeClassTables& t = TypeNodeClassTableWords();
  const u32 m0 = Attached(Recorded(SpawnMarker::Construct(NewNode(sizeof(SpawnMarker))), t.spawnMarker, 0));
  const u32 m1 = Attached(Recorded(SpawnMarker::Construct(NewNode(sizeof(SpawnMarker))), t.spawnMarker, 0));
  const u32 l0 =
      Attached(Recorded(MarkerLinkedNode::Construct(NewNode(sizeof(MarkerLinkedNode)), 1), t.markerLinkedNode, 1));
  const u32 p0 = Attached(PlacedNode(0, 0, 1));
  const u32 p1 = Attached(PlacedNode(0, 0, 1));
  const u32 p2 = Attached(PlacedNode(0, 0, 1));
  const u32 r0 = Attached(RoamingNode(0, 0, 1));
  const u32 r1 = Attached(RoamingNode(0, 0, 1));
  // A held node that only its handle keeps.
  const u32 held = PlacedNode(0, 0, 1);
  // Lays out a counted array by hand: the count 1 in the first word and a single handle in the
  // second. heldNodes points at the handle, not at the count.
  const u32 block = AllocateMemory(8);
  Store<u32>(block, 1);
  RefPtr::InitNull(block + 4);
  RefPtr::Reset(block + 4, held);
  // Reset took a reference of its own, so giving up the one from construction leaves the handle as
  // the sole keeper. Releasing it must destroy the node.
  RefCountedObject::Release(held);
  NodeSet(set_).heldNodes = block + 4;
  NodeSet(set_).heldCount = 1;
  Calls().clear();

  TypeNodeSet::ReleaseChildren(set_);
  // The held node is destroyed and leaves two entries, while the attached nodes are merely
  // detached because the test still refers to them.
  std::vector<Call> expected = {{"ReleaseResources", held, 0}, {"DeletingDestructor", held, 1}};
  // Kind 0 goes first with m1 before m0, then kinds 1, 2 and 3, each from its highest slot down.
  for (u32 node : {m1, m0, l0, p2, p1, p0, r1, r0}) {
    expected.push_back({"OnDetached", node, 0});
  }
  EXPECT_EQ(Calls(), expected);
  for (u32 node : {m0, m1, l0, p0, p1, p2, r0, r1}) {
    EXPECT_EQ(NodeRoot(node).owner, 0u);
    EXPECT_EQ(NodeRoot(node).ownerIndex, -1);
    EXPECT_EQ(NodeRoot(node).refCount, 1) << "only the test's own reference is left";
  }
  const TypeNodeSet& s = NodeSet(set_);
  for (u32 kind = 0; kind < kNodeKindCount; ++kind) {
    EXPECT_EQ(s.kindNodes[kind], 0u) << "kind " << kind;
    EXPECT_EQ(s.kindCount[kind], 0) << "kind " << kind;
    // The capacity must drop to 0 along with the pointer and count, so that nothing suggests the
    // old array is still there.
    EXPECT_EQ(s.kindCapacity[kind], 0) << "kind " << kind;
  }
  EXPECT_EQ(s.heldNodes, 0u);
  EXPECT_EQ(s.heldCount, 0);
  EXPECT_EQ(s.nodeTotal, 0);
}

// All nodes share the position (0, 0), so cellIndex alone decides who is told. The node at index
// -1 stands on no cell and is never matched.
TEST_F(ChildRowsTest, TheNodesOnACellHearOfItAgentsOnlyWhenAsked) {
  const s32 cell = 9;
  const u32 p0 = Attached(OnCell(PlacedNode(0, 0, 1), cell));
  Attached(OnCell(PlacedNode(0, 0, 1), cell + 1));
  const u32 p2 = Attached(OnCell(PlacedNode(0, 0, 1), cell));
  const u32 r0 = Attached(OnCell(RoamingNode(0, 0, 1), cell));
  Attached(OnCell(RoamingNode(0, 0, 1), -1));

  Calls().clear();
  TypeNodeSet::NotifyCellOccupants(set_, cell, 0);
  EXPECT_EQ(Notified(), (std::vector<Call>{{"Retire", p0, 0}, {"Retire", p2, 0}}));
  Calls().clear();
  TypeNodeSet::NotifyCellOccupants(set_, cell, 1);
  EXPECT_EQ(Notified(), (std::vector<Call>{{"Retire", p0, 0}, {"Retire", p2, 0}, {"Retire", r0, 0}}));
}

TEST_F(ChildRowsTest, TheNodesNearACellHearOfItOrTakeItsAreaValue) {
  const GridPoint centre = CellCentreOf(2, 1);
  const f32 query = 0.5f;
  // Circles of radius 1 around the query circle: exactly touching, and a
  // hair farther.
  const u32 touching = Attached(PlacedNode(centre.x, centre.y + 1.5f, 1.0f));
  Attached(PlacedNode(centre.x, std::nextafter(centre.y + 1.5f, 100.0f), 1.0f));
  const u32 roaming = Attached(RoamingNode(centre.x + 0.25f, centre.y, 0.25f));
  // Built without a record, so it can hear a plain cell event but has no scale for an area value.
  u32 plain = TypeNodeVariant::Construct(NewNode(sizeof(TypeNodeVariant)), 4, 0);
  Store<u32>(plain, RecordingTableLike(TypeNodeClassTableWords().variant));
  NodeRoot(plain).posX = centre.x;
  NodeRoot(plain).posY = centre.y;
  Attached(plain);
  // Area scales at byte 4 of each node's record part.
  Store<f32>(NodeAs<TypeNodeMid>(touching).record + 4, 3.0f);
  Store<f32>(NodeAs<TypeNodeMid>(roaming).record + 4, 5.0f);
  // The log stores arguments as u32, so the expected floats go through F to be comparable.
  const u32 touching_value = F(NodeDefaultRadius() * 3.0f);
  const u32 roaming_value = F(NodeDefaultRadius() * 5.0f);

  struct Row {
    const char* what;
    u8 include_leaves;
    u8 area_effect;
    std::vector<Call> expected;
  };
  // Leaves are the nodes of kind 2, and include_leaves drops their whole row. Area effect replaces
  // Retire with OnAreaValue; a node never gets both from one walk.
  const std::vector<Row> rows = {
      {"agents only", 0, 0, {{"Retire", roaming, 0}, {"Retire", plain, 0}}},
      {"leaves first, then agents", 1, 0, {{"Retire", touching, 0}, {"Retire", roaming, 0}, {"Retire", plain, 0}}},
      {"area values; a node without a record is skipped",
       1,
       1,
       {{"OnAreaValue", touching, touching_value}, {"OnAreaValue", roaming, roaming_value}}},
      {"area values of agents only", 0, 1, {{"OnAreaValue", roaming, roaming_value}}},
  };
  for (const Row& row : rows) {
    Calls().clear();
    TypeNodeSet::NotifyNodesNearCell(set_, 2, 1, query, row.include_leaves, row.area_effect);
    EXPECT_EQ(Notified(), row.expected) << row.what;
  }
}

// A node told of a cell may take another node of the same row out: the
// walk goes on over the row as it now is and never reaches the node that
// left it.
TEST_F(ChildRowsTest, ANodeThatTakesAnotherOutOfTheRowWhileToldOfTheCell) {
  struct Row {
    const char* what;
    s32 victim;  // slot of the node the first one takes out
    bool near;   // told by nearness rather than by standing on the cell
  };
  for (const Row& row :
       {Row{"the last node, on the cell", 2, false}, Row{"the middle node, on the cell", 1, false},
        Row{"the last node, near the cell", 2, true}, Row{"the middle node, near the cell", 1, true}}) {
    SCOPED_TRACE(row.what);
    Victims().clear();
    const u32 set = MakeSet(8, 6, RecordingSink());
    const GridPoint centre = CellCentreOf(3, 2);
    std::vector<u32> nodes;
    for (int i = 0; i < 3; ++i) {
      // All three nodes share the cell and its centre, so both ways of telling would reach each of
      // them.
      u32 node = OnCell(PlacedNode(centre.x, centre.y, 0.25f), TypeNodeSet::CellIndex(set, 3, 2));
      std::vector<u32> slots(node_slot::kCount);
      const u32 recording = Load<u32>(node);
      for (u32 s = 0; s < node_slot::kCount; ++s) {
        // The recording table is copied slot by slot and only Retire is exchanged, so that
        // OnDetached of the victim is still logged.
        slots[s] = Load<u32>(recording + node_slot::Offset(s));
      }
      slots[node_slot::kRetire] = ImageBuilder::Bind(::GuestEntry<&DetachingRetire>, "Detaching::Retire");
      Store<u32>(node, image_.DispatchTable(slots));
      EXPECT_TRUE(TypeNodeSet::AttachNode(set, node));
      nodes.push_back(node);
    }
    const u32 first = nodes[0];
    const u32 victim = nodes[static_cast<size_t>(row.victim)];
    // The node that is neither first nor victim. It must be told exactly once, wherever the
    // removal leaves it.
    const u32 other = nodes[row.victim == 2 ? 1 : 2];
    Victims()[first] = victim;
    Calls().clear();
    if (row.near) {
      TypeNodeSet::NotifyNodesNearCell(set, 3, 2, 0.5f, 1, 0);
    } else {
      TypeNodeSet::NotifyCellOccupants(set, TypeNodeSet::CellIndex(set, 3, 2), 1);
    }
    // With the middle node taken out, the row becomes first, other, and step 1 finds other. With
    // the last taken out, other is already at slot 1 and the walk ends at the new count of 2. A
    // count read once at the start would lead on to slot 2, where no node is left.
    EXPECT_EQ(Calls(), (std::vector<Call>{{"Retire", first, 0}, {"OnDetached", victim, 0}, {"Retire", other, 0}}));
    EXPECT_EQ(NodeSet(set).kindCount[2], 2);
  }
}

}  // namespace
