/*
 * Checks the walk over a node hierarchy and the spheres, boxes and axis lines it queues for debug
 * drawing. A test describes nodes as NodeShape values, Table writes them into guest memory with
 * matrices and display bytes, Walk runs SceneNode::UpdateSubtreeTransforms, and the results are
 * read from the shared DebugDraw queues. Table has to run before Walk, which takes the node count
 * and the addresses from it. A test that walks more than once empties the queues in between.
 */
#include "port/game/core/containers/hierarchy_gizmos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/core/containers/hierarchy_walk.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/particles/mesh_node.h"
#include "testing/debug_lines.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

constexpr u16 kNone = kNoHierarchyNode;
constexpr u16 kSingle = kHierarchyNodeSingleObject;
constexpr u16 kBranches = kHierarchyNodeBranches;
constexpr u8 kShown = 0x01;
constexpr char kTrapText[] = "tw/td trap hit (type 22)";

struct BranchShape {
  u32 object;
  u16 child;
};

// With kBranches in the flags, the branch list is used and the object field is ignored; otherwise
// the object field is the node's one attached object.
struct NodeShape {
  u16 first_child = kNone;
  u16 next_sibling = kNone;
  u16 flags = 0;
  u32 object = 0;
  std::vector<BranchShape> branches = {};
};

class HierarchyGizmosTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The context is a single word holding the address of the selected thing, 0 for no selection.
    context_ = image_.Words({0});
  }

  // Answers a table of node addresses and leaves nodes_, matrices_ and display_ describing the
  // same nodes, replacing those of an earlier call.
  u32 Table(const std::vector<NodeShape>& nodes) {
    nodes_.clear();
    u32 table = image_.Reserve(static_cast<u32>(nodes.size() * 4), 4);
    for (size_t i = 0; i < nodes.size(); ++i) {
      const NodeShape& shape = nodes[i];
      u32 address = image_.Reserve(sizeof(HierarchyNode), 4);
      HierarchyNode& n = *Translate<HierarchyNode>(address);
      n.firstChild = shape.first_child;
      n.nextSibling = shape.next_sibling;
      n.flags = shape.flags;
      n.objectOrCount = shape.object;
      // The same word holds an object address or a branch count, so a branch node overwrites the
      // address stored just above.
      if (shape.flags & kBranches) {
        n.objectOrCount = static_cast<u32>(shape.branches.size());
        // The spare 4 bytes keep the reservation from being empty when a node has no branches.
        n.branches = image_.Reserve(static_cast<u32>(shape.branches.size() * sizeof(HierarchyBranch)) + 4, 4);
        for (size_t b = 0; b < shape.branches.size(); ++b) {
          n.Branch(static_cast<u32>(b)).object = shape.branches[b].object;
          n.Branch(static_cast<u32>(b)).child = shape.branches[b].child;
        }
      }
      Store<u32>(table + static_cast<u32>(i * 4), address);
      nodes_.push_back(address);
    }
    // Node i's matrix is the identity moved to (100 i, 0, 0).
    matrices_ = image_.Reserve(static_cast<u32>(nodes.size() * 64), 16);
    for (size_t i = 0; i < nodes.size(); ++i) {
      u32 m = matrices_ + static_cast<u32>(i * 64);
      // A row is 16 bytes, so a step of 20 lands on the diagonal: offsets 0, 20, 40 and 60.
      for (u32 k = 0; k < 4; ++k) {
        Store<f32>(m + k * 20, 1.0f);
      }
      // Offset 48 is the first element of row three, the x translation; node 2 is moved to x =
      // 200.
      Store<f32>(m + 48, 100.0f * static_cast<f32>(i));
    }
    display_ = image_.Reserve(static_cast<u32>(nodes.size()), 4);
    for (size_t i = 0; i < nodes.size(); ++i) {
      // Each node starts out drawn; a test that wants otherwise changes the byte after this call.
      Store<u8>(display_ + static_cast<u32>(i), kShown);
    }
    return table;
  }

  // An attached object: a sphere at (x, 1, 2) of radius r and its batches.
  u32 Object(f32 x, f32 r, u32 batch_count = 0) {
    u32 mesh = image_.Reserve(sizeof(MeshNode), 16);
    Store<f32>(mesh, x);
    Store<f32>(mesh + 4, 1.0f);
    Store<f32>(mesh + 8, 2.0f);
    Store<f32>(mesh + 12, r);
    u32 batches = image_.Reserve(batch_count * 4 + 4, 4);
    for (u32 i = 0; i < batch_count; ++i) {
      u32 batch = image_.Reserve(sizeof(MeshBatch), 16);
      // Batch i gets the extents (1 + i, 2, 3, 1), so the second batch of an object can be told
      // from the first by its 2.
      Translate<MeshBatch>(batch)->boxVector[0] = 1.0f + static_cast<f32>(i);
      Translate<MeshBatch>(batch)->boxVector[1] = 2.0f;
      Translate<MeshBatch>(batch)->boxVector[2] = 3.0f;
      Translate<MeshBatch>(batch)->boxVector[3] = 1.0f;
      Store<u32>(batches + i * 4, batch);
    }
    Translate<MeshNode>(mesh)->batchCount = batch_count;
    Translate<MeshNode>(mesh)->batchTable = batches;
    return mesh;
  }

  // Walks add to the queues, so without this a later walk's results would stand behind those of
  // the earlier one.
  void ClearQueues() {
    DebugDraw::Spheres().count = 0;
    orv::testing::PrepareDebugLines();
    DebugDraw::Boxes().count = 0;
  }

  u32 BatchOf(u32 object, u32 i) { return Load<u32>(Translate<MeshNode>(object)->batchTable + i * 4); }

  // A walk stack in guest memory: the capacity limits how many nodes can wait at once, and the
  // node count tells the walk how large the hierarchy is.
  u32 Stack(u32 capacity, u32 node_count) {
    u32 stack = image_.Reserve(HierarchyWalkStack::SizeFor(capacity), 4);
    Translate<HierarchyWalkStack>(stack)->capacity = capacity;
    Translate<HierarchyWalkStack>(stack)->nodeCount = node_count;
    return stack;
  }

  // Each call builds a fresh stack, so nothing pending from one walk reaches the next. The default
  // of 16 is ample for the small trees here.
  void Walk(u32 table, u32 capacity = 16) {
    SceneNode::UpdateSubtreeTransforms(Stack(capacity, static_cast<u32>(nodes_.size())), matrices_, table, display_,
                                       context_);
  }

  // The nodes whose gizmo was drawn, in order, read back from the spheres'
  // x: each object's sphere sits at x 0 in its node's space.
  std::vector<u32> SphereNodes() {
    std::vector<u32> order;
    const DebugSphereQueue& spheres = DebugDraw::Spheres();
    for (u32 i = 0; i < spheres.count; ++i) {
      // Division by the 100 units between nodes gives the index back: x = 200 is node 2. Objects
      // placed at 0 to just under 100 in their node's space keep this true.
      order.push_back(static_cast<u32>(spheres.spheres[i].x / 100.0f));
    }
    return order;
  }

  ImageBuilder image_;
  std::vector<u32> nodes_;
  u32 matrices_ = 0;
  u32 display_ = 0;
  u32 context_ = 0;
};

// The children of a node are pushed in sibling order and taken from the top, so 2 and its child 4
// come before 1 and its child 3.
TEST_F(HierarchyGizmosTest, APlainHierarchyIsWalkedWholeLastPushedChildFirst) {
  // 0 -> {1, 2}; 1 -> {3}; 2 -> {4}.
  u32 table = Table({{1, kNone, kSingle, Object(0, 1)},
                     {3, 2, kSingle, Object(0, 1)},
                     {4, kNone, kSingle, Object(0, 1)},
                     {kNone, kNone, kSingle, Object(0, 1)},
                     {kNone, kNone, kSingle, Object(0, 1)}});
  // A value left over from before, to show that the walk itself puts the index back to none.
  CurrentHierarchyNodeIndex() = 3;
  Walk(table);
  EXPECT_EQ(SphereNodes(), (std::vector<u32>{0, 2, 4, 1, 3}));
  EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode);
}

// The order of drawing is not the point here but the end of the walk: following the links alone
// would go round for ever.
TEST_F(HierarchyGizmosTest, ALoopInDamagedChildLinksEndsWithEachNodeDrawnOnce) {
  // 0 -> 1 -> 2 -> 0: the last child link leads back to the root.
  u32 table = Table({{1, kNone, kSingle, Object(0, 1)},
                     {2, kNone, kSingle, Object(0, 1)},
                     {0, kNone, kSingle, Object(0, 1)}});
  Walk(table);
  EXPECT_EQ(SphereNodes(), (std::vector<u32>{0, 1, 2}));
  EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode);
}

// The object and the child both come from the selected branch, so node 2, reachable through the
// second branch, must leave no sphere.
TEST_F(HierarchyGizmosTest, ABranchNodeFollowsOnlyItsSelectedBranch) {
  // Node 0 has three branches; the world-view refresh selects the first,
  // whose child is node 1. Node 2 hangs from a branch that is never taken.
  u32 chosen = Object(0, 1);
  u32 table = Table({{kNone, kNone, kBranches, 0, {{chosen, 1}, {Object(0, 1), 2}, {Object(0, 1), kNone}}},
                     {kNone, kNone, kSingle, Object(0, 1)},
                     {kNone, kNone, kSingle, Object(0, 1)}});
  Walk(table);
  EXPECT_EQ(SphereNodes(), (std::vector<u32>{0, 1})) << "node 0's sphere is its selected branch's object";

  ClearQueues();
  // The node is changed in place; the table, matrices and display bytes from the first half stay
  // in use.
  Translate<HierarchyNode>(nodes_[0])->Branch(0).child = kNone;
  Walk(table);
  EXPECT_EQ(SphereNodes(), (std::vector<u32>{0})) << "a selected branch without a child ends the path";
}

// Without bit 0x04 a gizmo needs the value to be exactly 0x01, so 0x03 draws nothing. With 0x04
// set, either of the two low bits is enough: 0x04 alone draws nothing, 0x06 does.
TEST_F(HierarchyGizmosTest, TheDisplayByteDecidesWhichNodesGetAGizmo) {
  struct Case {
    u8 display;
    bool drawn;
  };
  const Case cases[] = {{0x00, false}, {0x01, true}, {0x02, false}, {0x03, false},
                        {0x04, false}, {0x05, true}, {0x06, true},  {0x07, true}};
  u32 table = Table({{kNone, kNone, kSingle, Object(0, 1)}});
  for (const Case& c : cases) {
    ClearQueues();
    Store<u8>(display_, c.display);
    Walk(table);
    EXPECT_EQ(SphereNodes().size(), c.drawn ? 1u : 0u) << "display byte " << int{c.display};
  }
}

// A selection can be a node, a batch or a branch's object. Selecting the plain node colours its
// sphere and both of its boxes, selecting a batch colours that one box, and selecting the branch
// object colours its box but not its sphere.
TEST_F(HierarchyGizmosTest, TheSelectionColoursSpheresAndBoxes) {
  u32 single = Object(5, 2, 2);
  u32 branch = Object(7, 3, 1);
  u32 table = Table({{1, kNone, kSingle, single}, {kNone, kNone, kBranches, 0, {{branch, kNone}}}});
  u32 matrix0 = matrices_;
  u32 matrix1 = matrices_ + 64;
  struct Case {
    const char* name;
    u32 selection;
    std::vector<u32> spheres;  // node 0, node 1
    std::vector<u32> boxes;    // node 0's two batches, node 1's batch
  };
  // With selection 0 the branch node's sphere is still expected in the selected colour, while its
  // box is not: the two are decided separately.
  const std::vector<Case> cases = {
      {"nothing selected", 0, {kGizmoSphere, kGizmoSphereSelected}, {kGizmoBox, kGizmoBox, kGizmoBox}},
      {"node 0 selected",
       nodes_[0],
       {kGizmoSphereSelected, kGizmoSphere},
       {kGizmoBoxSelected, kGizmoBoxSelected, kGizmoBox}},
      {"one batch of node 0 selected",
       BatchOf(single, 1),
       {kGizmoSphere, kGizmoSphere},
       {kGizmoBox, kGizmoBoxSelected, kGizmoBox}},
      {"node 1's branch object selected",
       branch,
       {kGizmoSphere, kGizmoSphere},
       {kGizmoBox, kGizmoBox, kGizmoBoxSelected}},
  };
  for (const Case& c : cases) {
    ClearQueues();
    // The selection is read from the context word during the walk, so it is stored first.
    Store<u32>(context_, c.selection);
    Walk(table);
    const DebugSphereQueue& spheres = DebugDraw::Spheres();
    const DebugBoxQueue& boxes = DebugDraw::Boxes();
    // One sphere for each node, and a box for each batch: two from node 0 and one from node 1's
    // branch object.
    ASSERT_EQ(spheres.count, 2u) << c.name;
    ASSERT_EQ(boxes.count, 3u) << c.name;
    std::vector<u32> sphere_colours;
    for (u32 i = 0; i < spheres.count; ++i) {
      sphere_colours.push_back(spheres.spheres[i].color);
    }
    std::vector<u32> box_colours;
    for (u32 i = 0; i < boxes.count; ++i) {
      box_colours.push_back(boxes.boxes[i].color);
    }
    EXPECT_EQ(sphere_colours, c.spheres) << c.name;
    EXPECT_EQ(box_colours, c.boxes) << c.name;
    // The spheres are placed by their node's matrix, radius as stored.
    const DebugSphere& s0 = spheres.spheres[0];
    const DebugSphere& s1 = spheres.spheres[1];
    EXPECT_EQ((std::array<f32, 4>{s0.x, s0.y, s0.z, s0.radius}), (std::array<f32, 4>{5, 1, 2, 2})) << c.name;
    // Node 1's object lies at x = 7 in its node's space, and the node's matrix moves it by 100 to
    // 107; y, z and the radius stay as stored.
    EXPECT_EQ((std::array<f32, 4>{s1.x, s1.y, s1.z, s1.radius}), (std::array<f32, 4>{107, 1, 2, 3})) << c.name;
    // The boxes: the node's matrix, the batch and its extent vector.
    const DebugBox& b1 = boxes.boxes[1];
    // A queued box refers to its matrix and batch by guest address, so these compare addresses;
    // the extents are compared as values.
    EXPECT_EQ(b1.outer, matrix0);
    EXPECT_EQ(b1.inner, BatchOf(single, 1));
    EXPECT_EQ((std::array<f32, 4>{b1.halfExtents[0], b1.halfExtents[1], b1.halfExtents[2], b1.halfExtents[3]}),
              (std::array<f32, 4>{2, 2, 3, 1}));
    EXPECT_EQ(boxes.boxes[2].outer, matrix1);
    EXPECT_EQ(boxes.boxes[2].inner, BatchOf(branch, 0));
  }
}

// Node 0 has the children 1, 2 and 3, but the stack has room for two. Nodes 1 and 2 are pushed, 3
// finds no room and raises the trap, and the walk carries on with what it holds: 2, then 1.
TEST_F(HierarchyGizmosTest, ATooSmallStackRaisesTheTrapAndLeavesTheRestOut) {
  u32 table = Table({{1, kNone, kSingle, Object(0, 1)},
                     {kNone, 2, kSingle, Object(0, 1)},
                     {kNone, 3, kSingle, Object(0, 1)},
                     {kNone, kNone, kSingle, Object(0, 1)}});
  ScopedLogCapture capture;
  Walk(table, 2);
  EXPECT_TRUE(capture.Contains(kTrapText));
  EXPECT_EQ(SphereNodes(), (std::vector<u32>{0, 2, 1}));
  EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode);
}

// The rows are (1, 0, 0), (0, 2, 0), (0, 0, 3) and the origin (10, 20, 30), with a different scale
// in each so that a mixed-up axis shows.
TEST_F(HierarchyGizmosTest, MatrixAxesRunFromRowThreeAlongTheRows) {
  u32 m = image_.Floats({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 10, 20, 30, 1});
  struct Case {
    f32 length;
    std::array<std::array<f32, 3>, 3> ends;
  };
  // An axis ends at origin + length * row, and the row is not normalised: for length 2 the y axis
  // ends at 20 + 2 * 2 = 24 and the z axis at 30 + 2 * 3 = 36. Length 0 still gives three lines,
  // each a single point.
  const Case cases[] = {
      {0.0f, {{{10, 20, 30}, {10, 20, 30}, {10, 20, 30}}}},
      {2.0f, {{{12, 20, 30}, {10, 24, 30}, {10, 20, 36}}}},
  };
  for (const Case& c : cases) {
    ClearQueues();
    DrawMatrixAxes(m, c.length);
    const orv::testing::DebugLines lines = orv::testing::ReadDebugLines();
    ASSERT_EQ(lines.count, 3u);
    const u32 colours[] = {kAxisColourX, kAxisColourY, kAxisColourZ};
    for (int k = 0; k < 3; ++k) {
      const orv::testing::DebugLineRecord line = lines.lines[k];
      EXPECT_EQ((std::array<f32, 3>{line.start[0], line.start[1], line.start[2]}), (std::array<f32, 3>{10, 20, 30}))
          << "axis " << k;
      EXPECT_EQ((std::array<f32, 3>{line.end[0], line.end[1], line.end[2]}), c.ends[k])
          << "axis " << k << " length " << c.length;
      EXPECT_EQ(line.startColor, colours[k]);
      EXPECT_EQ(line.endColor, colours[k]);
    }
  }
}

}  // namespace
