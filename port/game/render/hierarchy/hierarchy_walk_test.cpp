/*
 * Builds small node tables in guest memory, runs the walks A to E over them and compares what the
 * visitor was handed with an expected list. The fixture binds a recording function as a guest
 * visitor object, and that function appends the current node index and the item to a shared list.
 * A second shared set names the items at which the visitor asks the walk to stop. Tests that run
 * several walks clear the list in between, since it otherwise keeps growing. Besides the visits,
 * the tests look at what a walk leaves behind: the current node index, the pending stack entries,
 * the log and the recorded GPU calls.
 */
#include "port/game/render/hierarchy/hierarchy_walk.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

constexpr u16 kNone = kNoHierarchyNode;
constexpr u16 kSingle = kHierarchyNodeSingleObject;
constexpr u16 kBranches = kHierarchyNodeBranches;
// Tests search the captured log for this text to learn that the walk raised its assertion trap.
constexpr char kTrapText[] = "tw/td trap hit (type 22)";

struct BranchShape {
  u32 object;
  u16 child;
};

// Host-side description of a node. The defaults give a node with no links, no flags and a null
// object, so a test spells out only what matters to it. The links are indices into the same list,
// not addresses.
struct NodeShape {
  NodeShape(u16 first = kNone, u16 sibling = kNone, u16 node_flags = 0, u32 single = 0, std::vector<BranchShape> b = {})
      : first_child(first), next_sibling(sibling), flags(node_flags), object(single), branches(std::move(b)) {}
  u16 first_child;
  u16 next_sibling;
  u16 flags;
  u32 object;  // with kSingle
  std::vector<BranchShape> branches;
};

// One visit as the visitor saw it: the node being processed and the item.
struct Visit {
  u32 node;
  u32 item;
  bool operator==(const Visit&) const = default;
};

// Both are globals because the visitor is bound as a plain function and has no fixture to reach.
// SetUp empties them so that no test sees another's visits or stop items.
std::vector<Visit> g_visits;
std::set<u32> g_stop_items;

// The item is recorded before the answer is chosen, so the item that stops a walk is itself the
// last one in the list. The node index has to be read here, during the walk, because a finished
// walk resets it.
u8 RecordingVisit(u32 /*visitor*/, u32 item) {
  g_visits.push_back({CurrentHierarchyNodeIndex(), item});
  return g_stop_items.count(item) ? 0 : 1;
}

std::string Describe(const std::vector<Visit>& visits) {
  std::string text;
  for (const Visit& v : visits) {
    text += fmt::format("node {} item {:x}; ", v.node, v.item);
  }
  return text;
}

class HierarchyWalkTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_visits.clear();
    g_stop_items.clear();
    // The walks reach the visitor through guest memory: the holder is a word with the object's
    // address, the object starts with its dispatch table, and the recording function sits in the
    // table's second entry.
    u32 visit = ImageBuilder::Bind(::GuestEntry<&RecordingVisit>, "RecordingVisit");
    u32 table = image_.DispatchTable({0, visit});
    visitor_ = image_.Object(table, 8);
    holder_ = image_.Words({visitor_});
  }

  // Builds the node table; answers its address.
  u32 Table(const std::vector<NodeShape>& nodes) {
    // Addresses are collected in the order of the shapes, so shape i becomes table entry i and the
    // link indices written in a test can be stored unchanged.
    std::vector<u32> addresses;
    for (const NodeShape& shape : nodes) {
      u32 node = image_.Reserve(sizeof(HierarchyNode), 4);
      HierarchyNode& n = *Translate<HierarchyNode>(node);
      n.firstChild = shape.first_child;
      n.nextSibling = shape.next_sibling;
      n.flags = shape.flags;
      // One field serves two purposes: with the branches flag it holds the number of records,
      // otherwise the object itself. The object given in a shape is therefore ignored for a branch
      // node.
      if (shape.flags & kBranches) {
        n.objectOrCount = static_cast<u32>(shape.branches.size());
        // The extra 4 bytes keep the reservation from being empty when a branch node has no
        // records.
        n.branches = image_.Reserve(static_cast<u32>(shape.branches.size() * sizeof(HierarchyBranch)) + 4, 4);
        for (size_t i = 0; i < shape.branches.size(); ++i) {
          n.Branch(static_cast<u32>(i)).object = shape.branches[i].object;
          n.Branch(static_cast<u32>(i)).child = shape.branches[i].child;
        }
      } else {
        n.objectOrCount = shape.object;
      }
      addresses.push_back(node);
    }
    u32 table = image_.Reserve(static_cast<u32>(addresses.size() * 4), 4);
    for (size_t i = 0; i < addresses.size(); ++i) {
      Store<u32>(table + static_cast<u32>(i * 4), addresses[i]);
    }
    return table;
  }

  // A node count of 0 stands for an unknown table size. Tests that depend on index or loop checks
  // pass the real count.
  u32 Stack(u32 capacity, u32 node_count = 0) {
    u32 stack = image_.Reserve(HierarchyWalkStack::SizeFor(capacity), 4);
    Translate<HierarchyWalkStack>(stack)->capacity = capacity;
    Translate<HierarchyWalkStack>(stack)->nodeCount = node_count;
    return stack;
  }

  // A mesh node with one batch: the batch word is `batch`, its material part
  // holds the items given.
  u32 MeshWithBatch(u32 batch_word, std::vector<u32> part_items = {}) {
    u32 mesh = image_.Reserve(sizeof(MeshNode), 4);
    u32 batch = batch_word;
    // With items given, the batch word passed in is dropped and a reserved batch takes its place,
    // linked to a part and its item table. Without items the word is stored as it is, so it can be
    // a mere marker such as 0xB0, provided the walk only hands it on and never reads through it.
    if (!part_items.empty()) {
      batch = image_.Reserve(176, 16);
      u32 part = image_.Reserve(124, 4);
      u32 items = image_.Reserve(static_cast<u32>(part_items.size() * 4), 4);
      for (size_t i = 0; i < part_items.size(); ++i) {
        Store<u32>(items + static_cast<u32>(i * 4), part_items[i]);
      }
      Store<u32>(part + kMeshPartItemCountOffset, static_cast<u32>(part_items.size()));
      Store<u32>(part + kMeshPartItemTableOffset, items);
      Store<u32>(batch + kMeshBatchMaterialPartOffset, part);
    }
    Translate<MeshNode>(mesh)->batchCount = 1;
    Translate<MeshNode>(mesh)->batchTable = image_.Words({batch});
    return mesh;
  }

  ImageBuilder image_;
  u32 visitor_ = 0;
  u32 holder_ = 0;
};

// A node appears once per visit, not once per node: a branch node with three objects is listed
// three times, and one whose objects are all null is not listed.
std::vector<u32> NodesVisited() {
  std::vector<u32> nodes;
  for (const Visit& v : g_visits) {
    nodes.push_back(v.node);
  }
  return nodes;
}

// Every node holds one object whose address the visitor receives through walk
// D, so the visits give the order in which nodes are processed.
TEST_F(HierarchyWalkTest, NodesAreProcessedRootFirstThenSiblingChainsBeforeTheirChildren) {
  struct Case {
    const char* name;
    std::vector<NodeShape> nodes;
    std::vector<u32> order;
  };
  // The expected orders follow from a last-in, first-out stack on which a node's child goes before
  // its sibling. In the second case node 1 pushes 4 and then 2, node 2 pushes 3, and node 3 pushes
  // 5 on top of the waiting 4, which gives 5 before 4.
  const std::vector<Case> cases = {
      // R -> A; A's sibling B; A -> C: C was pushed before B, so B comes first.
      {"root, a sibling pair, a grandchild",
       {{1, kNone, kSingle, 0x100},
        {3, 2, kSingle, 0x101},
        {kNone, kNone, kSingle, 0x102},
        {kNone, kNone, kSingle, 0x103}},
       {0, 1, 2, 3}},
      // R -> 1 -> 2 -> 3 as siblings; 1 -> 4, 3 -> 5: the chain first, then the
      // last sibling's children, working back.
      {"a chain of three siblings with children",
       {{1, kNone, kSingle, 0x100},
        {4, 2, kSingle, 0x101},
        {kNone, 3, kSingle, 0x102},
        {5, kNone, kSingle, 0x103},
        {kNone, kNone, kSingle, 0x104},
        {kNone, kNone, kSingle, 0x105}},
       {0, 1, 2, 3, 5, 4}},
      // Branch children are pushed in record order and taken in reverse.
      {"branch children",
       {{kNone, kNone, kBranches, 0, {{0x200, 1}, {0x201, kNone}, {0x202, 2}}},
        {kNone, kNone, kSingle, 0x101},
        {kNone, kNone, kSingle, 0x102}},
       {0, 0, 0, 2, 1}},
  };
  for (const Case& c : cases) {
    g_visits.clear();
    u32 table = Table(c.nodes);
    WalkItemTreeD(Stack(16), table, holder_);
    EXPECT_EQ(NodesVisited(), c.order) << c.name << ": " << Describe(g_visits);
    EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode) << c.name;
  }
}

TEST_F(HierarchyWalkTest, BranchObjectsAreVisitedInRecordOrderSkippingNullAndTheirSubtreesWalkedLater) {
  u32 table =
      Table({{kNone, kNone, kBranches, 0, {{0xA1, kNone}, {0, kNone}, {0xA3, 1}}}, {kNone, kNone, kSingle, 0xB1}});
  WalkItemTreeD(Stack(8), table, holder_);
  EXPECT_EQ(g_visits, (std::vector<Visit>{{0, 0xA1}, {0, 0xA3}, {1, 0xB1}})) << Describe(g_visits);
}

TEST_F(HierarchyWalkTest, ARootWithoutFlagsIsProcessedButNotVisited) {
  u32 table = Table({{}});
  for (auto walk : {WalkItemTreeA, WalkItemTreeB, WalkItemTreeD, WalkItemTreeE}) {
    // The index starts at a value no walk would leave, so the check below proves that the walk
    // reset it even though nothing was visited.
    CurrentHierarchyNodeIndex() = 7;
    walk(Stack(4), table, holder_);
    EXPECT_TRUE(g_visits.empty());
    EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode);
  }
}

TEST_F(HierarchyWalkTest, AVisitAnsweringZeroStopsAtOnceAndLeavesTheNodeAndThePendingEntries) {
  u32 table = Table({{kNone, kNone, kBranches, 0, {{0xA1, 1}, {0xA2, 2}}},
                     {kNone, kNone, kSingle, 0xB1},
                     {kNone, kNone, kSingle, 0xB2}});
  // The stop comes at the root's first object, so 0xA2 is never handed over. Both children are
  // pending all the same, which shows that a node's children are pushed before its objects are
  // visited.
  g_stop_items = {0xA1};
  u32 stack = Stack(8);
  WalkItemTreeD(stack, table, holder_);
  EXPECT_EQ(g_visits, (std::vector<Visit>{{0, 0xA1}})) << Describe(g_visits);
  // A stopped walk does not reset the index: it still names the node whose visit answered zero.
  EXPECT_EQ(CurrentHierarchyNodeIndex(), 0u);
  const HierarchyWalkStack& s = *Translate<HierarchyWalkStack>(stack);
  ASSERT_EQ(s.count, 2u) << "the root's children stay pending";
  EXPECT_EQ(Load<u32>(stack + HierarchyWalkStack::kEntriesOffset), 1u);
  EXPECT_EQ(Load<u32>(stack + HierarchyWalkStack::kEntriesOffset + 4), 2u);
}

TEST_F(HierarchyWalkTest, EachWalkHandsItsOwnPartOfTheAttachedMeshNodes) {
  // Node 0 carries mesh X, node 1 (its child) mesh Y.
  u32 x = MeshWithBatch(0, {0x11, 0x12});
  u32 y = MeshWithBatch(0, {0x21});
  u32 table = Table({{1, kNone, kSingle, x}, {kNone, kNone, kSingle, y}});
  // Each mesh here has a single batch, so the first word of its batch table is that batch.
  auto batch_of = [](u32 mesh) { return Load<u32>(Translate<MeshNode>(mesh)->batchTable); };
  auto part_of = [&](u32 mesh) { return Load<u32>(batch_of(mesh) + kMeshBatchMaterialPartOffset); };

  WalkItemTreeA(Stack(4), table, holder_);
  EXPECT_EQ(g_visits, (std::vector<Visit>{{0, 0x11}, {0, 0x12}, {1, 0x21}})) << "A: material items";

  g_visits.clear();
  WalkItemTreeB(Stack(4), table, holder_);
  EXPECT_EQ(g_visits, (std::vector<Visit>{{0, batch_of(x)}, {1, batch_of(y)}})) << "B: batches";

  g_visits.clear();
  WalkItemTreeE(Stack(4), table, holder_);
  EXPECT_EQ(g_visits, (std::vector<Visit>{{0, part_of(x)}, {1, part_of(y)}})) << "E: material parts";

  g_visits.clear();
  WalkItemTreeD(Stack(4), table, holder_);
  EXPECT_EQ(g_visits, (std::vector<Visit>{{0, x}, {1, y}})) << "D: the objects themselves";
  EXPECT_EQ(CurrentMeshNode(), 0u);
}

TEST_F(HierarchyWalkTest, ASingleNullObjectReachesTheVisit) {
  // Here the null object is handed over, unlike a null object in a branch record, which is
  // skipped.
  u32 table = Table({{kNone, kNone, kSingle, 0}});
  WalkItemTreeD(Stack(4), table, holder_);
  EXPECT_EQ(g_visits, (std::vector<Visit>{{0, 0}}));
  g_visits.clear();
  WalkItemTreeB(Stack(4), table, holder_);
  EXPECT_TRUE(g_visits.empty()) << "a null mesh node has no batches to visit";
}

TEST_F(HierarchyWalkTest, StoppingWalksStopButWalkCReachesEveryNode) {
  // The batch words are markers, which is enough for walk B because it passes them to the visitor
  // unread.
  u32 table = Table({{1, kNone, kSingle, MeshWithBatch(0xB0)}, {kNone, kNone, kSingle, MeshWithBatch(0xB1)}});
  g_stop_items = {0xB0};
  WalkItemTreeB(Stack(4), table, holder_);
  EXPECT_EQ(g_visits, (std::vector<Visit>{{0, 0xB0}}));

  // Walk C releases the bindings of both nodes' batches.
  const u32 first = image_.Reserve(176, 16);
  const u32 second = image_.Reserve(176, 16);
  // Walk C reads the batches themselves, so they must be real memory, and zeroing them gives every
  // field a known value.
  for (const u32 batch : {first, second}) {
    for (u32 i = 0; i < 176; i += 4) Store<u32>(batch + i, 0);
  }
  u32 released = Table({{1, kNone, kSingle, MeshWithBatch(first)}, {kNone, kNone, kSingle, MeshWithBatch(second)}});
  // Earlier calls are dropped so that the counts below belong to walk C alone.
  GpuRecorder::Get().ClearCalls();
  WalkItemTreeC(Stack(4), released);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetIndexBuffer").size(), 2u);
  // Two batches with eight texture calls each make 16, so a walk that ended after the first node
  // would show only 8.
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetTexture").size(), 16u);
  EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode);
}

TEST_F(HierarchyWalkTest, BadModelDataRaisesTheAssertionTrapAndLeavesTheBranchOut) {
  struct Case {
    const char* name;
    std::vector<NodeShape> nodes;
    u32 capacity;
    u32 node_count;
    std::vector<u32> order;
  };
  const std::vector<Case> cases = {
      // Three children of the root need three entries; the third push is refused.
      {"stack too small",
       {{kNone, kNone, kBranches, 0, {{0, 1}, {0, 2}, {0, 3}}},
        {kNone, kNone, kSingle, 0x101},
        {kNone, kNone, kSingle, 0x102},
        {kNone, kNone, kSingle, 0x103}},
       2,
       4,
       {2, 1}},
      // A child index past the table's four nodes is not followed.
      {"child index past the node count",
       {{1, kNone, kSingle, 0x100}, {9, 2, kSingle, 0x101}, {kNone, kNone, kSingle, 0x102}},
       8,
       3,
       {0, 1, 2}},
  };
  // In the first case the root's objects are null, so node 0 is missing from the order, and
  // entries 1 and 2 are taken in reverse. In the second, index 9 is refused against a count of 3
  // while the sibling link of the same node is still followed to node 2.
  for (const Case& c : cases) {
    g_visits.clear();
    ScopedLogCapture capture;
    WalkItemTreeD(Stack(c.capacity, c.node_count), Table(c.nodes), holder_);
    EXPECT_TRUE(capture.Contains(kTrapText)) << c.name;
    EXPECT_EQ(NodesVisited(), c.order) << c.name << ": " << Describe(g_visits);
    EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode) << c.name;
  }
}

TEST_F(HierarchyWalkTest, AMissingNodeInTheTableIsSkipped) {
  u32 table = Table({{1, kNone, kSingle, 0x100}, {kNone, kNone, kSingle, 0x101}});
  // Clears entry 1, the root's child, while the root's link to it stays. The walk must report the
  // empty entry and carry on without reading a node there.
  Store<u32>(table + 4, 0);
  ScopedLogCapture capture;
  WalkItemTreeD(Stack(4), table, holder_);
  EXPECT_TRUE(capture.Contains(kTrapText));
  EXPECT_EQ(NodesVisited(), (std::vector<u32>{0}));
}

TEST_F(HierarchyWalkTest, LoopingLinksEndWhenTheNodeCountIsKnown) {
  const struct {
    const char* name;
    std::vector<NodeShape> nodes;
    std::vector<u32> order;
  } rows[] = {
      {"a node that is its own sibling", {{kNone, 0, kSingle, 0x100}}, {0}},
      {"two siblings pointing at each other", {{1, kNone, kSingle, 0x100}, {kNone, 1, kSingle, 0x101}}, {0, 1}},
      {"a child that leads back to the root", {{1, kNone, kSingle, 0x100}, {0, kNone, kSingle, 0x101}}, {0, 1}},
  };
  for (const auto& row : rows) {
    g_visits.clear();
    const u32 table = Table(row.nodes);
    // The true node count is passed because these tables have no natural end. Each node is
    // expected exactly once although the links lead back to it.
    WalkItemTreeD(Stack(16, static_cast<u32>(row.nodes.size())), table, holder_);
    EXPECT_EQ(NodesVisited(), row.order) << row.name;
    EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode) << row.name;
  }
}

TEST_F(HierarchyWalkTest, AScopedStackKnowsItsRoom) {
  u32 table = Table({{1, kNone, kSingle, 0x100}, {kNone, kNone, kSingle, 0x101}});
  // The scoped stack takes its room from the guest stack, so the stack register must be back at
  // this value once the scope has closed.
  u32 sp = context().r[1].u32;
  {
    ScopedHierarchyWalkStack stack(128, 2);
    EXPECT_EQ(Translate<HierarchyWalkStack>(stack.address())->capacity, 128u);
    WalkItemTreeD(stack.address(), table, holder_);
  }
  EXPECT_EQ(NodesVisited(), (std::vector<u32>{0, 1}));
  EXPECT_EQ(context().r[1].u32, sp);
}

}  // namespace
