/*
 * Checks the drawing walk and the bounds visit on small hierarchies built by hand in guest memory.
 * The fixture installs two host functions as the visitor classes' Visit, so a test can read from
 * g_seen which items were offered and in what order, and can script the visitor's answer through
 * g_results. Drawing is observed through log messages of the render category, which is why the
 * fixture raises that category to trace level. A walk test builds meshes, then nodes, then the
 * node table and visibility bytes, and passes them to Draw, which supplies a new work stack and
 * clears the previous result. The bounds test runs no walk and sets the current node index itself.
 */
#include "port/game/render/hierarchy/hierarchy_draw.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/renderer/transform_cache.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

constexpr u16 kNone = kNoHierarchyNode;

// What the request visitor saw: the scene node named while it ran, the item.
struct Seen {
  // Read from CurrentSceneNode() during the visit; the tests expect it to be the mesh whose items
  // are being visited.
  u32 scene_node;
  u32 item;
  bool operator==(const Seen&) const = default;
};
// File-scope because the visit functions are plain functions without access to the fixture. Both
// containers outlive a test, so SetUp must empty them.
std::vector<Seen> g_seen;
std::map<u32, u8> g_results;  // item -> result byte the visitor stores

// The answer travels in the visitor's result byte, not in the return value, which is 1 even for a
// hit. An item without an entry in g_results leaves the byte as the walk initialised it.
u8 RequestVisit(u32 visitor, u32 item) {
  g_seen.push_back({CurrentSceneNode(), item});
  if (auto it = g_results.find(item); it != g_results.end()) {
    Translate<DrawRequestVisitor>(visitor)->result = it->second;
  }
  return 1;
}

// Widens the visitor's corners over the three-float points its items are.
u8 BoundsVisit(u32 visitor, u32 item) {
  ItemBoundsVisitor& v = *Translate<ItemBoundsVisitor>(visitor);
  for (u32 k = 0; k < 3; ++k) {
    f32 p = Load<f32>(item + k * 4);
    // Two separate tests rather than an else, because the first point has to set both corners:
    // they start inverted, with the minimum above and the maximum below every real coordinate.
    if (p < v.minimum[k]) v.minimum[k] = p;
    if (p > v.maximum[k]) v.maximum[k] = p;
  }
  return 1;
}

class HierarchyDrawTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_seen.clear();
    g_results.clear();
    tol::SetCategoryLevel("render", spdlog::level::trace);
    HierarchyVisitorClasses& classes = HierarchyVisitorClassTables();
    // Visit takes the second entry of each table; the first stays 0. The tables are rebuilt for
    // each test because they live in that test's image memory.
    classes.requestVisitor = image_.DispatchTable({0, ImageBuilder::Bind(::GuestEntry<&RequestVisit>, "RequestVisit")});
    classes.requestVisitorBase = image_.DispatchTable({0, 0});
    classes.boundsVisitor = image_.DispatchTable({0, ImageBuilder::Bind(::GuestEntry<&BoundsVisit>, "BoundsVisit")});
    // Room for eight 64-byte node matrices, so a table in these tests may hold at most eight
    // nodes.
    matrices_ = image_.Reserve(64 * 8, 16);
    request_ = image_.Reserve(sizeof(DrawRequest), 4);
  }
  void TearDown() override {
    tol::SetCategoryLevel("render", spdlog::level::info);
    GuestTest::TearDown();
  }

  // A mesh node whose batches are the given words.
  u32 Mesh(std::vector<u32> batches) {
    u32 mesh = image_.Reserve(sizeof(MeshNode), 4);
    // The extra word keeps the reservation non-empty for a mesh without batches. The batch words
    // are stored unchecked: RequestVisit only records them, so a made-up value such as 0xA0 will
    // do there, while BoundsVisit reads them as addresses of points.
    u32 table = image_.Reserve(static_cast<u32>(batches.size() * 4) + 4, 4);
    for (size_t i = 0; i < batches.size(); ++i) {
      Store<u32>(table + static_cast<u32>(i * 4), batches[i]);
    }
    Translate<MeshNode>(mesh)->batchCount = static_cast<u32>(batches.size());
    Translate<MeshNode>(mesh)->batchTable = table;
    return mesh;
  }

  // With branches given, the object argument is replaced by the branch count, since both share one
  // field. The flags are not derived from the branches, so the caller has to pass
  // kHierarchyNodeBranches as well.
  u32 Node(u16 first, u16 sibling, u16 flags, u32 object, std::vector<std::pair<u32, u16>> branches = {}) {
    u32 node = image_.Reserve(sizeof(HierarchyNode), 4);
    HierarchyNode& n = *Translate<HierarchyNode>(node);
    n.firstChild = first;
    n.nextSibling = sibling;
    n.flags = flags;
    n.objectOrCount = object;
    if (!branches.empty()) {
      n.objectOrCount = static_cast<u32>(branches.size());
      n.branches = image_.Reserve(static_cast<u32>(branches.size() * sizeof(HierarchyBranch)), 4);
      for (size_t i = 0; i < branches.size(); ++i) {
        n.Branch(static_cast<u32>(i)).object = branches[i].first;
        n.Branch(static_cast<u32>(i)).child = branches[i].second;
      }
    }
    return node;
  }

  // Position in the list is the node index that child and sibling links, visibility bytes and
  // matrices refer to.
  u32 Table(std::vector<u32> nodes) {
    u32 table = image_.Reserve(static_cast<u32>(nodes.size() * 4), 4);
    for (size_t i = 0; i < nodes.size(); ++i) {
      Store<u32>(table + static_cast<u32>(i * 4), nodes[i]);
    }
    return table;
  }

  u32 Visibility(std::vector<u8> bytes) { return image_.Bytes(bytes.data(), static_cast<u32>(bytes.size())); }

  // The result must be cleared before each walk, because a non-zero byte left by an earlier hit
  // would stop the next one at once. The node count has to cover the whole table.
  void Draw(u32 table, u32 visibility, u32 target, u32 node_count) {
    Translate<DrawRequest>(request_)->target = target;
    Translate<DrawRequest>(request_)->result = 0;
    ScopedHierarchyWalkStack stack(16, node_count);
    SceneNode::DrawSubtree(stack.address(), matrices_, table, visibility, request_);
  }

  static std::vector<std::string> Draws(const ScopedLogCapture& capture) {
    std::vector<std::string> draws;
    for (const std::string& m : capture.Messages()) {
      // A search from the end limited to position 0 matches only at the start of the message, so
      // this is a prefix test.
      if (m.rfind("draw mesh node", 0) == 0) draws.push_back(m);
    }
    return draws;
  }
  // Must follow the wording of the draw's log message exactly. The matrix is the 64-byte entry of
  // the node index, so index 1 gives matrices_ + 64.
  std::string DrawLine(u32 mesh, u32 index) const {
    return fmt::format("draw mesh node {:08X} matrices {:08X} matrix {:08X}", mesh, matrices_, matrices_ + 64 * index);
  }

  ImageBuilder image_;
  u32 matrices_ = 0;
  u32 request_ = 0;
};

TEST_F(HierarchyDrawTest, VisibilityBytesAdmitOnlyShownNodesAndTheOverride) {
  const std::vector<u8> admitted = {1, 5, 6, 7};
  // Running through all 256 values also proves that the upper five bits are ignored: 0x09 is
  // admitted just like 0x01.
  for (u32 b = 0; b < 256; ++b) {
    bool expected = ((b & 3) == 1) || ((b & 6) == 6);
    EXPECT_EQ(IsHierarchyNodeAdmitted(static_cast<u8>(b)), expected) << "visibility byte " << b;
  }
  for (u8 b : admitted) EXPECT_TRUE(IsHierarchyNodeAdmitted(b));
  EXPECT_FALSE(IsHierarchyNodeAdmitted(0x03)) << "the override bit without 0x04 hides a shown node";
}

TEST_F(HierarchyDrawTest, WithNoNodeAdmittedNothingIsDrawnOrVisited) {
  u32 mesh = Mesh({0xB0});
  u32 table =
      Table({Node(1, kNone, kHierarchyNodeSingleObject, mesh), Node(kNone, kNone, kHierarchyNodeSingleObject, mesh)});
  ScopedLogCapture capture;
  // Byte 0 has no shown bit, and 3 is shown but overridden without 0x04, so neither node is
  // admitted. Both nodes carry the target, so admitting either one would leave a draw message.
  Draw(table, Visibility({0, 3}), mesh, 2);
  EXPECT_TRUE(Draws(capture).empty());
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(Translate<DrawRequest>(request_)->result, 0);
  EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode);
}

TEST_F(HierarchyDrawTest, TheTargetIsDrawnOnceAndTheResultIsTheVisitorsAnswer) {
  // The drawn node's batches are records (never set up, so not drawn).
  const u32 b0 = image_.Reserve(sizeof(MeshBatch), 16);
  const u32 b1 = image_.Reserve(sizeof(MeshBatch), 16);
  u32 other = Mesh({0xA0});
  u32 target = Mesh({b0, b1});
  u32 table = Table(
      {Node(1, kNone, kHierarchyNodeSingleObject, other), Node(kNone, kNone, kHierarchyNodeSingleObject, target)});
  // Sixteen different values in node 1's matrix make a copy from another node or in another
  // element order show up in the world matrix.
  for (u32 k = 0; k < 16; ++k) Store<f32>(matrices_ + 64 + 4 * k, f32(k + 1));
  // Cleared first so that bit 2 found afterwards must have been set by this draw.
  MatrixChangeFlags() = 0;
  {
    ScopedLogCapture capture;
    Draw(table, Visibility({1, 1}), target, 2);
    EXPECT_EQ(Draws(capture), (std::vector<std::string>{DrawLine(target, 1)}));
    for (u32 k = 0; k < 16; ++k) {
      EXPECT_EQ(f32{GlobalTransformCache().world.m[k]}, f32(k + 1)) << "the node draw made node 1's matrix the world";
    }
    EXPECT_EQ(MatrixChangeFlags() & 2u, 2u);
    EXPECT_EQ(g_seen, (std::vector<Seen>{{other, 0xA0}, {target, b0}, {target, b1}}));
    EXPECT_EQ(Translate<DrawRequest>(request_)->result, 0) << "the visitor's 0 overwrites the 1 of the draw";
    EXPECT_EQ(CurrentSceneNode(), 0u);
  }
  g_seen.clear();
  g_results[0xA0] = 1;  // the first node's object is the hit
  ScopedLogCapture capture;
  Draw(table, Visibility({1, 1}), target, 2);
  EXPECT_TRUE(Draws(capture).empty()) << "after a hit later nodes are neither drawn nor visited";
  EXPECT_EQ(g_seen, (std::vector<Seen>{{other, 0xA0}}));
  EXPECT_EQ(Translate<DrawRequest>(request_)->result, 1);
}

TEST_F(HierarchyDrawTest, ChildrenArePushedTogetherSoTheLastChildComesFirst) {
  // 0 -> children 1 and 2 (1's sibling 2); 2 -> 3: processed 0, 2, 3, 1.
  std::vector<u32> meshes = {Mesh({0x10}), Mesh({0x11}), Mesh({0x12}), Mesh({0x13})};
  u32 table = Table({Node(1, kNone, kHierarchyNodeSingleObject, meshes[0]),
                     Node(kNone, 2, kHierarchyNodeSingleObject, meshes[1]),
                     Node(3, kNone, kHierarchyNodeSingleObject, meshes[2]),
                     Node(kNone, kNone, kHierarchyNodeSingleObject, meshes[3])});
  // Target 0 is the address of none of the meshes, so only the visits record the order. Node 0
  // pushes 1 and then 2; 2 is popped first and pushes 3, which is popped before the waiting 1.
  Draw(table, Visibility({1, 1, 1, 1}), 0, 4);
  std::vector<u32> items;
  for (const Seen& s : g_seen) items.push_back(s.item);
  EXPECT_EQ(items, (std::vector<u32>{0x10, 0x12, 0x13, 0x11}));
}

TEST_F(HierarchyDrawTest, ALoopInDamagedChildLinksEndsWithEachNodeVisitedOnce) {
  // 0 -> 1 -> 0: the child's child link leads back to the root.
  const u32 root = Mesh({0x71});
  const u32 child = Mesh({0x72});
  u32 table =
      Table({Node(1, kNone, kHierarchyNodeSingleObject, root), Node(0, kNone, kHierarchyNodeSingleObject, child)});
  // The walk meets node 0 again through node 1's child link, and the second meeting must add
  // neither a visit nor another push of node 1.
  Draw(table, Visibility({1, 1}), 0, 2);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{root, 0x71}, {child, 0x72}}));
  EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode);
}

TEST_F(HierarchyDrawTest, ABranchNodeContinuesWithItsSelectedBranch) {
  // The selected branch (the first) names node 1 and carries the candidate;
  // node 2 hangs from the second branch and is never reached.
  u32 selected = Mesh({0x51});
  u32 below = Mesh({0x61});
  u32 table = Table({Node(kNone, kNone, kHierarchyNodeBranches, 0, {{selected, 1}, {Mesh({0x52}), 2}}),
                     Node(kNone, kNone, kHierarchyNodeSingleObject, below),
                     Node(kNone, kNone, kHierarchyNodeSingleObject, Mesh({0x62}))});
  // All three nodes are visible, so the missing items 0x52 and 0x62 can only be due to the branch
  // selection, not to visibility.
  Draw(table, Visibility({1, 1, 1}), 0, 3);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{selected, 0x51}, {below, 0x61}}));
}

TEST_F(HierarchyDrawTest, BoundsWidenBySpherePlacedWithTheCurrentNodesMatrix) {
  u32 points = image_.Floats({0, 0, 0, 2, 4, 6});
  u32 object = Mesh({points, points + 12});
  // Node 1's matrix: identity moved by (10, 0, 0).
  for (u32 k = 0; k < 4; ++k) Store<f32>(matrices_ + 64 + k * 20, 1.0f);
  Store<f32>(matrices_ + 64 + 48, 10.0f);
  // The matrix array address is the owner's second word, which is why AddObject is instantiated
  // with offset 4.
  u32 owner = image_.Words({0, matrices_});
  u32 accumulator = image_.Reserve(sizeof(HierarchyBounds), 16);
  HierarchyBounds& box = *Translate<HierarchyBounds>(accumulator);
  for (u32 k = 0; k < 4; ++k) {
    // The corners start inverted so that the sphere replaces them. The fourth lane gets other
    // start values, which shows that it is widened too.
    box.minimum[k] = k < 3 ? 100.0f : 5.0f;
    box.maximum[k] = k < 3 ? -100.0f : -5.0f;
  }
  box.owner = owner;
  // No walk runs here, so the index that selects the 64-byte matrix is set by hand.
  CurrentHierarchyNodeIndex() = 1;

  EXPECT_EQ(HierarchyBounds::AddObject<4>(accumulator, object), 1u);
  // Centre (1, 2, 3) moved to (11, 2, 3); radius half the longest side, 3.
  const f32 want_min[4] = {8, -1, 0, 0};
  const f32 want_max[4] = {14, 5, 6, 6};
  for (u32 k = 0; k < 4; ++k) {
    EXPECT_EQ(f32{box.minimum[k]}, want_min[k]) << "minimum " << k;
    EXPECT_EQ(f32{box.maximum[k]}, want_max[k]) << "maximum " << k;
  }

  // An object whose items widen nothing leaves the corners as they are.
  EXPECT_EQ(HierarchyBounds::AddObject<4>(accumulator, Mesh({})), 1u);
  for (u32 k = 0; k < 4; ++k) {
    EXPECT_EQ(f32{box.minimum[k]}, want_min[k]) << "minimum " << k;
    EXPECT_EQ(f32{box.maximum[k]}, want_max[k]) << "maximum " << k;
  }
}

}  // namespace
