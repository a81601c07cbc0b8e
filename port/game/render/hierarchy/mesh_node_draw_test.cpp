/*
 * Draws mesh nodes with MeshNode::Draw and MeshNode::DrawSimple and checks which of their batches
 * get through and in what order. The full path is watched through a recording object stored in
 * SharedEffect, the simple path through the call log, and the filters are recording objects linked
 * from DrawFilterList. The fixture builds nodes and batches in guest memory; the tests then vary
 * the culling switch, the filter list and the world matrix. Those are globals, so SetUp sets them
 * afresh and TearDown unhooks the recorders before they are destroyed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/materials/material_draw.h"
#include "port/game/render/materials/material_test_support.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/render/resources/mesh.h"
#include "port/game/system/culling/frustum_planes.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::RecordingClass;

// Byte offsets into a dispatch table of 4-byte words: 4 is the second operation, 8 the third.
constexpr u32 kSinkOffer = 4;
constexpr u32 kFilterVeto = 8;

// Mesh nodes over ready batches, with identity view and projection so that
// clip space is the node's space: x and y in [-1, 1], z in [0, 1]. The
// render sink records every batch the full batch draw is given.
class MeshNodeDrawTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    material_test::MakeDevice(image_);
    MaterialDrawStandIns() = MaterialDrawStandInAnswers{};
    MeshCullingEnabled() = 1;
    DrawFilterList() = 0;
    identity_ = Matrix(0, 0, 0);
    TransformCache::SetView(identity_);
    TransformCache::SetProjection(identity_);
    sink_class_.emplace(image_);
    SharedEffect() = image_.Words({sink_class_->table()});
    mesh_ = image_.Reserve(sizeof(Mesh), 16);
    *Translate<Mesh>(mesh_) = Mesh{};
    Translate<Mesh>(mesh_)->stride = 16;
  }
  void TearDown() override {
    // Both globals are cleared while the recording classes still exist, so neither is left naming
    // an object whose dispatch table belongs to a destroyed class.
    SharedEffect() = 0;
    DrawFilterList() = 0;
    filter_classes_.clear();
    sink_class_.reset();
    GuestTest::TearDown();
  }

  // An identity matrix translated by (x, y, z).
  u32 Matrix(f32 x, f32 y, f32 z) {
    const u32 m = image_.Reserve(64, 16);
    // i % 5 == 0 picks words 0, 5, 10 and 15, the diagonal. The translation goes to words 12 to
    // 14, which are bytes 48, 52 and 56.
    for (u32 i = 0; i < 16; ++i) Store<f32>(m + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    Store<f32>(m + 48, x);
    Store<f32>(m + 52, y);
    Store<f32>(m + 56, z);
    return m;
  }
  // A ready batch with a small sphere around (x, 0, 0.5); `options` is its
  // part's word at +76.
  u32 Batch(f32 x, u32 flags = MeshBatch::kFlagSimple, u32 options = 0) {
    const u32 batch = image_.Reserve(sizeof(MeshBatch), 16);
    *Translate<MeshBatch>(batch) = MeshBatch{};
    MeshBatch::ResetGpuFields(batch);
    MeshBatch& b = *Translate<MeshBatch>(batch);
    for (u32 i = 0; i < 16; ++i) b.transform[i] = i % 5 == 0 ? 1.0f : 0.0f;
    b.transform[12] = x;
    b.transform[14] = 0.5f;
    for (u32 i = 0; i < 3; ++i) b.boxVector[i] = 0.1f;
    // The sphere spans x - 0.1 to x + 0.1 and z 0.4 to 0.6. Under the identity world a batch at x
    // = 0 is wholly inside, while one at x = 5 spans 4.9 to 5.1, beyond the right limit of 1.
    b.sphere[0] = x;
    b.sphere[2] = 0.5f;
    b.sphere[3] = 0.1f;
    const u32 part = image_.Reserve(kMeshPartSize, 16);
    for (u32 i = 0; i < kMeshPartSize; i += 4) Store<u32>(part + i, 0);
    Store<u32>(part + 76, options);
    b.materialPart = part;
    b.mesh = mesh_;
    b.indexBuffer = image_.Reserve(32, 16);
    b.indexCount = 1;
    b.flags = flags;
    return batch;
  }
  u32 Node(const std::vector<u32>& batches, u32 bones = 0) {
    const u32 node = image_.Reserve(sizeof(MeshNode), 16);
    *Translate<MeshNode>(node) = MeshNode{};
    MeshNode& n = *Translate<MeshNode>(node);
    n.batchCount = static_cast<u32>(batches.size());
    // The spare word keeps the reservation from being empty when there are no batches; the bone
    // tables below have a spare entry to the same effect.
    n.batchTable = image_.Reserve(4 * n.batchCount + 4, 4);
    for (u32 i = 0; i < n.batchCount; ++i) Store<u32>(n.batchTable + 4 * i, batches[i]);
    n.boneCount = bones;
    n.boneNodeIndices = image_.Reserve(4 * bones + 4, 4);
    n.boneOffsetMatrices = image_.Reserve(64 * bones + 64, 16);
    return node;
  }
  // A filter answering `answer`, pushed at the head of the list.
  RecordingClass& PushFilter(u32 answer) {
    // Held by pointer, so the reference returned here stays good when a later push makes the
    // vector grow.
    auto& c = filter_classes_.emplace_back(std::make_unique<RecordingClass>(image_));
    c->Answer(kFilterVeto, answer);
    // The new object's second word takes the old head, so the filter pushed last is asked first.
    DrawFilterList() = image_.Words({c->table(), DrawFilterList()});
    return *c;
  }
  // The batches the full draw offered the sink, in order.
  std::vector<u32> Offered() const {
    std::vector<u32> out;
    // The sink gets the batch as its second recorded argument, whereas a filter gets it as its
    // first.
    for (const auto& c : sink_class_->CallsTo(kSinkOffer)) out.push_back(c.r[1]);
    return out;
  }
  static std::vector<std::string> SimpleSetUps(const tol::system::ScopedCallLog& log) {
    std::vector<std::string> out;
    for (const std::string& c : log.calls()) {
      if (c.starts_with("MaterialDrawDepthOnly")) out.push_back(c);
    }
    return out;
  }
  std::string SimpleSetUp(u32 batch) const {
    return fmt::format("MaterialDrawDepthOnly {:08X} {:08X}", u32{Translate<MeshBatch>(batch)->materialPart}, batch);
  }

  orv::testing::ImageBuilder image_;
  std::optional<RecordingClass> sink_class_;
  std::vector<std::unique_ptr<RecordingClass>> filter_classes_;
  u32 identity_ = 0, mesh_ = 0;
};

TEST_F(MeshNodeDrawTest, TheFullDrawCullsAndSkipsNullEntriesUnlessCullingIsOff) {
  const u32 inside = Batch(0.0f), outside = Batch(5.0f), hidden = Batch(0.2f, MeshBatch::kFlagHidden);
  const u32 node = Node({inside, 0, outside, hidden});
  MeshNode::Draw(node, 0, identity_);
  EXPECT_EQ(Offered(), (std::vector<u32>{inside})) << "the hidden batch reaches the batch draw, which skips it";
  EXPECT_EQ(u32{CurrentMeshNode()}, 0u);

  sink_class_->Clear();
  // Only the frustum test goes away with the switch: the null entry and the hidden batch still do
  // not reach the sink.
  MeshCullingEnabled() = 0;
  MeshNode::Draw(node, 0, identity_);
  EXPECT_EQ(Offered(), (std::vector<u32>{inside, outside}));

  // The world matrix moves the frustum into the node's space: moved by -5
  // along x, the second batch is the one inside.
  sink_class_->Clear();
  MeshCullingEnabled() = 1;
  // In the node's space the frustum now covers x from 4 to 6, so the sphere around 5 fits and
  // those around 0 and 0.2 do not.
  MeshNode::Draw(node, 0, Matrix(-5.0f, 0.0f, 0.0f));
  EXPECT_EQ(Offered(), (std::vector<u32>{outside}));
}

TEST_F(MeshNodeDrawTest, EveryFilterIsAskedAndOneVetoKeepsTheBatchUndrawn) {
  const u32 a = Batch(0.0f), b = Batch(0.1f), outside = Batch(5.0f);
  const u32 node = Node({a, outside, b});
  // Pushed in reverse, so the vetoing filter is the head. The one behind it must still be asked: a
  // veto does not end the walk over the filters.
  RecordingClass& second = PushFilter(1);
  RecordingClass& first = PushFilter(0);
  MeshNode::Draw(node, 0, identity_);
  EXPECT_TRUE(Offered().empty());
  for (RecordingClass* f : {&first, &second}) {
    const auto asked = f->CallsTo(kFilterVeto);
    ASSERT_EQ(asked.size(), 2u) << "the culled batch is not asked about";
    EXPECT_EQ(asked[0].r[0], a);
    EXPECT_EQ(asked[1].r[0], b);
    // Filters are handed the matrix inside the transform cache, not the address given to Draw, so
    // the cache's world has to be set before they are asked.
    EXPECT_EQ(asked[0].r[1], kTransformCacheAddress + offsetof(TransformCache, world));
  }
  first.Answer(kFilterVeto, 1);
  MeshNode::Draw(node, 0, identity_);
  EXPECT_EQ(Offered(), (std::vector<u32>{a, b})) << "both filters agree";
}

TEST_F(MeshNodeDrawTest, TheSimpleDrawAlwaysCullsAndSkipsPartsWithOptionBitOne) {
  const u32 inside = Batch(0.0f), outside = Batch(5.0f), kept_off = Batch(0.1f, MeshBatch::kFlagSimple, 0x1);
  const u32 no_part = Batch(0.2f);
  Translate<MeshBatch>(no_part)->materialPart = 0;
  const u32 node = Node({inside, outside, 0, kept_off, no_part});
  PushFilter(0);
  MeshCullingEnabled() = 0;
  tol::system::ScopedCallLog log;
  MeshNode::DrawSimple(node, 0, identity_);
  EXPECT_EQ(SimpleSetUps(log), (std::vector<std::string>{SimpleSetUp(inside)}))
      << "culled whatever the switch says, no filter asked";
  EXPECT_TRUE(filter_classes_[0]->calls().empty());
  EXPECT_TRUE(Offered().empty()) << "the simple path offers nothing to the sink";
  EXPECT_EQ(u32{CurrentMeshNode()}, 0u);
}

TEST_F(MeshNodeDrawTest, ANodeWithoutBatchesStillSetsTheWorldAndTheFrustum) {
  MatrixChangeFlags() = 0x100;
  GlobalTransformCache().dirty = 0;
  GlobalFrustumPlanes() = FrustumPlanes{};
  // World x is node x + 2, so the left limit of -1 lies at node x = -3, which makes the plane's d
  // equal 3.
  const u32 world = Matrix(2.0f, 0.0f, 0.0f);
  tol::system::ScopedCallLog log;
  for (const bool simple : {false, true}) {
    SCOPED_TRACE(simple ? "simple" : "full");
    simple ? MeshNode::DrawSimple(Node({}), 0, world) : MeshNode::Draw(Node({}), 0, world);
    EXPECT_EQ(f32{GlobalTransformCache().world.m[12]}, 2.0f);
    EXPECT_EQ(MatrixChangeFlags(), 0x102u);
    // The left plane of the translated identity is (1, 0, 0, 3) normalised.
    EXPECT_EQ(f32{GlobalFrustumPlanes().planes[kLeftPlane].d}, 3.0f);
    // Wiped so that the simple round cannot pass on planes the full round left behind.
    GlobalFrustumPlanes() = FrustumPlanes{};
  }
  EXPECT_TRUE(log.Only({"SetBonePaletteConstants"}).empty()) << "no bones, no palette";

  MeshNode::Draw(Node({}, 2), image_.Reserve(64 * 2, 16), world);
  EXPECT_EQ(log.Only({"SetBonePaletteConstants"}).size(), 1u);
  // Bits count from the most significant one: the top byte is bits 0 to 7, and the E of the next
  // byte sets bits 8, 9 and 10.
  EXPECT_EQ(material_test::Device().vertexConstantDirty.value(), 0x00E0000000000000u) << "two bones: bits 8 to 10";
}

}  // namespace
