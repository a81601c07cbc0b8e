/*
 * Builds small object hierarchies in guest memory, runs a tree walk over them with one visitor at
 * a time, and checks what the visitor recorded and where the walk ended. Batch, Mesh and Chain
 * build the data from the inside out, and WalkBatches or WalkObjects then hands the visitor to the
 * walk. Chain also notes its node count, which Stack puts into the walk's stack, so the chain must
 * exist before a walk starts. CurrentHierarchyNodeIndex tells a finished walk (kNoHierarchyNode)
 * from one that a visitor stopped (the index of the stopping node).
 */
#include "port/game/core/hierarchy/hierarchy_visitors.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/hierarchy/hierarchy_walk.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/particles/mesh_node.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/system/culling/frustum_planes.h"
#include "port/game/world/property_menu/property_node.h"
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
// The callback is bound as a plain guest function and cannot reach the fixture, so its record and
// its stop object live at file scope. SetUp resets both, or one test's calls would show up in the
// next.
std::vector<Call> g_calls;
u32 g_stop_object = 0;

// Records the call before it answers, so the object that stops the walk is also the last entry in
// g_calls. An answer of 0 ends the walk and 1 lets it go on.
u32 RecordingCallback(u32 context, u32 object) {
  g_calls.push_back({context, object});
  return object == g_stop_object ? 0 : 1;
}

// Holds defaults for every field, so that a test names only what it cares about: Batch({.flags =
// 0x20}) is a flagged batch with a zero sphere and no material.
struct BatchShape {
  f32 sphere[4] = {0, 0, 0, 0};
  u32 flags = 0;
  const char* material_name = nullptr;  // nullptr: no material
  bool unnamed_material = false;        // a material whose name word is 0
};

class HierarchyVisitorsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_calls.clear();
    g_stop_object = 0;
  }

  u32 Batch(const BatchShape& shape) {
    u32 batch = image_.Reserve(sizeof(MeshBatch), 16);
    MeshBatch& b = *Translate<MeshBatch>(batch);
    for (int k = 0; k < 4; ++k) {
      b.sphere[k] = shape.sphere[k];
    }
    b.flags = shape.flags;
    // There are three cases: a name gives a material whose name word points at the text,
    // unnamed_material alone gives a material whose name word is 0, and neither leaves
    // materialPart unwritten. When both are set the name wins.
    if (shape.material_name != nullptr || shape.unnamed_material) {
      u32 material = image_.Reserve(128, 4);
      Store<u32>(material + kMeshPartNameOffset, shape.material_name ? image_.Text(shape.material_name) : 0);
      b.materialPart = material;
    }
    return batch;
  }

  // A mesh node holding the given batches.
  u32 Mesh(const std::vector<u32>& batches, u32 bones = 0) {
    u32 mesh = image_.Reserve(sizeof(MeshNode), 16);
    // One spare word keeps the reservation from being empty when there are no batches; two batches
    // reserve 12 bytes. An entry may itself be 0, which the property tree test uses for a missing
    // batch.
    u32 table = image_.Reserve(static_cast<u32>(batches.size() * 4) + 4, 4);
    for (size_t i = 0; i < batches.size(); ++i) {
      Store<u32>(table + static_cast<u32>(i * 4), batches[i]);
    }
    Translate<MeshNode>(mesh)->batchCount = static_cast<u32>(batches.size());
    Translate<MeshNode>(mesh)->batchTable = table;
    Translate<MeshNode>(mesh)->boneCount = bones;
    return mesh;
  }

  // A chain of nodes, node i holding objects[i] and node i + 1 as its child.
  u32 Chain(const std::vector<u32>& objects) {
    u32 table = image_.Reserve(static_cast<u32>(objects.size() * 4), 4);
    for (size_t i = 0; i < objects.size(); ++i) {
      u32 node = image_.Reserve(sizeof(HierarchyNode), 4);
      HierarchyNode& n = *Translate<HierarchyNode>(node);
      // With three objects the child links are 1, 2 and kNone, so the walk meets the objects in
      // the order of the vector.
      n.firstChild = i + 1 < objects.size() ? static_cast<u16>(i + 1) : kNone;
      n.nextSibling = kNone;
      // The single-object flag goes with storing the object's own address in objectOrCount on the
      // next line; the two must be set together.
      n.flags = kSingle;
      n.objectOrCount = objects[i];
      Store<u32>(table + static_cast<u32>(i * 4), node);
    }
    // Stack reads this later, so walks must use the table of the latest Chain call.
    node_count_ = static_cast<u32>(objects.size());
    return table;
  }

  // Makes a new stack for each walk, so nothing carries over from an earlier one. The capacity
  // field must match the size given to SizeFor, and nodeCount comes from the last Chain.
  u32 Stack() {
    u32 stack = image_.Reserve(HierarchyWalkStack::SizeFor(16), 4);
    Translate<HierarchyWalkStack>(stack)->capacity = 16;
    Translate<HierarchyWalkStack>(stack)->nodeCount = node_count_;
    return stack;
  }

  // Runs walk B (batches) or D (the attached objects themselves).
  void WalkBatches(u32 table, u32 visitor) { WalkItemTreeB(Stack(), table, image_.Words({visitor})); }
  // Walk D hands over the attached objects themselves, so the tests that use it can attach plain
  // word blocks instead of meshes. The visitor travels in a one-word argument block that holds its
  // address.
  void WalkObjects(u32 table, u32 visitor) { WalkItemTreeD(Stack(), table, image_.Words({visitor})); }

  ImageBuilder image_;
  u32 node_count_ = 0;
};

// The flags are 0, 0x20, 0x1F and 0x21, and only the second and fourth have bit 0x20. The value
// 0x1F has every lower bit set, so a check for any nonzero flag would give 3 instead of 2.
TEST_F(HierarchyVisitorsTest, TheCountersCountEveryBatchAndTheFlaggedOnes) {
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

// The third word (+8) is compared with the key, and on a match the second word (+4) takes the
// source's third word: 0x1111 becomes 0x5555. The other object's 0xBEEE differs from the key in a
// single bit.
TEST_F(HierarchyVisitorsTest, TheReplacerRewritesOnlyObjectsWithTheKey) {
  u32 keyed = image_.Words({0, 0x1111, 0xBEEF});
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
  // Bind gives the host function a guest address, which is what the visitor's function field
  // holds.
  Translate<CallbackVisitor>(visitor)->function = ImageBuilder::Bind(::GuestEntry<&RecordingCallback>, "Callback");
  Translate<CallbackVisitor>(visitor)->context = 0xC0C0;
  g_stop_object = b;
  WalkObjects(table, visitor);
  // Object c is absent because the answer for b ended the walk, and the context arrives unchanged
  // with each call.
  EXPECT_EQ(g_calls, (std::vector<Call>{{0xC0C0, a}, {0xC0C0, b}}));
  EXPECT_EQ(CurrentHierarchyNodeIndex(), 1u) << "the walk stopped on the node whose visit answered 0";

  // A function address that nothing answers to is reported, not called.
  Translate<CallbackVisitor>(visitor)->function = 0x82FFFFF0;
  // The capture starts after the first walk, so the message can only come from the second one.
  ScopedLogCapture capture;
  WalkObjects(table, visitor);
  EXPECT_TRUE(capture.Contains("Nothing is registered at guest code 82FFFFF0; the visit is skipped"));
  // A skipped visit must not count as an answer of 0, or the index would stay on the first node.
  EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode) << "the walk went on";
}

// Each sphere spans centre minus radius to centre plus radius, and the radius lane is treated like
// the others. In lane 1 the spans are 2±1, 0±0 and 5±2, which gives 0 to 7. In lane 3 they are
// 1±1, 0±0 and 2±2, which gives 0 to 4.
TEST_F(HierarchyVisitorsTest, TheBoundsVisitorBoxesEverySphereOverAllFourLanes) {
  u32 table = Chain({Mesh({Batch({.sphere = {1, 2, 3, 1}}), Batch({.sphere = {-4, 0, 10, 0}})}),
                     Mesh({Batch({.sphere = {0, 5, 0, 2}})})});
  u32 visitor = image_.Object(BoundsVisitor::ClassTable(), sizeof(BoundsVisitor));
  BoundsVisitor& box = *Translate<BoundsVisitor>(visitor);
  // The box starts inside out, so the first sphere replaces both ends in every lane. Starting from
  // zeros would wrongly pull the origin into the box.
  for (int k = 0; k < 4; ++k) {
    box.minimum[k] = std::numeric_limits<f32>::max();
    box.maximum[k] = -std::numeric_limits<f32>::max();
  }
  WalkBatches(table, visitor);
  const f32 minimum[4] = {-4, 0, -2, 0};
  const f32 maximum[4] = {2, 7, 10, 4};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(f32{box.minimum[k]}, minimum[k]) << "lane " << k;
    EXPECT_EQ(f32{box.maximum[k]}, maximum[k]) << "lane " << k;
  }
}

// Adds a draw visitor and a known transform state to the fixture. View and projection are identity
// matrices, so the combined matrix a draw produces must equal the visitor's own matrix.
class SingleBatchDrawTest : public HierarchyVisitorsTest {
 protected:
  void SetUp() override {
    HierarchyVisitorsTest::SetUp();
    // Trace level lets even the finest render messages through, so a test that expects an empty
    // log proves more.
    tol::SetCategoryLevel("render", spdlog::level::trace);
    TransformCache& cache = GlobalTransformCache();
    for (int k = 0; k < 4; ++k) {
      // Steps of 5 hit elements 0, 5, 10 and 15, the diagonal of a 4x4 matrix.
      cache.view.m[k * 5] = 1.0f;
      cache.projection.m[k * 5] = 1.0f;
    }
    // Scales by 2, 3 and 4 on the diagonal, with the translation 5, 6, 7 in the last row. The
    // distinct values make a transposed or misplaced element show up.
    matrix_ = image_.Floats({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1});
    visitor_ = image_.Object(SingleBatchDrawVisitor::ClassTable(), sizeof(SingleBatchDrawVisitor));
    Translate<SingleBatchDrawVisitor>(visitor_)->paletteArgument = 0xAB;
    Translate<SingleBatchDrawVisitor>(visitor_)->matrix = matrix_;
  }
  void TearDown() override {
    // The category level outlives the fixture, so it is set back to info for the tests that
    // follow.
    tol::SetCategoryLevel("render", spdlog::level::info);
    HierarchyVisitorsTest::TearDown();
  }

  u32 matrix_ = 0;
  u32 visitor_ = 0;
};

TEST_F(SingleBatchDrawTest, AWalkWithoutTheTargetDrawsNothing) {
  u32 table = Chain({Mesh({Batch({})}), Mesh({Batch({})})});
  // No batch in the chain has this address, so both meshes are searched to the end and the render
  // state stays as it was.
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
  // The target is the second batch of the second node. The walk must pass two other batches first
  // and never reach the third node. The three bones give the mesh a palette to set.
  u32 skinned = Mesh({Batch({}), target}, 3);
  u32 table = Chain({Mesh({Batch({})}), skinned, Mesh({Batch({})})});
  Translate<SingleBatchDrawVisitor>(visitor_)->target = target;
  // A bit set beforehand shows that drawing adds to the flags: 0x100 becomes 0x102 rather than
  // 0x2.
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
  EXPECT_EQ(cache.dirty, 0x50u) << "the world's bits were set and the products made current";
  EXPECT_EQ(RenderStateFlags(), 0x102u);
  // The frustum came from the combined matrix: its left plane is column 3
  // plus column 0, (2, 0, 0, 6), normalised.
  const FrustumPlane& left = GlobalFrustumPlanes().planes[kLeftPlane];
  // The normal (2, 0, 0) has length 2, so dividing the plane by it gives a = 2 / 2 = 1 and d = 6 /
  // 2 = 3.
  EXPECT_EQ(f32{left.a}, 1.0f);
  EXPECT_EQ(f32{left.d}, 3.0f);
  // Only these two entries are kept from the log, and the comparison also fixes their order: the
  // bone palette must be set before the batch that uses it is drawn.
  EXPECT_EQ(log.Only({"SetBonePaletteConstants", "MeshBatch::Draw"}),
            (std::vector<std::string>{"SetBonePaletteConstants", "MeshBatch::Draw"}));
}

// Of the five table entries, the null batch, the one without a material and the one with an
// unnamed material add nothing, which leaves "hull" and "glass". Flag 0x20 on the second selects
// the flagged colour.
TEST_F(HierarchyVisitorsTest, ThePropertyTreeGetsOneChildPerNamedBatchInVisitOrder) {
  BatchPropertyNodeClassWords().table = 0x820A0000;
  BatchPropertyNodeClassWords().handler = 0x82110040;
  u32 named_a = Batch({.material_name = "hull"});
  u32 named_b = Batch({.flags = 0x20, .material_name = "glass"});
  u32 table = Chain({Mesh({0, Batch({}), Batch({.unnamed_material = true}), named_a}), Mesh({named_b})});
  u32 parent = image_.Reserve(sizeof(PropertyNode), 4);
  Translate<PropertyNode>(parent)->depth = 3;
  u32 visitor = image_.Object(PropertyTreeVisitor::ClassTable(), sizeof(PropertyTreeVisitor));
  Translate<PropertyTreeVisitor>(visitor)->parent = parent;
  Translate<PropertyTreeVisitor>(visitor)->value = 0x7777;
  WalkBatches(table, visitor);

  const PropertyNode& p = *Translate<PropertyNode>(parent);
  ASSERT_NE(p.firstChild, 0u);
  u32 first = p.firstChild;
  const PropertyActionNode& a = *Translate<PropertyActionNode>(first);
  // The children form a doubly linked list in visit order: the parent's firstChild is a, a's next
  // is b, and lastChild is b.
  ASSERT_NE(a.node.item.next, 0u) << "two named batches, two nodes";
  u32 second = a.node.item.next;
  const PropertyActionNode& b = *Translate<PropertyActionNode>(second);
  EXPECT_EQ(p.lastChild, second);
  EXPECT_EQ(b.node.item.next, 0u);
  EXPECT_EQ(a.node.item.prev, parent) << "the first child links back to its parent";
  EXPECT_EQ(b.node.item.prev, first);

  struct Expect {
    const PropertyActionNode& node;
    u32 batch;
    const char* name;
    u32 colour;
  };
  for (const Expect& e :
       {Expect{a, named_a, "hull", kBatchNodeColour}, Expect{b, named_b, "glass", kBatchNodeFlaggedColour}}) {
    EXPECT_EQ(e.node.node.item.table, 0x820A0000u);
    EXPECT_EQ(e.node.node.item.userWord, e.batch);
    EXPECT_EQ(e.node.context, e.batch);
    EXPECT_EQ(e.node.node.item.colour, e.colour) << e.name;
    // One level below the parent's depth of 3.
    EXPECT_EQ(e.node.node.depth, 4);
    EXPECT_EQ(e.node.activateCallback, 0x82110040u);
    EXPECT_EQ(e.node.alternateCallback, 0u);
    EXPECT_EQ(e.node.data, 0x7777u);
    EXPECT_EQ(std::string(Translate<char>(e.node.node.nameCopy)), e.name);
  }
}

// The 700-character name is cut to one character less than the label area, which leaves room for
// the terminating zero. The child's depth is the parent's plus one, so 255 wraps to 0.
TEST_F(HierarchyVisitorsTest, APropertyLabelIsCutToItsAreaAndTheDepthWraps) {
  std::string long_name(700, 'n');
  u32 table = Chain({Mesh({Batch({.material_name = long_name.c_str()})})});
  u32 parent = image_.Reserve(sizeof(PropertyNode), 4);
  Translate<PropertyNode>(parent)->depth = 255;
  u32 visitor = image_.Object(PropertyTreeVisitor::ClassTable(), sizeof(PropertyTreeVisitor));
  Translate<PropertyTreeVisitor>(visitor)->parent = parent;
  WalkBatches(table, visitor);
  const PropertyNode& child = *Translate<PropertyNode>(Translate<PropertyNode>(parent)->firstChild);
  EXPECT_EQ(std::string(Translate<char>(child.nameCopy)), long_name.substr(0, kBatchPropertyLabelSize - 1));
  EXPECT_EQ(child.depth, 0);
}

// The format adds to the length before the cut. The opening bracket uses one character, so two
// fewer than the area's size remain for the name, and the closing bracket is lost.
TEST_F(HierarchyVisitorsTest, APropertyLabelComesFromTheImagesFormatAndIsCutToItsArea) {
  std::string long_name(700, 'n');
  u32 table = Chain({Mesh({Batch({.material_name = "hull"}), Batch({.material_name = long_name.c_str()})})});
  u32 parent = image_.Reserve(sizeof(PropertyNode), 4);
  // Must be set before the walk, because the labels are made as the batches are visited.
  BatchPropertyNodeClassWords().labelFormat = image_.Text("[%s]");
  u32 visitor = image_.Object(PropertyTreeVisitor::ClassTable(), sizeof(PropertyTreeVisitor));
  Translate<PropertyTreeVisitor>(visitor)->parent = parent;
  WalkBatches(table, visitor);
  const PropertyNode& first = *Translate<PropertyNode>(Translate<PropertyNode>(parent)->firstChild);
  EXPECT_EQ(std::string(Translate<char>(first.nameCopy)), "[hull]");
  ASSERT_NE(first.item.next, 0u);
  EXPECT_EQ(std::string(Translate<char>(Translate<PropertyNode>(first.item.next)->nameCopy)),
            "[" + long_name.substr(0, kBatchPropertyLabelSize - 2));
}

}  // namespace
