/*
 * Tests the drawing walk, the level-of-detail choice, the bind-pose matrices and the box
 * accumulation on small resources held in guest memory. A test describes nodes with
 * RenderResourceBuilder, and Place loads them, runs the real fix-up and sets up identity matrices
 * and visible nodes. The walk then runs with RecordDraw in place of the mesh drawing, and the
 * recorded batches and matrix addresses are compared in order. The camera and the level settings
 * are globals, so tests depend on SetUp, or on their own clean-up, to start from known values.
 */
#include "port/game/render/resources/node_hierarchy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <random>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/hierarchy/hierarchy_draw.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/renderer/scene_node_view.h"
#include "port/game/render/resources/render_resource.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/render_resource_builder.h"

namespace {

using orv::testing::RenderResourceBuilder;
using orv::testing::ScopedLogCapture;
using Node = RenderResourceBuilder::Node;
using Level = RenderResourceBuilder::Level;

constexpr u16 kMesh = kRenderNodeMesh;
constexpr u16 kLod = kRenderNodeLevelOfDetail;

struct Draw {
  u32 batch;
  u32 matrix;
  // Lets a whole list of draws be compared at once, order included.
  bool operator==(const Draw&) const = default;
};
// MeshDraw is a plain function pointer and can carry no state, so the recorder writes to this one
// static list. SetUp empties it for each test, and a test that walks more than once clears it in
// between.
std::vector<Draw>& Draws() {
  static std::vector<Draw> draws;
  return draws;
}
void RecordDraw(u32 batch, u32 /*node_matrices*/, u32 node_matrix) { Draws().push_back({batch, node_matrix}); }

class NodeHierarchyTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    Draws().clear();
    camera_ = GetActiveCamera();
    CameraBase& c = *Translate<CameraBase>(camera_);
    // The camera fields are written directly; with the dirty marks at 0 the camera does not claim
    // that anything has to be recomputed.
    c.viewDirty = 0;
    c.projectionDirty = 0;
    c.fieldOfView = 1.0f;
    // A weight of 0 switches the field-of-view correction off, so thresholds can be read as plain
    // distances.
    LodConstants() = {1.0f, 1.0f, 0.0f};
  }
  void TearDown() override {
    // The blocks are given back before the base class tears its part down.
    for (u32 block : blocks_) FreeMemory(block);
    GuestTest::TearDown();
  }
  // The resource loaded and fixed up; its node matrices are identities
  // unless set.
  u32 Place(const RenderResourceBuilder& b) {
    const std::vector<u8> bytes = b.Stored();
    const u32 block = AllocateMemory(static_cast<u32>(bytes.size()));
    tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));
    blocks_.push_back(block);
    // The fix-up answers the resource's address on success and 0 when it refuses it, so a badly
    // built resource shows up here.
    EXPECT_EQ(RenderResource::FixupAfterLoad(block, block, block), block);
    const u32 n = Translate<RenderResource>(block)->nodeCount;
    // matrices_ and visibility_ belong to the latest resource placed. Call SetMatrix after Place,
    // and finish with one resource before placing the next.
    matrices_ = image_.Reserve(64 * n);
    for (u32 i = 0; i < n; ++i) SetMatrix(i, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    visibility_ = image_.Reserve(n);
    for (u32 i = 0; i < n; ++i) Store<u8>(visibility_ + i, 1);
    return block;
  }
  void SetMatrix(u32 node, const std::array<f32, 16>& m) {
    // The 16 values are in row order with the translation at 12 to 14, 64 bytes a node.
    for (u32 k = 0; k < 16; ++k) Store<f32>(matrices_ + 64 * node + 4 * k, m[k]);
  }
  void Eye(f32 x, f32 y, f32 z) {
    CameraBase& c = *Translate<CameraBase>(camera_);
    c.eye[0] = x;
    c.eye[1] = y;
    c.eye[2] = z;
    c.eye[3] = 1.0f;
  }
  static u32 NodeAddress(u32 resource, u32 i) {
    return Load<u32>(Translate<RenderResource>(resource)->nodeTable + 4 * i);
  }
  // The word at +0x14 has two readings: the batch of a mesh node, or the number of levels of a
  // level-of-detail node.
  static u32 BatchOf(u32 resource, u32 i) { return Load<u32>(NodeAddress(resource, i) + 0x14); }
  // The index of the level entry the choice answers.
  u32 ChosenLevel(u32 resource, u32 node) {
    const u32 entry = SceneNode::SelectLevelOfDetail(NodeAddress(resource, node), matrices_ + 64 * node);
    // Level entries are 12 bytes, starting at the address held at +0x18: an entry 24 bytes in is
    // level 2. The node must have levels, since an answer of 0 would give a meaningless index.
    return (entry - Load<u32>(NodeAddress(resource, node) + 0x18)) / 12;
  }
  static RenderResourceBuilder LodResource(const std::vector<f32>& thresholds) {
    Node lod{.flags = kLod};
    // 0xFFFF means that the level leads to no further node, so the resource stays a single node.
    for (f32 t : thresholds) lod.levels.push_back({t, true, 0xFFFF});
    RenderResourceBuilder b;
    b.AddNode(lod);
    return b;
  }

  orv::testing::ImageBuilder image_;
  std::vector<u32> blocks_;
  u32 camera_ = 0;
  u32 matrices_ = 0;
  u32 visibility_ = 0;
};

TEST_F(NodeHierarchyTest, TheWalkVisitsANodeBeforeItsChildrenTheLastPushedFirst) {
  RenderResourceBuilder b;
  b.AddNode({.firstChild = 1, .flags = kMesh})
      .AddNode({.nextSibling = 2, .flags = kMesh})
      .AddNode({.firstChild = 3, .flags = kMesh})
      .AddNode({.flags = kMesh});
  const u32 r = Place(b);
  NodeHierarchy::WalkDrawing(r, matrices_, visibility_, RecordDraw);
  // Node 0 pushes 1 and then 2. Node 2 comes off first and pushes 3, which is drawn before node 1,
  // still waiting at the bottom.
  const u32 order[] = {0, 2, 3, 1};
  ASSERT_EQ(Draws().size(), 4u);
  for (u32 k = 0; k < 4; ++k) {
    EXPECT_EQ(Draws()[k], (Draw{BatchOf(r, order[k]), matrices_ + 64 * order[k]})) << "visit " << k;
  }
  EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode);
}

TEST_F(NodeHierarchyTest, VisibilityBytesAdmitOneFiveSixAndSevenAndChildrenOfHiddenNodesAreStillWalked) {
  RenderResourceBuilder b;
  b.AddNode({.firstChild = 1, .flags = kMesh}).AddNode({.flags = kMesh});
  const u32 r = Place(b);
  for (u8 v = 0; v < 8; ++v) {
    SCOPED_TRACE(static_cast<int>(v));
    Draws().clear();
    // Only the root's byte changes. The child's stays 1, so it is drawn for each value and is the
    // last draw whether or not the root appears.
    Store<u8>(visibility_, v);
    NodeHierarchy::WalkDrawing(r, matrices_, visibility_, RecordDraw);
    const bool drawn = v == 1 || v == 5 || v == 6 || v == 7;
    ASSERT_EQ(Draws().size(), drawn ? 2u : 1u);
    EXPECT_EQ(Draws().back().batch, BatchOf(r, 1));
  }
}

TEST_F(NodeHierarchyTest, ALevelOfDetailNodeDrawsItsLevelsBatchAndFollowsOnlyItsLevelsNode) {
  RenderResourceBuilder b;
  // Node 0 chooses level 1 (distance 4): no batch of its own, the level's
  // batch, and node 2 instead of its child 1.
  b.AddNode({.firstChild = 1, .flags = kLod, .levels = {{2.0f, true, 0xFFFF}, {10.0f, true, 2}}})
      .AddNode({.flags = kMesh})
      .AddNode({.flags = kLod, .levels = {{10.0f, true, 0xFFFF}}});
  const u32 r = Place(b);
  // These tests take the box to reach 1 from the origin, so an eye at x = 5 is 4 away: past level
  // 0's threshold of 2 and within level 1's 10.
  Eye(5, 0, 0);
  NodeHierarchy::WalkDrawing(r, matrices_, visibility_, RecordDraw);
  const u32 levels0 = Load<u32>(NodeAddress(r, 0) + 0x18);
  const u32 levels2 = Load<u32>(NodeAddress(r, 2) + 0x18);
  // Entry 1 starts at 12 and holds its batch at +4, hence 12 + 4. Node 2, reached through that
  // level, uses the matrix at 2 * 64 = 128. Node 1 must not appear.
  EXPECT_EQ(Draws(),
            (std::vector<Draw>{{Load<u32>(levels0 + 12 + 4), matrices_}, {Load<u32>(levels2 + 4), matrices_ + 128}}));
  // The chosen level leads nowhere: the branch ends there.
  Draws().clear();
  // Now 1.5 away, within the first threshold, and level 0 leads to no node.
  Eye(2.5f, 0, 0);
  NodeHierarchy::WalkDrawing(r, matrices_, visibility_, RecordDraw);
  EXPECT_EQ(Draws(), (std::vector<Draw>{{Load<u32>(levels0 + 4), matrices_}}));
}

TEST_F(NodeHierarchyTest, ANodeWithBothFlagsIsAMeshNodeAsItsFixupPreparedIt) {
  RenderResourceBuilder b;
  b.AddNode({.firstChild = 1, .flags = kMesh | kLod}).AddNode({.flags = kMesh});
  const u32 r = Place(b);
  Eye(5, 0, 0);
  NodeHierarchy::WalkDrawing(r, matrices_, visibility_, RecordDraw);
  // The mesh flag wins: the child chain is followed and the node's own batch is drawn.
  EXPECT_EQ(Draws(), (std::vector<Draw>{{BatchOf(r, 0), matrices_}, {BatchOf(r, 1), matrices_ + 64}}));
  EXPECT_EQ(SceneNode::SelectLevelOfDetail(NodeAddress(r, 0), matrices_), 0u) << "its batch is no level count";
}

TEST_F(NodeHierarchyTest, TheLevelFollowsTheCorrectedDistanceToTheBox) {
  struct Row {
    const char* name;
    std::vector<f32> thresholds;
    f32 eye[3];
    u32 minimum;
    u8 disable;
    LodImageConstants constants;
    f32 fov;
    u32 level;
  };
  const LodImageConstants plain{1.0f, 1.0f, 0.0f};
  // The first threshold not below the distance wins, so exactly 4 still belongs to a threshold of
  // 4, and the last level takes what lies beyond. The two field-of-view rows fit distance * (1 +
  // (fov - 1) * weight): 4 * (1 + 2 * 1) = 12 and 4 * (1 - 1 * 0.5) = 2. Uncorrected, those rows
  // would choose levels 0 and 2.
  const Row rows[] = {
      {"distance 4 reaches the second threshold", {2, 4, 10}, {5, 0, 0}, 0, 0, plain, 1, 1},
      {"distance 4 between 3.9 and 4.1", {2, 3.9f, 4.1f, 10}, {5, 0, 0}, 0, 0, plain, 1, 2},
      {"past every threshold but the last", {1, 2}, {50, 0, 0}, 0, 0, plain, 1, 1},
      {"inside the box", {0, 1}, {0.5f, 0.5f, 0.5f}, 0, 0, plain, 1, 0},
      {"at a corner's diagonal", {1.7f, 1.8f, 10}, {2, 2, 2}, 0, 0, plain, 1, 1},  // sqrt 3 = 1.732
      {"the minimum level 2", {10, 20, 30, 40}, {5, 0, 0}, 2, 0, plain, 1, 2},
      {"a minimum past the last level", {10, 20, 30, 40}, {5, 0, 0}, 9, 0, plain, 1, 3},
      {"disabled", {1, 2, 3}, {50, 0, 0}, 0, 1, plain, 1, 0},
      {"the field of view makes 4 into 12", {11, 12.5f, 20}, {5, 0, 0}, 0, 0, {1, 1, 1}, 3, 1},
      {"a narrower view brings it nearer", {1, 3, 20}, {5, 0, 0}, 0, 0, {1, 1, 0.5f}, 0, 1},  // 4 - 2
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a resource of its own, since the thresholds are part of it.
    const u32 r = Place(LodResource(row.thresholds));
    Eye(row.eye[0], row.eye[1], row.eye[2]);
    Translate<CameraBase>(camera_)->fieldOfView = row.fov;
    LodMinimumLevel() = row.minimum;
    LodDisable() = row.disable;
    LodConstants() = row.constants;
    EXPECT_EQ(ChosenLevel(r, 0), row.level);
  }
  // SetUp does not reset these two globals, so without this the last row's values would carry over
  // into later tests.
  LodMinimumLevel() = 0;
  LodDisable() = 0;
}

TEST_F(NodeHierarchyTest, TheBoxIsPlacedByTheNodeMatrix) {
  const u32 r = Place(LodResource({2, 4, 10}));
  // Moved 10 along x and turned a quarter about z: the box's x axis is the
  // world's y; half extents (1, 3, 1) then reach 3 along world x.
  Translate<RenderNode>(NodeAddress(r, 0))->halfExtents[1] = 3.0f;
  SetMatrix(0, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1});
  // The eye is 7 from the centre and the box reaches 3 towards it, leaving 4. Without the turn the
  // box would reach only 1, and a distance of 6 would choose level 2.
  Eye(17, 0, 0);
  EXPECT_EQ(ChosenLevel(r, 0), 1u) << "distance 4";
  // World y is the box's x, where it reaches 1: 5 - 1 = 4. Without the turn the reach would be 3,
  // and a distance of 2 would choose level 0.
  Eye(10, 5, 0);
  EXPECT_EQ(ChosenLevel(r, 0), 1u) << "distance 4 along the box's x";
}

TEST_F(NodeHierarchyTest, TheLandedWalksChooseTheirBranchThroughTheLevelChoice) {
  const u32 r = Place(LodResource({2, 4, 10}));
  Eye(5, 0, 0);
  const u32 levels = Load<u32>(NodeAddress(r, 0) + 0x18);
  // The answer is the address of the chosen entry itself, here the second one.
  EXPECT_EQ(SceneNode::UpdateWorldViewMatrix(NodeAddress(r, 0), matrices_), levels + 12);
  // A node without levels chooses none.
  Store<u32>(NodeAddress(r, 0) + 0x14, 0);
  EXPECT_EQ(SceneNode::SelectLevelOfDetail(NodeAddress(r, 0), matrices_), 0u);
}

TEST_F(NodeHierarchyTest, ARefusedResourceIsNotWalked) {
  RenderResourceBuilder b;
  b.AddNode({.flags = kMesh});
  const u32 r = Place(b);
  // A value the fix-up refuses. It is replaced before the walks run, so they stop because the
  // refusal was recorded and not because of the word itself.
  Store<u32>(r + 0x08, 0x8000);
  ScopedLogCapture log;
  ASSERT_EQ(RenderResource::FixupAfterLoad(r, r, r), 0u);
  Store<u32>(r + 0x08, 1);
  NodeHierarchy::WalkDrawing(r, matrices_, visibility_, RecordDraw);
  EXPECT_TRUE(Draws().empty());
  // 0 means not walked; a resource that merely has no nodes answers 1.
  EXPECT_EQ(RenderResource::WalkNodesC(r), 0u);
  EXPECT_EQ(RenderResource::WalkNodesB(r, 0), 0u);
}

TEST_F(NodeHierarchyTest, APendingStackPast128IsCutWithALogLine) {
  // A root with 200 children in one chain; its fix-up sees nothing wrong.
  RenderResourceBuilder b;
  b.AddNode({.firstChild = 1, .flags = kMesh});
  // All 201 indices are within the table, so only the stack's size can cut the chain.
  for (u16 i = 1; i <= 200; ++i) b.AddNode({.nextSibling = static_cast<u16>(i < 200 ? i + 1 : 0xFFFF), .flags = kMesh});
  const u32 r = Place(b);
  ScopedLogCapture log;
  NodeHierarchy::WalkDrawing(r, matrices_, visibility_, RecordDraw);
  // The root is popped before its children are pushed, so all 128 entries are free for them. The
  // push of child 129 fails and ends the chain, which leaves one message.
  EXPECT_EQ(Draws().size(), 129u) << "the root and the 128 children that fit";
  EXPECT_EQ(log.Messages().size(), 1u);
}

TEST_F(NodeHierarchyTest, BindPoseMatricesMatchADoublePrecisionReference) {
  RenderResourceBuilder b;
  const f32 h = static_cast<f32>(std::sqrt(0.5));
  b.AddNode({.translation = {1, 2, 3}, .rotation = {0, 0, h, h}});  // +90 degrees about z
  // A fixed seed repeats the same poses on each run, so a failure can be reproduced.
  std::mt19937 rng(0x5EED);
  std::uniform_real_distribution<f32> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<f32> positive(0.25f, 4.0f);
  // Together with the first node this makes 17, an odd number: on x86-64 eight pairs go through
  // the two-node path and the last node through the scalar one.
  for (u32 i = 0; i < 16; ++i) {
    glm::dquat q(unit(rng), unit(rng), unit(rng), unit(rng));
    // The matrix formulas hold for unit quaternions only.
    q = glm::normalize(q);
    b.AddNode({.translation = {unit(rng), unit(rng), unit(rng)},
               .rotation = {static_cast<f32>(q.x), static_cast<f32>(q.y), static_cast<f32>(q.z), static_cast<f32>(q.w)},
               .scale = {positive(rng), positive(rng), positive(rng)}});
  }
  const u32 r = Place(b);
  RenderResource::BuildBindPoseMatrices(r, matrices_);
  // The quarter turn maps x onto y.
  const f32 first[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  for (u32 k = 0; k < 16; ++k) EXPECT_NEAR(Load<f32>(matrices_ + 4 * k), first[k], 1e-6f) << k;
  const RenderResource& res = *Translate<RenderResource>(r);
  for (u32 i = 1; i <= 16; ++i) {
    SCOPED_TRACE(i);
    auto word = [](u32 a, u32 k) { return static_cast<double>(Load<f32>(a + 4 * k)); };
    const u32 qa = res.bindRotations + 16 * i, ta = res.bindTranslations + 16 * i, sa = res.bindScales + 16 * i;
    // glm's constructor takes w first while the resource stores x, y, z, w, hence the order 3, 0,
    // 1, 2.
    const glm::dmat3 rot = glm::mat3_cast(glm::dquat(word(qa, 3), word(qa, 0), word(qa, 1), word(qa, 2)));
    for (u32 row = 0; row < 3; ++row) {
      for (u32 col = 0; col < 3; ++col) {
        // Row k of the row-vector matrix is column k of glm's.
        EXPECT_NEAR(Load<f32>(matrices_ + 64 * i + 16 * row + 4 * col), word(sa, row) * rot[row][col], 2e-6 * 4)
            << row << "," << col;
      }
      EXPECT_EQ(Load<f32>(matrices_ + 64 * i + 16 * row + 12), 0.0f);
      // Compared exactly, because the translation words are copied and never computed.
      EXPECT_EQ(Load<f32>(matrices_ + 64 * i + 48 + 4 * row), Load<f32>(ta + 4 * row));
    }
    EXPECT_EQ(Load<f32>(matrices_ + 64 * i + 60), 1.0f);
  }
}

TEST_F(NodeHierarchyTest, ABoxWidensTheAccumulatorByItsPlacedCorners) {
  const u32 acc = image_.Reserve(sizeof(BoundsAccumulator));
  BoundsAccumulator& a = *Translate<BoundsAccumulator>(acc);
  // Starting from these values, the first box alone decides both corners.
  for (u32 k = 0; k < 4; ++k) {
    a.minimum[k] = kBoundsStartMinimum;
    a.maximum[k] = kBoundsStartMaximum;
  }
  // Placed 10 along x and doubled.
  const f32 t[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 10, 0, 0, 1};
  for (u32 k = 0; k < 16; ++k) a.transform[k / 4][k % 4] = t[k];
  // A box centred at (1, 0, 0), turned a quarter about z, half extents
  // (1, 2, 3): along world x it reaches 2, along y 1.
  const u32 box = image_.Reserve(80);
  // Sixteen matrix values, three half extents and one word that AddNodeBox does not read.
  const f32 m[20] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 2, 3, 0};
  for (u32 k = 0; k < 20; ++k) Store<f32>(box + 4 * k, m[k]);
  EXPECT_EQ(BoundsAccumulator::AddNodeBox(acc, box), 1u);
  // The centre x = 1 lands at 1 * 2 + 10 = 12 and the reach of 2 doubles to 4, giving 8 to 16. In
  // y the reach of 1 becomes 2, in z the 3 becomes 6.
  const f32 lo[3] = {(1 - 2) * 2 + 10.0f, -2, -6};
  const f32 hi[3] = {(1 + 2) * 2 + 10.0f, 2, 6};
  for (u32 k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(a.minimum[k], lo[k]) << k;
    EXPECT_FLOAT_EQ(a.maximum[k], hi[k]) << k;
  }
  // A second box inside the first changes nothing.
  for (u32 k = 16; k < 19; ++k) Store<f32>(box + 4 * k, 0.5f);
  BoundsAccumulator::AddNodeBox(acc, box);
  EXPECT_FLOAT_EQ(a.minimum[0], lo[0]);
  EXPECT_FLOAT_EQ(a.maximum[2], hi[2]);
}

}  // namespace
