/*
 * Runs the visitors through real walks over short node chains built in guest memory, then checks
 * their records, the published node index and the logs. Batch visitors get chains of mesh nodes,
 * while the replacer and the adapter get nodes that hold the objects directly. A walk that ran to
 * its end leaves kNoHierarchyNode as the index, and a stopped one leaves the stopping node's
 * index. The draw tests add a fixture whose view and projection are identities, so the combined
 * matrix must equal the visitor's own.
 */
#include "port/game/render/hierarchy/hierarchy_visitors.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/hierarchy/hierarchy_test_support.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/system/culling/frustum_planes.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

constexpr u16 kNone = kNoHierarchyNode;
constexpr u16 kSingle = kHierarchyNodeSingleObject;

struct Call {
  u32 context;
  u32 object;
  bool operator==(const Call&) const = default;
};
// The callback is a plain function with no access to the fixture, so it records into globals,
// which SetUp clears because they outlive a test.
std::vector<Call> g_calls;
u32 g_stop_object = 0;

u32 RecordingCallback(u32 context, u32 object) {
  // Recorded before the stop is decided, so the stopping object is in the list too.
  g_calls.push_back({context, object});
  return object == g_stop_object ? 0 : 1;
}

class HierarchyVisitorsTest : public HierarchyBatchTest {
 protected:
  void SetUp() override {
    HierarchyBatchTest::SetUp();
    g_calls.clear();
    // No object in these tests lies at address 0, so 0 means that nothing stops the walk.
    g_stop_object = 0;
  }
};

TEST_F(HierarchyVisitorsTest, TheCountersCountEveryBatchAndTheFlaggedOnes) {
  // 0x20 and 0x21 contain the counted bit, while 0x1F sets the five bits below it and must not
  // count: four batches, two flagged.
  u32 table =
      Chain({Mesh({Batch({}), Batch({.flags = 0x20})}), Mesh({Batch({.flags = 0x1F}), Batch({.flags = 0x21})})});
  u32 counter = image_.Object(BatchCounter::ClassTable(), sizeof(BatchCounter));
  u32 flagged = image_.Object(FlaggedBatchCounter::ClassTable(), sizeof(FlaggedBatchCounter));
  WalkBatches(table, counter);
  WalkBatches(table, flagged);
  EXPECT_EQ(Translate<BatchCounter>(counter)->count, 4u);
  EXPECT_EQ(Translate<FlaggedBatchCounter>(flagged)->count, 4u);
  EXPECT_EQ(Translate<FlaggedBatchCounter>(flagged)->flaggedCount, 2u);
}

TEST_F(HierarchyVisitorsTest, TheReplacerRewritesOnlyObjectsWithTheKey) {
  u32 keyed = image_.Words({0, 0x1111, 0xBEEF});
  // The third word is one less than the key, and the second differs from the replacement, so a
  // wrong match would show.
  u32 other = image_.Words({0, 0x2222, 0xBEEE});
  u32 source = image_.Words({0, 0, 0x5555});
  u32 table = Chain({keyed, other});
  u32 visitor = image_.Object(ReplaceVisitor::ClassTable(), sizeof(ReplaceVisitor));
  Translate<ReplaceVisitor>(visitor)->key = 0xBEEF;
  Translate<ReplaceVisitor>(visitor)->source = source;
  WalkObjects(table, visitor);
  EXPECT_EQ(Load<u32>(keyed + 4), 0x5555u);
  EXPECT_EQ(Load<u32>(other + 4), 0x2222u) << "a third word other than the key leaves the object untouched";
  EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode);
}

TEST_F(HierarchyVisitorsTest, TheAdapterForwardsContextAndObjectAndItsAnswerStopsTheWalk) {
  u32 a = image_.Words({1});
  u32 b = image_.Words({2});
  u32 c = image_.Words({3});
  u32 table = Chain({a, b, c});
  u32 visitor = image_.Object(CallbackVisitor::ClassTable(), sizeof(CallbackVisitor));
  Translate<CallbackVisitor>(visitor)->function = ImageBuilder::Bind(::GuestEntry<&RecordingCallback>, "Callback");
  Translate<CallbackVisitor>(visitor)->context = 0xC0C0;
  // Stopping on the middle object proves both halves: a was passed, and c is never offered.
  g_stop_object = b;
  WalkObjects(table, visitor);
  EXPECT_EQ(g_calls, (std::vector<Call>{{0xC0C0, a}, {0xC0C0, b}}));
  EXPECT_EQ(CurrentHierarchyNodeIndex(), 1u) << "the walk stopped on the node whose visit answered 0";

  // A function address that nothing answers to is reported, not called.
  Translate<CallbackVisitor>(visitor)->function = 0x82FFFFF0;
  ScopedLogCapture capture;
  // g_stop_object still names b, yet this walk reaches the end, because the callback is not
  // entered.
  WalkObjects(table, visitor);
  EXPECT_TRUE(capture.Contains("Nothing is registered at guest code 82FFFFF0; the visit is skipped"));
  EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode) << "the walk went on";
}

TEST_F(HierarchyVisitorsTest, TheBoundsVisitorBoxesEverySphereOverAllFourLanes) {
  u32 table = Chain({Mesh({Batch({.sphere = {1, 2, 3, 1}}), Batch({.sphere = {-4, 0, 10, 0}})}),
                     Mesh({Batch({.sphere = {0, 5, 0, 2}})})});
  u32 visitor = image_.Object(BoundsVisitor::ClassTable(), sizeof(BoundsVisitor));
  BoundsVisitor& box = *Translate<BoundsVisitor>(visitor);
  // The box starts inverted so that the first sphere sets both sides. The lowest value is -max(),
  // since min() is the smallest positive normal number.
  for (int k = 0; k < 4; ++k) {
    box.minimum[k] = std::numeric_limits<f32>::max();
    box.maximum[k] = -std::numeric_limits<f32>::max();
  }
  WalkBatches(table, visitor);
  // Lane 0 gets 0 to 2, -4 to -4 and -2 to 2 from the three spheres, hence -4 to 2. Lane 3 holds
  // the radii 1, 0 and 2, so its minimum stays 0 and its maximum is 2 + 2 = 4.
  const f32 minimum[4] = {-4, 0, -2, 0};
  const f32 maximum[4] = {2, 7, 10, 4};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(f32{box.minimum[k]}, minimum[k]) << "lane " << k;
    EXPECT_EQ(f32{box.maximum[k]}, maximum[k]) << "lane " << k;
  }
}

class SingleBatchDrawTest : public HierarchyVisitorsTest {
 protected:
  void SetUp() override {
    HierarchyVisitorsTest::SetUp();
    // At trace level even the quietest render messages reach a capture, which gives the check for
    // an empty log its force. TearDown sets the level back to info.
    tol::SetCategoryLevel("render", spdlog::level::trace);
    TransformCache& cache = GlobalTransformCache();
    for (int k = 0; k < 4; ++k) {
      // Steps of 5 hit the diagonal elements 0, 5, 10 and 15.
      cache.view.m[k * 5] = 1.0f;
      cache.projection.m[k * 5] = 1.0f;
    }
    // The three scales and the translation in the last row are all different, so a swapped or
    // transposed element would show.
    matrix_ = image_.Floats({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1});
    visitor_ = image_.Object(SingleBatchDrawVisitor::ClassTable(), sizeof(SingleBatchDrawVisitor));
    Translate<SingleBatchDrawVisitor>(visitor_)->paletteArgument = 0xAB;
    Translate<SingleBatchDrawVisitor>(visitor_)->matrix = matrix_;
  }
  void TearDown() override {
    tol::SetCategoryLevel("render", spdlog::level::info);
    HierarchyVisitorsTest::TearDown();
  }

  u32 matrix_ = 0;
  u32 visitor_ = 0;
};

TEST_F(SingleBatchDrawTest, AWalkWithoutTheTargetDrawsNothing) {
  u32 table = Chain({Mesh({Batch({})}), Mesh({Batch({})})});
  Translate<SingleBatchDrawVisitor>(visitor_)->target = 0x12345670;
  ScopedLogCapture capture;
  WalkBatches(table, visitor_);
  EXPECT_EQ(Translate<SingleBatchDrawVisitor>(visitor_)->drawn, 0);
  EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode);
  EXPECT_TRUE(capture.Messages().empty());
  EXPECT_EQ(RenderStateFlags(), 0u);
}

TEST_F(SingleBatchDrawTest, TheTargetIsDrawnWithTheVisitorsMatrixAndEndsTheWalk) {
  u32 target = Batch({});
  // The target is the second batch, so one in the same node is passed over first. The 3 bones make
  // the palette call happen.
  u32 skinned = Mesh({Batch({}), target}, 3);
  u32 table = Chain({Mesh({Batch({})}), skinned, Mesh({Batch({})})});
  Translate<SingleBatchDrawVisitor>(visitor_)->target = target;
  // A bit set beforehand shows that the draw adds its flag instead of overwriting: 0x100 | 0x2 =
  // 0x102.
  RenderStateFlags() = 0x100;
  tol::system::ScopedCallLog log;
  WalkBatches(table, visitor_);

  EXPECT_EQ(Translate<SingleBatchDrawVisitor>(visitor_)->drawn, 1);
  EXPECT_EQ(CurrentHierarchyNodeIndex(), 1u) << "the walk stopped at the target's node";
  const TransformCache& cache = GlobalTransformCache();
  for (u32 k = 0; k < 16; ++k) {
    EXPECT_EQ(f32{cache.world.m[k]}, Load<f32>(matrix_ + k * 4)) << "world element " << k;
    EXPECT_EQ(f32{cache.worldViewProjection.m[k]}, Load<f32>(matrix_ + k * 4)) << "combined element " << k;
  }
  // The visitor sets 0x51, and Update clears bit 0 of it.
  EXPECT_EQ(cache.dirty, 0x50u) << "the world's bits were set and the products made current";
  EXPECT_EQ(RenderStateFlags(), 0x102u);
  // The frustum came from the combined matrix: its left plane is column 3
  // plus column 0, (2, 0, 0, 6), normalised.
  const FrustumPlane& left = GlobalFrustumPlanes().planes[kLeftPlane];
  // The normal (2, 0, 0) has length 2, so dividing the plane by it gives a = 1 and d = 6 / 2 = 3.
  EXPECT_EQ(f32{left.a}, 1.0f);
  EXPECT_EQ(f32{left.d}, 3.0f);
  // One entry of each name, in this order: the palette is set before the draw, and no other batch
  // is drawn.
  EXPECT_EQ(log.Only({"SetBonePaletteConstants", "MeshBatch::Draw"}),
            (std::vector<std::string>{"SetBonePaletteConstants", "MeshBatch::Draw"}));
}

}  // namespace
