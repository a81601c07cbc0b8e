/*
 * Drives a TypeNodeSet through construction, teardown, membership, neighbour queries and marker
 * picking, checking guest memory, reference counts, allocator use and the calls its nodes record.
 * Most cases build a set with MakeSet, hand it nodes through Owned so that the set holds the last
 * reference, and then compare state or the recorded calls. That call list is shared, so a case
 * clears it just before the step it judges. For queries, OneAtATime serves as a plain model whose
 * hits and acceptance calls the real query has to match in content and order.
 */
#include "port/game/world/nodes/type_node_set.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "kit/core/guest_thread.h"
#include "platform/crt/crt_random.h"
#include "port/game/core/classes/fatal_error.h"
#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/node_memory.h"
#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/type_node_classes.h"

namespace {

using node_test::AllocatorUse;
using node_test::Call;
using node_test::Calls;
using node_test::ExpectFields;
using node_test::F;
using node_test::Fields;
using node_test::ImageBuilder;
using node_test::kTrapText;
using node_test::kUntouched;
using node_test::NodeTest;
using node_test::ScopedLogCapture;

class TypeNodeSetTest : public NodeTest {
 protected:
  // Only the two dimensions are written. The header lives in the image rather than in allocated
  // memory, so it is not something a set's teardown has to give back.
  u32 Header(s32 columns, s32 rows) {
    u32 header = image_.Reserve(sizeof(HexGridHeader), 4);
    Translate<HexGridHeader>(header)->columns = columns;
    Translate<HexGridHeader>(header)->rows = rows;
    return header;
  }
  s32 Count(u32 set, u32 kind) { return NodeSet(set).kindCount[kind]; }
  u32 At(u32 set, u32 kind, s32 index) { return Load<u32>(NodeSet(set).kindNodes[kind] + index * 4); }
  s32 Refs(u32 node) { return NodeRoot(node).refCount; }

  struct Query {
    s32 count;
    u32 entries;
  };
  // The out word starts as 0xDEADBEEF, so a query that returns without storing its buffer pointer
  // shows up as that value and not as a plausible zero. The excluded node defaults to 0, which
  // matches no candidate.
  Query Ask(u32 set, u32 seeker, f32 reach, u32 mask, u32 excluded = 0) {
    u32 out = image_.Words({0xDEADBEEF});
    s32 count = TypeNodeSet::QueryNeighbours(set, seeker, reach, excluded, out, mask);
    return {count, Load<u32>(out)};
  }
  // Walks the entries in the 12-byte stride the set stores them in. The entries belong to the
  // set's own buffer, which the next query writes again, so the nodes are copied out here.
  std::vector<u32> Found(const Query& q) {
    std::vector<u32> nodes;
    for (s32 i = 0; i < q.count; ++i) {
      nodes.push_back(Translate<NeighbourEntry>(q.entries + i * 12)->node);
    }
    return nodes;
  }
  // A node the set alone holds.
  u32 Owned(u32 set, u32 node) {
    // Attaching adds the set's reference to the creator's, giving 2, and the release brings it
    // back to 1. From then on taking the node out of the set destroys it, which the allocator
    // balance checks rely on.
    EXPECT_TRUE(TypeNodeSet::AttachNode(set, node));
    RefCountedObject::Release(node);
    return node;
  }
};

// --- Construction and teardown

TEST_F(TypeNodeSetTest, ConstructionGivesEveryFieldItsValue) {
  u32 header = Header(4, 3);
  u32 reference = image_.Reserve(sizeof(HexGrid), 16);
  tol::memory::Fill(reference, kUntouched, sizeof(HexGrid));  // its padding stays as the set's does
  // The grid part at the start of the set is compared with a HexGrid built alone from the same
  // header over the same fill. Padding bytes therefore agree too, and no grid offsets need to be
  // spelled out here.
  HexGrid::Construct(reference, header);
  u32 set = image_.Reserve(sizeof(TypeNodeSet), 16);
  tol::memory::Fill(set, kUntouched, sizeof(TypeNodeSet));
  u32 sink = RecordingSink();
  EXPECT_EQ(TypeNodeSet::Construct(set, header, sink, 7), set);

  Fields fields;
  for (u32 offset = 0; offset < sizeof(HexGrid); offset += 4) {
    fields.push_back({"grid", offset, 4, Load<u32>(reference + offset)});
  }
  // Adds a run of zero words to the expected fields. The count is in words, so 6 words from offset
  // 200 cover bytes 200 to 223.
  auto zero_words = [&](const char* name, u32 from, u32 count) {
    for (u32 i = 0; i < count; ++i) {
      fields.push_back({name, from + i * 4, 4, 0});
    }
  };
  zero_words("routeField", 200, 6);
  fields.push_back({"routeSearch queue", 236, 4, 0});
  zero_words("workField", 268, 6);
  fields.push_back({"elapsed", 292, 4, F(0)});
  fields.push_back({"eventSink", 296, 4, sink});
  zero_words("cellFlags, runState, route lists", 300, 6);
  fields.push_back({"meter", 324, 4, F(0)});
  const char* bytes[] = {"timeUpSuppressed", "flipFacing", "loadFlag", "hasGauge", "finished",
                         "meterTouched",     "spare",      "spare",    "spare"};
  // Nine single bytes from offset 328. Only the third, at 330, is not zero: it takes the last
  // constructor argument, here 7, a value that cannot be mistaken for a plain true.
  for (u32 i = 0; i < 9; ++i) {
    fields.push_back({bytes[i], 328 + i, 1, i == 2 ? 7u : 0u});
  }
  fields.push_back({"retiredSum", 340, 4, F(0)});
  // 25 words are three tables of eight kinds (array addresses, counts, capacities) and the total:
  // 3 * 8 + 1. They run from 344 to 443, so the removal timer follows at 444.
  zero_words("kind arrays, counts, capacities, nodeTotal", 344, 25);
  fields.push_back({"removalTimer", 444, 4, F(-1)});
  fields.push_back({"finishClock", 448, 4, F(0)});
  zero_words("query buffer", 452, 2);
  for (u32 i = 0; i < 5; ++i) {
    fields.push_back({"route bytes", 460 + i, 1, 0});
  }
  fields.push_back({"altRouteCell", 468, 4, ~0u});
  zero_words("altRouteField", 472, 6);
  zero_words("held nodes", 496, 2);
  zero_words("layer lists", 504, 12);
  ExpectFields(set, sizeof(TypeNodeSet), fields, "set");
}

TEST_F(TypeNodeSetTest, CellsAreSizedFromTheCellCount) {
  u32 set = MakeSet(4, 3, 0);
  const TypeNodeSet& s = NodeSet(set);
  // A header of 4 columns and 3 rows yields 10 cells, not 12, and all three route fields have to
  // be sized by that same number.
  EXPECT_EQ(s.routeField.cellCount, 10);
  EXPECT_EQ(s.routeField.owner, set);
  EXPECT_EQ(s.workField.cellCount, 10);
  EXPECT_EQ(s.altRouteField.cellCount, 10);
  EXPECT_NE(s.routeSearch.queue, 0u);
  EXPECT_NE(s.cellFlags, 0u);
  // The second layer's cells follow the first's directly: 10 cells of 4 bytes put them 40 bytes
  // further on.
  EXPECT_EQ(s.gridCells[1], s.gridCells[0] + 40);
}

// Each request of the set-up refused in turn: the steps after it do not
// run, and teardown gives back exactly what the steps before took.
TEST_F(TypeNodeSetTest, AFailedCellAllocationLeavesWhatWasTakenForTeardown) {
  // The requests of each step: three arrays of each route field, the queue,
  // the two layer blocks, the cell flags.
  const u32 step_end[] = {3, 4, 7, 10, 12, 13};
  for (u32 refused = 1; refused <= 13; ++refused) {
    u32 step = 0;
    // Finds the step, counted from 0, that holds the refused request. For request 5 the totals 3
    // and 4 are passed and 7 is not, so step is 2, the second route field.
    while (step_end[step] < refused) {
      ++step;
    }
    SCOPED_TRACE(testing::Message() << "request " << refused << " refused, step " << step + 1);
    u32 set = AllocateMemory(sizeof(TypeNodeSet));
    TypeNodeSet::Construct(set, Header(4, 3), 0, 1);
    // Taken after the set block is allocated and constructed, so the comparison after Destruct
    // covers just what AllocateCells took. The set block itself is freed separately afterwards.
    const auto before = AllocatorUse();
    const u32 start = node_memory_testing::RequestCount();
    node_memory_testing::RefuseRequest(refused);
    EXPECT_FALSE(TypeNodeSet::AllocateCells(set));
    // A step makes all its requests even when one of them is refused; only the following steps are
    // skipped. With request 5 refused, 6 and 7 are still made and the count is 7.
    EXPECT_EQ(node_memory_testing::RequestCount() - start, step_end[step]) << "no step ran after the failing one";
    const TypeNodeSet& s = NodeSet(set);
    EXPECT_EQ(s.routeSearch.queue != 0, step > 1);
    // The distance array is the first request of its field, number 5 here and number 8 for the
    // alternative route field. Refusing the second or third request of a field leaves distance
    // allocated, and teardown has to free such a half-built field.
    EXPECT_EQ(s.workField.distance != 0, step > 2 || (step == 2 && refused != 5));
    EXPECT_EQ(s.altRouteField.distance != 0, step > 3 || (step == 3 && refused != 8));
    // Both layer blocks belong to step 4, and refusing either one leaves the first layer pointer
    // at zero. Nothing may hint at usable cells when only one block was obtained.
    EXPECT_EQ(s.gridCells[0] != 0, step > 4);
    // The flags are the very last request, so they are missing in all thirteen cases.
    EXPECT_EQ(s.cellFlags, 0u);
    TypeNodeSet::Destruct(set);
    EXPECT_EQ(AllocatorUse(), before);
    FreeMemory(set);
  }
}

TEST_F(TypeNodeSetTest, TheDeletingDestructorFreesTheSetOnBitZero) {
  const auto before = AllocatorUse();
  u32 set = AllocateMemory(sizeof(TypeNodeSet));
  const auto bare = AllocatorUse();
  // Flags 0 has to come first: it tears the set down but keeps its block, which the second pass
  // constructs in again. Flags 1 then frees that block, so use drops from the level with the bare
  // block to the level before it.
  for (u32 flags : {0u, 1u}) {
    TypeNodeSet::Construct(set, Header(6, 4), 0, 1);
    ASSERT_TRUE(TypeNodeSet::AllocateCells(set));
    Owned(set, PlacedNode(1, 1, 1));
    EXPECT_EQ(TypeNodeSet::DeletingDestructor(set, flags), set);
    EXPECT_EQ(AllocatorUse(), flags == 0 ? bare : before) << "flags " << flags;
  }
}

TEST_F(TypeNodeSetTest, TeardownDetachesReleasesAndDestroysEveryNodeInOrder) {
  const auto before = AllocatorUse();
  u32 set = MakeSet(6, 4, RecordingSink());
  const u32 placed[] = {Owned(set, PlacedNode(1, 1, 1)), Owned(set, PlacedNode(2, 2, 1)),
                        Owned(set, PlacedNode(3, 3, 1))};
  const u32 roaming[] = {Owned(set, RoamingNode(1, 2, 1)), Owned(set, RoamingNode(2, 1, 1))};
  // A held node: the set's handle array keeps one more reference on it.
  u32 held = AllocateMemory(8);
  Store<u32>(held, 1);
  Store<u32>(held + 4, 0);
  NodeSet(set).heldNodes = held + 4;
  NodeSet(set).heldCount = 1;
  RefPtr::Reset(held + 4, placed[0]);
  // The query buffer is the set's too.
  Ask(set, roaming[0], 5, 12);
  Calls().clear();

  TypeNodeSet::Destruct(set);
  std::vector<Call> expected;
  // Kind 2 goes before kind 3, and within a kind the last node goes first. The first placed node
  // is destroyed in its normal turn, which can only happen if the held handle has given up its
  // reference before that point.
  for (u32 node : {placed[2], placed[1], placed[0], roaming[1], roaming[0]}) {
    expected.push_back({"OnDetached", node, 0});
    expected.push_back({"ReleaseResources", node, 0});
    expected.push_back({"DeletingDestructor", node, 1});
  }
  EXPECT_EQ(Calls(), expected);
  FreeMemory(set);
  EXPECT_EQ(AllocatorUse(), before) << "nodes, arrays, buffers and cells all went back";
}

TEST_F(TypeNodeSetTest, ASetWithoutASinkLivesAndDiesQuietly) {
  const auto before = AllocatorUse();
  u32 set = MakeSet(4, 3, 0);
  EXPECT_EQ(NodeSet(set).eventSink, 0u);
  u32 node = Owned(set, PlacedNode(1, 1, 1));
  NodeEventSink::Notify(NodeSet(set).eventSink, 8, node);  // nobody to hear it
  TypeNode::PlaceOnCell(node, 1, 1, 3);
  // The set holds the only reference, so this both detaches and destroys the node, and Destruct
  // then meets an empty array. Each of these steps runs with a sink of 0.
  TypeNodeSet::DetachNode(set, node);
  TypeNodeSet::Destruct(set);
  FreeMemory(set);
  EXPECT_EQ(AllocatorUse(), before);
}

// --- Membership

TEST_F(TypeNodeSetTest, TheSeventeenthNodeGrowsItsArrayAndEveryIndexStays) {
  u32 set = MakeSet(4, 3, 0);
  std::vector<u32> nodes;
  for (int i = 0; i < 17; ++i) {
    nodes.push_back(PlacedNode(0, 0, 1));
    ASSERT_TRUE(TypeNodeSet::AttachNode(set, nodes.back()));
    // The first attach allocates room for 16 and the array stays that size until it is full. Only
    // the seventeenth node doubles it to 32, and the loop below checks that the move to the larger
    // array kept each index.
    EXPECT_EQ(NodeSet(set).kindCapacity[2], i < 16 ? 16 : 32) << "after node " << i + 1;
  }
  for (s32 i = 0; i < 17; ++i) {
    EXPECT_EQ(At(set, 2, i), nodes[i]) << "index " << i;
    EXPECT_EQ(NodeRoot(nodes[i]).ownerIndex, i);
    EXPECT_EQ(NodeRoot(nodes[i]).owner, set);
    EXPECT_EQ(Refs(nodes[i]), 2) << "the creator's and the set's";
    EXPECT_EQ(TypeNodeSet::IndexOfNode(set, nodes[i]), i);
  }
  EXPECT_EQ(NodeSet(set).nodeTotal, 17);
  EXPECT_EQ(TypeNodeSet::GetKindCount(set, 2), 17);
}

TEST_F(TypeNodeSetTest, AttachingTwiceChangesNothingAndASecondSetTakesTheNodeOver) {
  u32 first = MakeSet(4, 3, 0);
  u32 second = MakeSet(4, 3, 0);
  u32 other = PlacedNode(0, 0, 1);
  u32 node = PlacedNode(0, 0, 1);
  // Attached first so that the node under observation gets index 1. Its index of 0 in the second
  // set below then shows that the index was written anew and not carried over.
  ASSERT_TRUE(TypeNodeSet::AttachNode(first, other));
  ASSERT_TRUE(TypeNodeSet::AttachNode(first, node));
  EXPECT_TRUE(TypeNodeSet::AttachNode(first, node));
  EXPECT_EQ(Count(first, 2), 2);
  EXPECT_EQ(NodeSet(first).nodeTotal, 2);
  EXPECT_EQ(Refs(node), 2);

  // A node of another set is neither found nor taken out by this one.
  EXPECT_EQ(TypeNodeSet::IndexOfNode(second, node), -1);
  EXPECT_EQ(TypeNodeSet::IndexOfNode(second, 0), -1);
  Calls().clear();
  TypeNodeSet::DetachNode(second, node);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(NodeRoot(node).owner, first);

  // Attaching to a second set takes the node out of the first one before it joins. OnDetached is
  // recorded once and the count stays 2, because the second set's reference takes the place of the
  // first's.
  ASSERT_TRUE(TypeNodeSet::AttachNode(second, node));
  EXPECT_EQ(NodeRoot(node).owner, second);
  EXPECT_EQ(NodeRoot(node).ownerIndex, 0);
  EXPECT_EQ(Count(first, 2), 1);
  EXPECT_EQ(NodeSet(first).nodeTotal, 1);
  EXPECT_EQ(Count(second, 2), 1);
  EXPECT_EQ(Refs(node), 2) << "the first set's reference went with it";
  EXPECT_EQ(Calls(), (std::vector<Call>{{"OnDetached", node, 0}}));
}

TEST_F(TypeNodeSetTest, ANodeWithoutAKindOfTheArraysIsRefused) {
  u32 set = MakeSet(4, 3, 0);
  // Kinds 0 to 7 have arrays, so 8 is the first value past them and 0xFF the largest a byte holds.
  // Used as an index unchecked, any of these would reach into the fields behind the tables.
  for (u8 kind : {8, 9, 0xFF}) {
    u32 node = MarkerLinkedNode::Construct(NewNode(sizeof(MarkerLinkedNode)), 0);
    NodeRoot(node).kind = kind;
    ScopedLogCapture capture;
    EXPECT_FALSE(TypeNodeSet::AttachNode(set, node)) << "kind " << int{kind};
    EXPECT_EQ(NodeRoot(node).owner, 0u);
    EXPECT_EQ(Refs(node), 1);
    EXPECT_FALSE(TypeNodeSet::GrowKind(set, kind, 4));
  }
  EXPECT_EQ(NodeSet(set).nodeTotal, 0);
}

TEST_F(TypeNodeSetTest, AnArrayThatCannotGrowRefusesTheNodeAndKeepsWhatItHeld) {
  u32 set = MakeSet(4, 3, 0);
  std::vector<u32> nodes;
  for (int i = 0; i < 16; ++i) {
    nodes.push_back(PlacedNode(0, 0, 1));
    TypeNodeSet::AttachNode(set, nodes.back());
  }
  u32 array = NodeSet(set).kindNodes[2];
  u32 extra = PlacedNode(0, 0, 1);
  // Sixteen nodes fill the array, so the next attach has to allocate, and that request is the one
  // refused. The node must come out untouched: no owner, index -1 and no added reference. The set
  // keeps its old array and count.
  node_memory_testing::RefuseRequest(1);
  EXPECT_FALSE(TypeNodeSet::AttachNode(set, extra));
  EXPECT_EQ(NodeRoot(extra).owner, 0u);
  EXPECT_EQ(NodeRoot(extra).ownerIndex, -1);
  EXPECT_EQ(Refs(extra), 1);
  EXPECT_EQ(NodeSet(set).kindNodes[2], array);
  EXPECT_EQ(NodeSet(set).kindCapacity[2], 16);
  EXPECT_EQ(Count(set, 2), 16);
  // 2^30 references do not fit in 32 bits of bytes.
  EXPECT_FALSE(TypeNodeSet::GrowKind(set, 3, 0x40000000));
  EXPECT_EQ(NodeSet(set).kindCapacity[3], 0);
  EXPECT_TRUE(TypeNodeSet::GrowKind(set, 2, 16)) << "already large enough";
}

TEST_F(TypeNodeSetTest, TakingANodeOutMovesTheLastIntoItsPlace) {
  u32 set = MakeSet(4, 3, 0);
  const u32 a = PlacedNode(0, 0, 1);
  const u32 b = PlacedNode(0, 0, 1);
  const u32 c = PlacedNode(0, 0, 1);
  for (u32 n : {a, b, c}) {
    TypeNodeSet::AttachNode(set, n);
  }
  Calls().clear();
  // Removing index 0 of a, b, c leaves c, b: the last node fills the gap and its ownerIndex is
  // rewritten to 0. The order within a kind therefore does not survive a removal, and an index
  // read earlier may name another node afterwards.
  TypeNodeSet::DetachChild(set, 2, 0);
  EXPECT_EQ(Count(set, 2), 2);
  EXPECT_EQ(At(set, 2, 0), c);
  EXPECT_EQ(At(set, 2, 1), b);
  EXPECT_EQ(NodeRoot(c).ownerIndex, 0);
  EXPECT_EQ(NodeRoot(a).ownerIndex, -1);
  EXPECT_EQ(NodeRoot(a).owner, 0u);
  EXPECT_EQ(Refs(a), 1);
  EXPECT_EQ(NodeSet(set).nodeTotal, 2);
  EXPECT_EQ(Calls(), (std::vector<Call>{{"OnDetached", a, 0}}));

  // Here the removed node is itself the last, so nothing has to move. Its index still has to
  // become -1, and c must keep index 0.
  TypeNodeSet::DetachChild(set, 2, 1);  // the last one
  EXPECT_EQ(Count(set, 2), 1);
  EXPECT_EQ(At(set, 2, 0), c);
  EXPECT_EQ(NodeRoot(b).ownerIndex, -1);
}

TEST_F(TypeNodeSetTest, TakingOutANodeThatIsNotThereIsLoggedAndIgnored) {
  u32 set = MakeSet(4, 3, 0);
  u32 node = PlacedNode(0, 0, 1);
  TypeNodeSet::AttachNode(set, node);
  struct Row {
    u32 kind;
    s32 index;
  };
  // The rows are an index equal to the count, a negative index, an empty kind, the first kind
  // without an array, and the largest unsigned kind, which would pass as -1 in a signed
  // comparison.
  for (const Row& row : {Row{2, 1}, Row{2, -1}, Row{3, 0}, Row{8, 0}, Row{0xFFFFFFFF, 0}}) {
    ScopedLogCapture capture;
    Calls().clear();
    TypeNodeSet::DetachChild(set, row.kind, row.index);
    EXPECT_TRUE(capture.Contains("to take out")) << "kind " << row.kind << " index " << row.index;
    EXPECT_TRUE(Calls().empty());
  }
  EXPECT_EQ(Count(set, 2), 1);
  EXPECT_EQ(NodeRoot(node).owner, set);
}

// --- Query

TEST_F(TypeNodeSetTest, TheQueryBufferGrowsToTheNodeCountThenBySixteen) {
  u32 set = MakeSet(4, 3, 0);
  std::vector<u32> expected;
  for (int i = 0; i < 5; ++i) {
    expected.push_back(Owned(set, PlacedNode(1.0f + 0.1f * i, 1, 0.5f)));
  }
  for (int i = 0; i < 3; ++i) {
    expected.push_back(Owned(set, RoamingNode(1, 1.0f + 0.1f * i, 0.5f)));
  }
  u32 seeker = PlacedNode(1, 1, 0.5f);
  // The seeker is not a member, so the eight hits are the set's whole population and the first
  // allocation is for exactly 8 entries.
  Query q = Ask(set, seeker, 2, 12);
  EXPECT_EQ(q.count, 8);
  EXPECT_EQ(NodeSet(set).queryCapacity, 8u);
  EXPECT_EQ(q.entries, NodeSet(set).queryResults);
  EXPECT_EQ(Found(q), expected);
  for (s32 i = 0; i < 8; ++i) {
    // The query fills in the node and the squared distance but leaves the score alone. Marking the
    // scores here shows later whether growth copied whole entries.
    Translate<NeighbourEntry>(q.entries + i * 12)->score = 100 + i;
  }

  u32 fourth = PlacedNode(1, 1, 0.5f);
  // The kind is changed before attaching, because it selects the array the node goes into. Mask 28
  // below adds bit 4 to bits 2 and 3.
  NodeRoot(fourth).kind = 4;
  Owned(set, fourth);
  q = Ask(set, seeker, 2, 28);
  EXPECT_EQ(q.count, 9);
  // The ninth hit finds the buffer full and 8 + 16 gives 24. A buffer sized to all nine nodes
  // would have 9, so the kind 4 node does not enter the count that sizes it; that count is still
  // 8.
  EXPECT_EQ(NodeSet(set).queryCapacity, 24u);
  expected.push_back(fourth);
  EXPECT_EQ(Found(q), expected);
  for (s32 i = 0; i < 8; ++i) {
    const NeighbourEntry& e = *Translate<NeighbourEntry>(q.entries + i * 12);
    EXPECT_EQ(e.score, 100 + i) << "entry " << i << " was carried over whole";
    const TypeNodeRoot& n = NodeRoot(e.node);
    f32 dx = n.posX - 1.0f;
    f32 dy = n.posY - 1.0f;
    EXPECT_EQ(f32{e.d2}, dx * dx + dy * dy) << "entry " << i;
  }
}

TEST_F(TypeNodeSetTest, TouchingCirclesAreFoundAndTheSeekerAndExcludedNodeNever) {
  u32 set = MakeSet(4, 3, 0);
  u32 seeker = Owned(set, PlacedNode(0, 0, 0.5f));
  // The reach passed to the query is 1, and it is this value that counts, not the seeker's radius
  // of 0.5. The squared distance 9 equals (1 + 2) squared, and equality counts as a hit.
  u32 touching = Owned(set, PlacedNode(3, 0, 2));  // 3 = 1 + 2 exactly
  // On the diagonal the boxes overlap while the circles miss by a hair.
  u32 beyond = Owned(set, PlacedNode(2.1214f, 2.1214f, 2));
  // Guards the chosen constants: after rounding to f32 the sum must still exceed 9, about 9.0007,
  // or the node would count as touching.
  ASSERT_GT(2.1214f * 2.1214f + 2.1214f * 2.1214f, 9.0f);
  u32 excluded = Owned(set, PlacedNode(0.5f, 0.5f, 1));
  u32 refusing = Owned(set, RoamingNode(-0.5f, 0, 1));
  u32 accepting = Owned(set, RoamingNode(0, -0.5f, 1));
  node_test::RefusingNodes().push_back(refusing);
  Calls().clear();
  Query q = Ask(set, seeker, 1, 12, excluded);
  EXPECT_EQ(Found(q), (std::vector<u32>{touching, accepting}));
  EXPECT_EQ(Translate<NeighbourEntry>(q.entries)->d2, 9.0f);
  // Only candidates inside the box, not the seeker or the excluded node,
  // are asked whether they accept the seeker.
  EXPECT_EQ(CallsOf("AcceptsSeeker"), (std::vector<Call>{{"AcceptsSeeker", touching, seeker},
                                                         {"AcceptsSeeker", beyond, seeker},
                                                         {"AcceptsSeeker", refusing, seeker},
                                                         {"AcceptsSeeker", accepting, seeker}}));
}

TEST_F(TypeNodeSetTest, MasksWithoutKindsTwoToFourFindNothing) {
  u32 set = MakeSet(4, 3, 0);
  u32 seeker = PlacedNode(1, 1, 1);
  Owned(set, PlacedNode(1, 1, 1));
  // 0xFFFFFFE3 has every bit set except 2, 3 and 4, so it shows that bits outside those three
  // kinds are ignored and do not select some other array.
  for (u32 mask : {0u, 1u, 2u, 32u, 0xFFFFFFE3u}) {
    Query q = Ask(set, seeker, 5, mask);
    EXPECT_EQ(q.count, 0) << "mask " << mask;
    EXPECT_EQ(q.entries, 0u) << "mask " << mask << ": the buffer pointer, none yet";
  }
  // This query makes the set allocate its buffer. The next one finds nothing, yet it still stores
  // the buffer's address, so a caller has to go by the count and not by the pointer.
  Ask(set, seeker, 5, 4);
  Query q = Ask(set, seeker, 5, 32);
  EXPECT_EQ(q.count, 0);
  EXPECT_EQ(q.entries, NodeSet(set).queryResults) << "the current buffer";
}

TEST_F(TypeNodeSetTest, KindTwoIsReportedBeforeKindThree) {
  u32 set = MakeSet(4, 3, 0);
  // Attached before the placed node on purpose: results follow the order of kinds, not the order
  // of attachment.
  u32 roaming = Owned(set, RoamingNode(1, 1, 1));
  u32 placed = Owned(set, PlacedNode(1, 1, 1));
  Query q = Ask(set, PlacedNode(1, 1, 1), 1, 12);
  EXPECT_EQ(Found(q), (std::vector<u32>{placed, roaming}));
  EXPECT_EQ(Found(Ask(set, PlacedNode(1, 1, 1), 1, 8)), (std::vector<u32>{roaming}));
}

TEST_F(TypeNodeSetTest, ARefusedGrowthDropsOnlyThatCandidate) {
  u32 set = MakeSet(4, 3, 0);
  u32 first = Owned(set, PlacedNode(1, 1, 1));
  u32 second = Owned(set, PlacedNode(1, 1, 1));
  u32 third = Owned(set, PlacedNode(1, 1, 1));
  // Three candidates fit. The first asks for a buffer, is refused and is lost, then the second
  // asks again and gets room for 3. A refusal does not end the query, so the result can be short
  // without any sign of it in the count.
  node_memory_testing::RefuseRequest(1);
  Query q = Ask(set, PlacedNode(1, 1, 1), 1, 4);
  EXPECT_EQ(Found(q), (std::vector<u32>{second, third})) << "the next candidate grew the buffer";
  EXPECT_EQ(NodeSet(set).queryCapacity, 3u);

  // Growing again later, with entries held: they are carried over, and only
  // the candidate whose growth was refused is missing.
  u32 dropped = Owned(set, RoamingNode(1, 1, 1));
  u32 found = Owned(set, RoamingNode(1, 1, 1));
  node_memory_testing::RefuseRequest(1);
  q = Ask(set, PlacedNode(1, 1, 1), 1, 12);
  EXPECT_EQ(Found(q), (std::vector<u32>{first, second, third, found}));
  // The three old entries fill the buffer, the fourth candidate's growth is refused and the
  // fifth's succeeds. The size is 5, three placed and two roaming nodes, since that count exceeds
  // the old capacity and the step of 16 is not needed.
  EXPECT_EQ(NodeSet(set).queryCapacity, 5u);
  (void)dropped;
}

// The query one candidate at a time: the box, the seeker and the excluded
// node, the acceptance call, the circle; each read when its turn comes.
struct Hit {
  u32 node;
  u32 d2_bits;
  bool operator==(const Hit&) const = default;
};
std::vector<Hit> OneAtATime(u32 set, u32 seeker, f32 reach, u32 excluded, u32 mask) {
  const TypeNodeSet& s = NodeSet(set);
  const f32 sx = NodeRoot(seeker).posX;
  const f32 sy = NodeRoot(seeker).posY;
  std::vector<Hit> hits;
  for (u32 kind = 2; kind <= 4; ++kind) {
    if ((mask & (1u << kind)) == 0) {
      continue;
    }
    // The count is read once per kind, while each node's position and radius are read only when
    // its turn comes, after the acceptance calls of the candidates before it.
    const s32 n = s.kindCount[kind];
    for (s32 j = 0; j < n; ++j) {
      const u32 candidate = Load<u32>(s.kindNodes[kind] + static_cast<u32>(j) * 4);
      const TypeNodeRoot& c = NodeRoot(candidate);
      const f32 cx = c.posX, cy = c.posY, cr = c.radius;
      // Written as four reasons to reject, so a NaN side rejects nothing and the node goes on to
      // the next step. Turning this into a test for overlap would drop NaN nodes and no longer
      // match the query. Equal sides pass as well.
      if (sx + reach < cx - cr || sx - reach > cx + cr || sy + reach < cy - cr || sy - reach > cy + cr) {
        continue;
      }
      if (candidate == excluded || candidate == seeker) {
        continue;
      }
      // Only the low byte of the guest result counts, so a return value of 0x100 is a refusal.
      if ((GuestVirtualCall<u32>(candidate, node_slot::Offset(node_slot::kAcceptsSeeker), seeker) & 0xFF) == 0) {
        continue;
      }
      const f32 dx = cx - sx, dy = cy - sy;
      const f32 d2 = dx * dx + dy * dy;
      const f32 r = reach + cr;
      // A NaN distance is not greater than anything, so it is kept as a hit, and so is any node of
      // infinite radius at a finite distance.
      if (d2 > r * r) {
        continue;
      }
      hits.push_back({candidate, std::bit_cast<u32>(d2)});
    }
  }
  return hits;
}

std::vector<Hit> HitsOf(s32 count, u32 entries) {
  std::vector<Hit> hits;
  for (s32 i = 0; i < count; ++i) {
    const NeighbourEntry& e = *Translate<NeighbourEntry>(entries + static_cast<u32>(i) * 12);
    hits.push_back({e.node, std::bit_cast<u32>(f32{e.d2})});
  }
  return hits;
}

TEST_F(TypeNodeSetTest, SeededQueriesFindWhatTheOneAtATimeQueryFinds) {
  // Counts on both sides of the batch and lane boundaries; the roaming
  // nodes' own acceptance test, a recording one, or a mix of the two (the
  // recording one runs as guest code, after which the rest is tested again).
  enum Tables { kOwn, kRecording, kMixed };
  struct Row {
    u32 seed;
    s32 placed;
    s32 roaming;
    Tables tables;
    bool high;
  };
  const Row rows[] = {
      {1, 0, 0, kOwn, false},    {2, 1, 1, kOwn, false},     {3, 0, 3, kOwn, false},         {4, 4, 5, kOwn, true},
      {5, 3, 63, kOwn, false},   {6, 0, 64, kOwn, false},    {7, 5, 65, kOwn, true},         {8, 2, 130, kOwn, false},
      {9, 7, 67, kMixed, false}, {10, 0, 129, kMixed, true}, {11, 9, 70, kRecording, false}, {12, 0, 200, kMixed, true},
  };
  constexpr u32 kHighNodes = 0xE0100000;
  // Edge values: NaN sides never compare, infinite radii reach everything,
  // negative radii shrink the box, and exact edges touch.
  const f32 nan = std::nanf("");
  const f32 inf = INFINITY;
  s32 total_found = 0;
  s32 high_found = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seed);
    u32 set = MakeSet(4, 3, 0);
    u32 lcg = row.seed * 2654435761u;
    // A repeatable generator, so a failing row can be run again from its seed. The low 8 bits are
    // dropped because they repeat after short periods in a generator of this form, and the
    // remainders taken below depend on low bits.
    auto next = [&] {
      lcg = lcg * 1664525u + 1013904223u;
      return lcg >> 8;
    };
    auto coordinate = [&] { return static_cast<f32>(next() % 1600) / 100.0f; };
    auto place = [&](u32 node) {
      TypeNodeRoot& n = NodeRoot(node);
      n.posX = coordinate();
      n.posY = coordinate();
      n.radius = static_cast<f32>(next() % 150) / 100.0f;
      // The seeker's box is 6..10 both ways; cases 4 to 7 put one side of
      // the node's box exactly on one of its sides.
      switch (next() % 20) {
        case 0:
          n.posX = nan;
          break;
        case 1:
          n.radius = inf;
          break;
        case 2:
          n.radius = -n.radius;
          break;
        case 3:
          n.posY = -inf;
          break;
        case 4:
          n.posX = 10.5f, n.radius = 0.5f;
          break;
        case 5:
          n.posX = 5.75f, n.radius = 0.25f;
          break;
        case 6:
          n.posY = 10.5f, n.radius = 0.5f;
          break;
        case 7:
          n.posY = 5.25f, n.radius = 0.75f;
          break;
        default:
          break;
      }
      return node;
    };
    // The seekers are candidates as well, ahead of the others.
    u32 seekers[2];
    for (u32 team : {0u, 1u}) {
      seekers[team] = Owned(set, VariantObjectKind1::Construct(NewNode(sizeof(VariantObjectKind1)), 0, 0));
      Store<u8>(seekers[team] + TypeNode::kByteAOffset, static_cast<u8>(team));
    }
    std::vector<u32> all;
    for (s32 i = 0; i < row.placed; ++i) {
      all.push_back(Owned(set, place(PlacedNode(0, 0, 0))));
    }
    // Some rows put every seventh roaming node in the range above the
    // physical one, which the host keeps a little further up.
    u32 high = kHighNodes;
    for (s32 i = 0; i < row.roaming; ++i) {
      // A draw is taken only in mixed rows, where about two nodes in three get their own
      // acceptance test and the rest the recording one. Reordering the condition would shift every
      // later random value of the other rows.
      const bool own = row.tables == kOwn || (row.tables == kMixed && next() % 3 != 0);
      u32 node = 0;
      if (row.high && i % 7 == 3) {
        // Built directly at a fixed address and not through NewNode, 256 bytes apart. These nodes
        // use their own acceptance test whatever the row's table setting says.
        node = VariantObjectKind1::Construct(high, 0, 0);
        high += 256;
      } else {
        node = own ? VariantObjectKind1::Construct(NewNode(sizeof(VariantObjectKind1)), 0, 0) : RoamingNode(0, 0, 0);
      }
      // Some the own test refuses.
      if (next() % 8 == 0) {
        TypeNode::MarkRetired(node);
      }
      all.push_back(Owned(set, place(node)));
    }
    s32 found = 0;
    for (const u32 seeker : seekers) {
      for (s32 step = 0; step < 8; ++step) {
        // The first place meets the edge cases; the others are anywhere.
        NodeRoot(seeker).posX = step == 0 ? 8.0f : coordinate();
        NodeRoot(seeker).posY = step == 0 ? 8.0f : coordinate();
        const f32 reach = step == 0 ? 2.0f : static_cast<f32>(1 + next() % 4);
        // The excluded node is drawn from the nodes other than the seekers, so it is often one the
        // query would otherwise report. The row without any such nodes passes 0.
        const u32 excluded = all.empty() ? 0 : all[next() % all.size()];
        for (u32 mask : {12u, 8u, 4u}) {
          Calls().clear();
          const std::vector<Hit> expected = OneAtATime(set, seeker, reach, excluded, mask);
          // Saved before the list is cleared for the real query. Equal hits are not enough: the
          // recorded nodes must also be asked in the same order and equally often.
          const std::vector<Call> expected_calls = CallsOf("AcceptsSeeker");
          // The same query runs with gathers and without them, and both ways must give the model's
          // result bit for bit.
          for (bool gathers : {true, false}) {
            type_node_set_testing::SetNoGathers(!gathers);
            Calls().clear();
            Query q = Ask(set, seeker, reach, mask, excluded);
            EXPECT_EQ(HitsOf(q.count, q.entries), expected) << "step " << step << ", mask " << mask << ", " << gathers;
            EXPECT_EQ(CallsOf("AcceptsSeeker"), expected_calls) << "step " << step << ", mask " << mask;
          }
          // The switch is not part of the set and would stay in force for later queries, so it is
          // put back here.
          type_node_set_testing::SetNoGathers(false);
          found += static_cast<s32>(expected.size());
          for (const Hit& hit : expected) {
            high_found += hit.node >= kHighNodes ? 1 : 0;
          }
        }
      }
    }
    total_found += found;
  }
  EXPECT_GT(total_found, 200) << "the worlds have something to find";
  EXPECT_GT(high_found, 20) << "and some of it in the high range";
}

// Moves one node as a side effect of the acceptance test.
struct Move {
  u32 asked = 0;  // the candidate whose test moves
  u32 moved = 0;
  f32 x = 0;
  f32 y = 0;
};
// The acceptance test is entered as guest code and receives just the candidate and the seeker, so
// what to move has to reach it through a static. A default Move asks for node 0 and hence moves
// nothing.
Move& PendingMove() {
  static Move move;
  return move;
}
u32 MovingAcceptsSeeker(u32 candidate, u32 /*seeker*/) {
  Calls().push_back({"AcceptsSeeker", candidate, 0});
  const Move& move = PendingMove();
  if (candidate == move.asked) {
    NodeRoot(move.moved).posX = move.x;
    NodeRoot(move.moved).posY = move.y;
  }
  // Accepts whoever asks, so a node missing from the result was lost to its position and not to a
  // refusal.
  return 1;
}

TEST_F(TypeNodeSetTest, ANodeMovedByAnEarlierAcceptanceTestIsTestedWhereItStandsThen) {
  const u32 real = TypeNodeClassTableWords().variantObject[1];
  // Starts from a recording table that keeps the real deleting destructor, then replaces just the
  // acceptance slot. The node's first word is its class table, so storing this table there changes
  // one node and leaves the others as they are.
  u32 table = RecordingTable(Load<u32>(real + node_slot::Offset(node_slot::kDeletingDestructor)));
  Store<u32>(table + node_slot::Offset(node_slot::kAcceptsSeeker),
             ImageBuilder::Bind(::GuestEntry<&MovingAcceptsSeeker>, "Moving::AcceptsSeeker"));
  struct Row {
    const char* name;
    f32 to_x;  // where the first candidate's test moves the target
    bool found;
  };
  const Row rows[] = {
      {"moved out of the box", 40.0f, false},
      {"moved into the box", 1.5f, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    u32 set = MakeSet(4, 3, 0);
    u32 seeker = PlacedNode(1, 1, 0.5f);
    u32 first = Owned(set, RoamingNode(1, 1, 0.5f));
    Store<u32>(first, table);
    // Far enough into the list that it shares a batch with the first one.
    std::vector<u32> others;
    for (int i = 0; i < 5; ++i) {
      // Five nodes far outside the box put the target at index 6, behind the first node at index
      // 0. They are never asked, so the recorded calls are those of the first node and perhaps the
      // target.
      others.push_back(Owned(set, RoamingNode(30, 30, 0.5f)));
    }
    u32 target = Owned(set, RoamingNode(row.found ? 30.0f : 1.0f, 1, 0.5f));
    PendingMove() = {first, target, row.to_x, 1.0f};
    Calls().clear();
    // The box spans 0 to 2 both ways. A target moved to 40 must be dropped although it stood
    // inside at the start, and one moved from 30 to 1.5 must be found. Positions loaded ahead of
    // an acceptance call cannot be relied on after it.
    Query q = Ask(set, seeker, 1, 8);
    std::vector<u32> expected{first};
    if (row.found) {
      expected.push_back(target);
    }
    EXPECT_EQ(Found(q), expected);
    // The target that moved out is not even asked, so its box has to be tested again before its
    // acceptance call, not just before it is reported.
    EXPECT_EQ(CallsOf("AcceptsSeeker").size(), expected.size());
    PendingMove() = {};
  }
}

// --- Markers

TEST_F(TypeNodeSetTest, PickingAMarker) {
  u32 set = MakeSet(4, 3, 0);
  // A reference to the current thread's generator state, so the reads below see each draw and the
  // assignment further down reseeds it.
  tol::u32& state = tol::cpu::CurrentThread()->crt_rand_state;
  EXPECT_EQ(TypeNodeSet::PickMarker(set, -1), 0u);
  EXPECT_EQ(state, 1u) << "no markers, no draw";

  u32 only = SpawnMarker::Construct(NewNode(sizeof(SpawnMarker)));
  Owned(set, only);
  EXPECT_EQ(TypeNodeSet::PickMarker(set, -1), only);
  // From a state of 1 the sequence is 41, 18467, 6334. Getting the second value here means that
  // picking the only marker still took a draw; skipping it would shift every later random number
  // on the thread.
  EXPECT_EQ(crt::rand(), 18467) << "one draw was taken";

  u32 second = Owned(set, SpawnMarker::Construct(NewNode(sizeof(SpawnMarker))));
  u32 third = Owned(set, SpawnMarker::Construct(NewNode(sizeof(SpawnMarker))));
  const u32 markers[] = {only, second, third};
  state = 1;  // draws 41, 18467, 6334: (r * 3) >> 15 gives 0, 1, 0
  // 41 * 3 is 123, which shifts down to 0, and 18467 * 3 is 55401, which shifts down to 1. As a
  // draw is at most 32767, the result stays below the marker count.
  EXPECT_EQ(TypeNodeSet::PickMarker(set, -1), markers[(41 * 3) >> 15]);
  EXPECT_EQ(TypeNodeSet::PickMarker(set, -1), markers[(18467 * 3) >> 15]);
  struct Row {
    s32 index;
    u32 marker;
  };
  // Only -1 asks for a random marker. Other negative indices, and any index from the count
  // upwards, give 0.
  for (const Row& row : {Row{0, only}, Row{2, third}, Row{3, 0}, Row{-2, 0}, Row{0x7FFFFFFF, 0}}) {
    EXPECT_EQ(TypeNodeSet::PickMarker(set, row.index), row.marker) << "index " << row.index;
  }
  EXPECT_EQ(Refs(only), 1) << "picking adds no reference";
}

TEST_F(TypeNodeSetTest, AMarkersFacingIsFlippedBySets) {
  u32 set = MakeSet(4, 3, 0);
  u32 marker = SpawnMarker::Construct(NewNode(sizeof(SpawnMarker)));
  struct Row {
    u8 facing;
    bool flipped;
    bool with_set;
    u8 expected;
  };
  const Row rows[] = {
      {5, true, true, 0}, {0, true, true, 1}, {5, false, true, 5}, {0, false, true, 0}, {5, true, false, 5},
  };
  for (const Row& row : rows) {
    NodeAs<SpawnMarker>(marker).facing = row.facing;
    NodeSet(set).flipFacing = row.flipped ? 1 : 0;
    EXPECT_EQ(TypeNodeSet::MarkerFacing(marker, row.with_set ? set : 0), row.expected)
        << "facing " << int{row.facing} << (row.flipped ? " flipped" : "") << (row.with_set ? "" : " without a set");
  }
}

}  // namespace
