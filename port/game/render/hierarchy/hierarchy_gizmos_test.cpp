/*
 * Checks the matrix-updating walk and its gizmos by reading back the debug lines it queues. The
 * set-up makes shapes easy to recognise: a sphere becomes one point at its top and a box twelve
 * edges, and their colours tell the two apart. Node i is moved to x = 100 i, so the x of a sphere
 * centred at 0 in its node's space reveals which node drew it and the queue order reveals the walk
 * order. Table must run before Walk, because it also creates the matrices, the display bytes and
 * the node list that Walk relies on. Lines pile up over several walks, so tests that walk more
 * than once clear them in between.
 */
#include "port/game/render/hierarchy/hierarchy_gizmos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/mesh/mesh_batch.h"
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
// The log text looked for when a push does not fit on the work stack.
constexpr char kTrapText[] = "tw/td trap hit (type 22)";

struct BranchShape {
  u32 object;
  u16 child;
};

// The defaults describe an unlinked node. For a node with the branches flag, Table ignores
// `object` and stores the number of branches in its place.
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
    // A GizmoContext is a single word, the selection; 0 means that nothing is selected.
    context_ = image_.Words({0});
    // Each sphere is one point at its top, each box twelve edges.
    orv::testing::WriteDebugSphereAngles(orv::testing::kSphereAsPolePoint);
    orv::testing::WriteBoxEdgeTable(orv::testing::BoxEdgeTable::kWords);
    // Empties the line queue, so each test starts from zero lines.
    orv::testing::PrepareDebugLines();
  }

  u32 Table(const std::vector<NodeShape>& nodes) {
    // The list belongs to the latest table only: Walk takes its size as the node count and tests
    // use its addresses as selections.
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
      // The flag decides here, not the presence of branches, so a branch node with an empty list
      // can be built too. The spare word below keeps that reservation non-empty.
      if (shape.flags & kBranches) {
        n.objectOrCount = static_cast<u32>(shape.branches.size());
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
      for (u32 k = 0; k < 4; ++k) {
        // Elements 0, 5, 10 and 15 form the diagonal, 20 bytes apart; the translation's x is
        // element 12, at byte 48.
        Store<f32>(m + k * 20, 1.0f);
      }
      Store<f32>(m + 48, 100.0f * static_cast<f32>(i));
    }
    display_ = image_.Reserve(static_cast<u32>(nodes.size()), 4);
    for (size_t i = 0; i < nodes.size(); ++i) {
      // Nodes start out shown; a test that needs another display byte overwrites it after Table.
      Store<u8>(display_ + static_cast<u32>(i), kShown);
    }
    return table;
  }

  // An attached object: a sphere at (x, 1, 2) of radius r and its batches.
  u32 Object(f32 x, f32 r, u32 batch_count = 0) {
    u32 mesh = image_.Reserve(sizeof(MeshNode), 16);
    // The sphere fills the first 16 bytes of the object, centre and then radius, which is where
    // the gizmo code reads it.
    Store<f32>(mesh, x);
    Store<f32>(mesh + 4, 1.0f);
    Store<f32>(mesh + 8, 2.0f);
    Store<f32>(mesh + 12, r);
    // One spare word keeps the reservation valid for an object without batches.
    u32 batches = image_.Reserve(batch_count * 4 + 4, 4);
    for (u32 i = 0; i < batch_count; ++i) {
      u32 batch = image_.Reserve(sizeof(MeshBatch), 16);
      for (u32 d = 0; d < 4; ++d) {
        // Index d * 5 walks the diagonal, so the batch's own transform is the identity and the box
        // size comes from the extent vector alone.
        Translate<MeshBatch>(batch)->transform[d * 5] = 1.0f;
      }
      // Only the x extent differs between batches, 1 for the first and 2 for the second, so a box
      // can be traced to its batch.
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

  void ClearQueues() { orv::testing::PrepareDebugLines(); }

  // Spheres and boxes share one line queue and nothing but colour separates them, so the sphere
  // colours must stay different from the box colours.
  static bool IsSphereColour(u32 colour) { return colour == kGizmoSphere || colour == kGizmoSphereSelected; }

  // The spheres drawn, in order: each is one point at its top.
  struct SpherePoint {
    // `top` is the z of the queued point, that is the centre's z plus the radius: 2 + 1 = 3 for a
    // unit sphere from Object under a node that does not move z.
    f32 x, y, top;
    u32 colour;
  };
  static std::vector<SpherePoint> Spheres() {
    std::vector<SpherePoint> out;
    for (const auto& line : orv::testing::ReadDebugLines().lines) {
      if (IsSphereColour(line.startColor)) {
        out.push_back({line.start[0], line.start[1], line.start[2], line.startColor});
      }
    }
    return out;
  }
  // The boxes drawn, in order: twelve lines each.
  struct BoxLines {
    orv::testing::DebugLineBounds bounds;
    u32 colour;
  };
  static std::vector<BoxLines> Boxes() {
    const orv::testing::DebugLines lines = orv::testing::ReadDebugLines();
    std::vector<BoxLines> out;
    // The step depends on what is found: one line for a sphere, twelve for a box. This relies on
    // the edges of a box being queued without a gap, and a different sphere shape would put the
    // count out of step.
    for (u32 i = 0; i < lines.count;) {
      if (IsSphereColour(lines.lines[i].startColor)) {
        ++i;
        continue;
      }
      out.push_back({orv::testing::BoundsOf(lines, i, 12), lines.lines[i].startColor});
      i += 12;
    }
    return out;
  }

  // The address of a batch, which is the value the debug selection holds when that batch is
  // selected.
  u32 BatchOf(u32 object, u32 i) { return Load<u32>(Translate<MeshNode>(object)->batchTable + i * 4); }

  // Reserves a stack of exactly the given capacity, so a test can make it too small on purpose.
  // The node count is separate: it is the number of nodes in the table, not the number of pending
  // entries.
  u32 Stack(u32 capacity, u32 node_count) {
    u32 stack = image_.Reserve(HierarchyWalkStack::SizeFor(capacity), 4);
    Translate<HierarchyWalkStack>(stack)->capacity = capacity;
    Translate<HierarchyWalkStack>(stack)->nodeCount = node_count;
    return stack;
  }

  void Walk(u32 table, u32 capacity = 16) {
    SceneNode::UpdateSubtreeTransforms(Stack(capacity, static_cast<u32>(nodes_.size())), matrices_, table, display_,
                                       context_);
  }

  // The nodes whose gizmo was drawn, in order, read back from the spheres'
  // x: each object's sphere sits at x 0 in its node's space.
  std::vector<u32> SphereNodes() {
    std::vector<u32> order;
    for (const SpherePoint& s : Spheres()) {
      // Division undoes the placement by node: x = 200 gives node 2. An object with a centre x
      // other than 0 would blur this, so tests that read the order use Object(0, ...).
      order.push_back(static_cast<u32>(s.x / 100.0f));
    }
    return order;
  }

  ImageBuilder image_;
  std::vector<u32> nodes_;
  u32 matrices_ = 0;
  u32 display_ = 0;
  u32 context_ = 0;
};

TEST_F(HierarchyGizmosTest, APlainHierarchyIsWalkedWholeLastPushedChildFirst) {
  // 0 -> {1, 2}; 1 -> {3}; 2 -> {4}.
  u32 table = Table({{1, kNone, kSingle, Object(0, 1)},
                     {3, 2, kSingle, Object(0, 1)},
                     {4, kNone, kSingle, Object(0, 1)},
                     {kNone, kNone, kSingle, Object(0, 1)},
                     {kNone, kNone, kSingle, Object(0, 1)}});
  // A leftover index from before the walk, to show that the walk itself resets it to none.
  CurrentHierarchyNodeIndex() = 3;
  Walk(table);
  // Node 0 pushes 1 and 2; 2 is popped and pushes 4; after 4 comes the waiting 1, which pushes 3.
  EXPECT_EQ(SphereNodes(), (std::vector<u32>{0, 2, 4, 1, 3}));
  EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode);
}

TEST_F(HierarchyGizmosTest, ALoopInDamagedChildLinksEndsWithEachNodeDrawnOnce) {
  // 0 -> 1 -> 2 -> 0: the last child link leads back to the root.
  u32 table =
      Table({{1, kNone, kSingle, Object(0, 1)}, {2, kNone, kSingle, Object(0, 1)}, {0, kNone, kSingle, Object(0, 1)}});
  Walk(table);
  // Node 2 pushes the root a second time, and that entry is popped and dropped without a gizmo.
  EXPECT_EQ(SphereNodes(), (std::vector<u32>{0, 1, 2}));
  EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode);
}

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
  // Edits the node in place, so the same table and matrices serve the second walk.
  Translate<HierarchyNode>(nodes_[0])->Branch(0).child = kNone;
  Walk(table);
  EXPECT_EQ(SphereNodes(), (std::vector<u32>{0})) << "a selected branch without a child ends the path";
}

TEST_F(HierarchyGizmosTest, TheDisplayByteDecidesWhichNodesGetAGizmo) {
  struct Case {
    u8 display;
    bool drawn;
  };
  // All eight combinations of the three low bits. Bit 0x01 shows a node unless 0x02 is set, and
  // 0x02 together with 0x04 shows it in any case, so 3 is hidden while 6 and 7 are drawn.
  const Case cases[] = {{0x00, false}, {0x01, true}, {0x02, false}, {0x03, false},
                        {0x04, false}, {0x05, true}, {0x06, true},  {0x07, true}};
  u32 table = Table({{kNone, kNone, kSingle, Object(0, 1)}});
  for (const Case& c : cases) {
    // Without this, spheres of earlier cases would still be counted in the size check below.
    ClearQueues();
    Store<u8>(display_, c.display);
    Walk(table);
    EXPECT_EQ(SphereNodes().size(), c.drawn ? 1u : 0u) << "display byte " << int{c.display};
  }
}

TEST_F(HierarchyGizmosTest, TheSelectionColoursSpheresAndBoxes) {
  u32 single = Object(5, 2, 2);
  u32 branch = Object(7, 3, 1);
  // Node 0 has a single object with two batches, and node 1 reaches its one-batch object through a
  // branch, so both ways of attaching an object are coloured in one walk.
  u32 table = Table({{1, kNone, kSingle, single}, {kNone, kNone, kBranches, 0, {{branch, kNone}}}});
  struct Case {
    const char* name;
    u32 selection;
    std::vector<u32> spheres;  // node 0, node 1
    std::vector<u32> boxes;    // node 0's two batches, node 1's batch
  };
  // Selecting node 0 lights its sphere and both of its boxes, selecting one batch lights that box
  // alone, and selecting the branch object lights the boxes of that object.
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
    Store<u32>(context_, c.selection);
    Walk(table);
    const std::vector<SpherePoint> spheres = Spheres();
    const std::vector<BoxLines> boxes = Boxes();
    // Fatal checks, because the code below indexes both spheres and three boxes directly.
    ASSERT_EQ(spheres.size(), 2u) << c.name;
    ASSERT_EQ(boxes.size(), 3u) << c.name;
    std::vector<u32> sphere_colours;
    for (const SpherePoint& s : spheres) {
      sphere_colours.push_back(s.colour);
    }
    std::vector<u32> box_colours;
    for (const BoxLines& b : boxes) {
      box_colours.push_back(b.colour);
    }
    EXPECT_EQ(sphere_colours, c.spheres) << c.name;
    EXPECT_EQ(box_colours, c.boxes) << c.name;
    // The spheres are placed by their node's matrix, radius as stored: their
    // tops are at (5, 1, 2 + 2) and (107, 1, 2 + 3).
    EXPECT_EQ((std::array<f32, 3>{spheres[0].x, spheres[0].y, spheres[0].top}), (std::array<f32, 3>{5, 1, 4}))
        << c.name;
    EXPECT_EQ((std::array<f32, 3>{spheres[1].x, spheres[1].y, spheres[1].top}), (std::array<f32, 3>{107, 1, 5}))
        << c.name;
    // The boxes: the batch's extent vector through its own transform, then
    // the node's matrix (node 1 sits at x = 100).
    const orv::testing::DebugLineBounds& b1 = boxes[1].bounds;
    // Box 1 is the second batch of node 0, with extent (2, 2, 3) around the origin. The sphere's
    // centre at x = 5 has no influence on it.
    EXPECT_EQ((std::array<f32, 6>{b1.min[0], b1.min[1], b1.min[2], b1.max[0], b1.max[1], b1.max[2]}),
              (std::array<f32, 6>{-2, -2, -3, 2, 2, 3}))
        << c.name;
    const orv::testing::DebugLineBounds& b2 = boxes[2].bounds;
    // The first batch of the branch object has x extent 1, and node 1 adds 100, hence 99 to 101.
    EXPECT_EQ((std::array<f32, 6>{b2.min[0], b2.min[1], b2.min[2], b2.max[0], b2.max[1], b2.max[2]}),
              (std::array<f32, 6>{99, -2, -3, 101, 2, 3}))
        << c.name;
  }
}

TEST_F(HierarchyGizmosTest, ATooSmallStackRaisesTheTrapAndLeavesTheRestOut) {
  u32 table = Table({{1, kNone, kSingle, Object(0, 1)},
                     {kNone, 2, kSingle, Object(0, 1)},
                     {kNone, 3, kSingle, Object(0, 1)},
                     {kNone, kNone, kSingle, Object(0, 1)}});
  ScopedLogCapture capture;
  // Capacity 2 is enough for the root, which is popped before its children are pushed. Children 1
  // and 2 then fill the stack and the push of 3 is refused, so 2 and 1 are still drawn and 3 is
  // missing.
  Walk(table, 2);
  EXPECT_TRUE(capture.Contains(kTrapText));
  EXPECT_EQ(SphereNodes(), (std::vector<u32>{0, 2, 1}));
  EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode);
}

TEST_F(HierarchyGizmosTest, MatrixAxesRunFromRowThreeAlongTheRows) {
  // Rows of length 1, 2 and 3 along x, y and z, with the origin (10, 20, 30) in row 3.
  u32 m = image_.Floats({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 10, 20, 30, 1});
  struct Case {
    // A factor on each row, not an absolute length: with 2 the axes extend by 2, 4 and 6, and with
    // 0 all three collapse to the origin.
    f32 length;
    std::array<std::array<f32, 3>, 3> ends;
  };
  const Case cases[] = {
      {0.0f, {{{10, 20, 30}, {10, 20, 30}, {10, 20, 30}}}},
      {2.0f, {{{12, 20, 30}, {10, 24, 30}, {10, 20, 36}}}},
  };
  for (const Case& c : cases) {
    ClearQueues();
    DrawMatrixAxes(m, c.length);
    const orv::testing::DebugLines lines = orv::testing::ReadDebugLines();
    // The lines are expected in row order, so the index selects both the colour and the expected
    // end.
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
