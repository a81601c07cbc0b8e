/*
 * Checks the pending masks, the marking of device words and the palette itself against a reference
 * computed in double precision. The fixture builds a device, an instance and random affine node
 * matrices in guest memory and makes them current. Node then builds mesh nodes over them, and
 * ExpectPalette recomputes each bone's product with glm and compares it with the registers. The
 * current instance and node index are shared with the code under test, so TearDown clears them.
 */
#include "port/game/render/hierarchy/bone_palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include "platform/gpu/gpu_types.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/materials/material_test_support.h"
#include "port/game/render/resources/render_resource.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Bit b counted from the most significant bit.
constexpr u64 Bits(u32 first, u32 last) {
  // Built bit by bit so that it does not share the shift trick of the code under test: Bits(8, 9)
  // is 0x00C0000000000000.
  u64 mask = 0;
  for (u32 b = first; b <= last; ++b) mask |= u64{1} << (63 - b);
  return mask;
}

TEST(BonePaletteMaskTest, MasksRunFromBitEightToTheLastGroup) {
  struct Case {
    u32 n;
    u64 mask;
  };
  // 8 and 63 are the ends of the valid range; 7 and 64 lie just outside it and must fall back to
  // the full mask.
  for (const Case& c : {Case{8, Bits(8, 8)}, Case{9, Bits(8, 9)}, Case{10, Bits(8, 10)}, Case{63, Bits(8, 63)},
                        Case{7, Bits(8, 63)}, Case{0, Bits(8, 63)}, Case{64, Bits(8, 63)}, Case{135, Bits(8, 63)}}) {
    EXPECT_EQ(GpuPendingMaskFrom8(c.n), c.mask) << c.n;
  }
  struct Palette {
    u32 bones;
    u64 mask;
  };
  // Two bones end at register 40, the first of group 10, so the mask must grow by one bit over
  // that for a single bone.
  for (const Palette& p : {Palette{1, Bits(8, 9)}, Palette{2, Bits(8, 10)}, Palette{73, Bits(8, 63)}}) {
    EXPECT_EQ(BonePaletteDirtyMask(3 * p.bones), p.mask) << p.bones << " bones";
  }
  EXPECT_EQ(ReturnZero(), 0u);
}

class MarkPendingTest : public orv::testing::GuestTest {};

TEST_F(MarkPendingTest, MarkPendingOrsIntoTheNamedWordOnly) {
  orv::testing::ImageBuilder image;
  const u32 device = image.Reserve(sizeof(GpuDevice), 16);
  GpuDevice& d = *Translate<GpuDevice>(device);
  // A bit set beforehand shows that marking adds to the word instead of replacing it.
  d.vertexConstantDirty = 0x1;
  d.pixelConstantDirty = 0;
  GpuDevice::MarkPending(device, kGpuPendingVertexConstants, Bits(8, 9));
  EXPECT_EQ(d.vertexConstantDirty, Bits(8, 9) | 0x1);
  EXPECT_EQ(d.pixelConstantDirty, 0u);
  GpuDevice::MarkPending(device, kGpuPendingPixelConstants, 0x10);
  EXPECT_EQ(d.pixelConstantDirty, 0x10u);
  // The word count is one past the last valid index, so this call must change nothing.
  GpuDevice::MarkPending(device, kGpuPendingWordCount, ~u64{0});
  EXPECT_EQ(d.stateDirty, 0u) << "no word past the last";
}

// A skinned node over random affine matrices, drawn for an instance whose
// definition has kNodes nodes.
class BonePaletteTest : public orv::testing::GuestTest {
 protected:
  static constexpr u32 kNodes = 8;

  void SetUp() override {
    GuestTest::SetUp();
    material_test::MakeDevice(image_);
    // Cleared after the device is made, so that the pending bits seen later come from the palette
    // upload alone.
    Device().vertexConstantDirty = 0;
    const u32 definition = image_.Reserve(sizeof(RenderResource), 16);
    *Translate<RenderResource>(definition) = RenderResource{};
    Translate<RenderResource>(definition)->nodeCount = kNodes;
    instance_ = image_.Reserve(sizeof(RenderInstance), 16);
    *Translate<RenderInstance>(instance_) = RenderInstance{};
    RenderInstance::At(instance_).definition = definition;
    CurrentDrawObject() = instance_;
    // An index below kNodes, so the reference lookup does not fall back unless a test asks for it.
    CurrentNodeIndex() = 2;
    matrices_ = image_.Reserve(64 * kNodes, 16);
    for (u32 n = 0; n < kNodes; ++n) StoreAffine(matrices_ + 64 * n);
  }
  // Both values outlive the fixture, and a later test must not find an instance from this one's
  // memory.
  void TearDown() override {
    CurrentDrawObject() = 0;
    CurrentNodeIndex() = kNoHierarchyNode;
    GuestTest::TearDown();
  }
  static GpuDevice& Device() { return material_test::Device(); }

  // Rows 0..2 in [-1, 1] with w 0, a translation row in [-10, 10] with w 1.
  void StoreAffine(u32 at) {
    for (u32 i = 0; i < 16; ++i) {
      const u32 row = i / 4, col = i % 4;
      // Column 3 is fixed at 0, 0, 0, 1 to keep the matrix affine; only the other twelve values
      // are random, the translation ten times larger than the rest.
      f32 v = col == 3 ? (row == 3 ? 1.0f : 0.0f) : (row == 3 ? 10.0f : 1.0f) * unit_(random_);
      Store<f32>(at + 4 * i, v);
    }
  }
  // An empty list gives the bones the nodes in turn, so with 8 nodes bone 9 uses node 1 and every
  // index stays valid however many bones there are.
  u32 Node(u32 bones, const std::vector<u32>& indices) {
    const u32 node = image_.Reserve(sizeof(MeshNode), 16);
    *Translate<MeshNode>(node) = MeshNode{};
    MeshNode& n = *Translate<MeshNode>(node);
    n.boneCount = bones;
    n.boneNodeIndices = image_.Reserve(4 * bones, 4);
    n.boneOffsetMatrices = image_.Reserve(64 * bones, 16);
    for (u32 k = 0; k < bones; ++k) {
      Store<u32>(n.boneNodeIndices + 4 * k, indices.empty() ? k % kNodes : indices[k]);
      StoreAffine(n.boneOffsetMatrices + 64 * k);
    }
    return node;
  }
  // The row-major bytes read by glm as columns: glm's B * A is our A x B.
  static glm::dmat4 Glm(u32 at) {
    // Doubles make the reference much more exact than the float code, so the difference measured
    // is that code's own rounding.
    f64 m[16];
    for (u32 i = 0; i < 16; ++i) m[i] = Load<f32>(at + 4 * i);
    return glm::make_mat4(m);
  }
  static glm::dmat4 Identity() { return glm::dmat4(1.0); }
  static glm::dmat4 Abs(glm::dmat4 m) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) m[i][j] = std::fabs(m[i][j]);
    return m;
  }
  // Register 35 + 3k + column holds C's column, C = A[k] x (P[I[k]] x M),
  // M the identity unless given.
  void ExpectPalette(u32 node, u32 bones, const std::vector<bool>& identity_bone = {},
                     const glm::dmat4& m = glm::dmat4(1.0)) {
    const MeshNode& n = *Translate<MeshNode>(node);
    for (u32 k = 0; k < bones; ++k) {
      const u32 index = Load<u32>(n.boneNodeIndices + 4 * k);
      // Bones flagged in identity_bone are expected to have ignored the node matrix their index
      // would point at.
      const glm::dmat4 p = (!identity_bone.empty() && identity_bone[k]) ? Identity() : Glm(matrices_ + 64 * index);
      const glm::dmat4 a = Glm(n.boneOffsetMatrices + 64 * k);
      const glm::dmat4 c = m * p * a;  // A x (P x M)
      // The ulp is taken at the size of the summed terms: entries that
      // cancel to near 0 are as exact as their terms allow.
      const glm::dmat4 size = Abs(m) * Abs(p) * Abs(a);
      for (u32 column = 0; column < 3; ++column) {
        for (u32 row = 0; row < 4; ++row) {
          // glm's first index is its column, which holds one of our rows, so c[row][column] is the
          // element that belongs in lane row of the register for that column.
          const f32 want = static_cast<f32>(c[row][column]);
          const f32 got = Device().vertexConstants[35 + 3 * k + column][row];
          // The floor of 1 keeps the tolerance from shrinking towards nothing when all the summed
          // terms are small.
          const f32 scale = std::max(static_cast<f32>(size[row][column]), 1.0f);
          const f32 ulp = std::nextafter(scale, INFINITY) - scale;
          EXPECT_LE(std::fabs(got - want), 4 * ulp)
              << "bone " << k << " register " << 35 + 3 * k + column << " lane " << row;
        }
      }
    }
  }

  orv::testing::ImageBuilder image_;
  // A fixed seed gives the same matrices in every run, so a failure can be repeated.
  std::mt19937 random_{124};
  std::uniform_real_distribution<f32> unit_{-1.0f, 1.0f};
  u32 instance_ = 0, matrices_ = 0;
};

TEST_F(BonePaletteTest, RegistersFrom35HoldTheBoneProductsAndTheirGroupsArePending) {
  struct Case {
    u32 bones;
    u64 mask;
  };
  for (const Case& c : {Case{1, Bits(8, 9)}, Case{2, Bits(8, 10)}, Case{73, Bits(8, 63)}}) {
    SCOPED_TRACE(c.bones);
    // -99 marks registers that were never written, so a write outside the palette shows up in the
    // checks below.
    for (u32 r = 0; r < 256; ++r)
      for (u32 l = 0; l < 4; ++l) Device().vertexConstants[r][l] = -99.0f;
    Device().vertexConstantDirty = 0;
    const u32 node = Node(c.bones, {});
    SetBonePaletteConstants(node, matrices_);
    ExpectPalette(node, c.bones);
    EXPECT_EQ(Device().vertexConstantDirty.value(), c.mask);
    EXPECT_EQ(f32{Device().vertexConstants[34][0]}, -99.0f) << "below the palette";
    // For 73 bones this is register 254, still inside the 256 that were filled.
    const u32 after = 35 + 3 * c.bones;
    EXPECT_EQ(f32{Device().vertexConstants[after][0]}, -99.0f) << "past the palette";
  }
}

TEST_F(BonePaletteTest, NoBonesChangeNothingAndEightyBonesAreCappedAtSeventyThree) {
  Device().vertexConstants[35][0] = -99.0f;
  SetBonePaletteConstants(Node(0, {}), matrices_);
  EXPECT_EQ(f32{Device().vertexConstants[35][0]}, -99.0f);
  EXPECT_EQ(Device().vertexConstantDirty.value(), 0u);

  for (u32 l = 0; l < 4; ++l) Device().vertexConstants[254][l] = -99.0f;
  // Without the cap, 80 bones would reach register 274, past the 256 the other test fills.
  const u32 node = Node(80, {});
  SetBonePaletteConstants(node, matrices_);
  ExpectPalette(node, 73);
  EXPECT_EQ(f32{Device().vertexConstants[254][0]}, -99.0f) << "register 254 is past the 73rd bone";
  EXPECT_EQ(Device().vertexConstantDirty.value(), Bits(8, 63));
}

TEST_F(BonePaletteTest, IndicesNamingNoNodeUseTheIdentity) {
  // Bone 1 names node 8 of an eight-node definition.
  const u32 node = Node(3, {1, kNodes, 7});
  SetBonePaletteConstants(node, matrices_);
  ExpectPalette(node, 3, {false, true, false});

  // No node index between walks, or no instance: the reference is the
  // identity and the bones still come from the node matrices.
  for (const bool no_instance : {false, true}) {
    SCOPED_TRACE(no_instance ? "no instance" : "no node index");
    CurrentNodeIndex() = kNoHierarchyNode;
    CurrentDrawObject() = no_instance ? 0u : instance_;
    // Indices 3 and 4 are valid nodes, so only the reference matrix can fall back here.
    const u32 other = Node(2, {3, 4});
    SetBonePaletteConstants(other, matrices_);
    ExpectPalette(other, 2);
  }
}

TEST_F(BonePaletteTest, TheReferenceIsTheInstancesInverseMatrixOfTheDrawnNode) {
  // The cofactor pass fills the mesh batch part's item block from the
  // world matrices; node 2 is being drawn.
  RenderInstance& r = RenderInstance::At(instance_);
  r.worldMatrices = matrices_;
  r.meshBatch.itemBlock = image_.Reserve(64 * kNodes, 16);
  // Must run after the world matrices and the item block are set, as it reads one and fills the
  // other.
  ComputeMatrixCofactorsBatch(MeshBatchPart(instance_), instance_);
  EXPECT_EQ(SkinningReferenceMatrix(instance_, 2), r.meshBatch.itemBlock + 2 * 64);

  const u32 node = Node(3, {2, 5, 7});
  SetBonePaletteConstants(node, matrices_);
  // The expected reference is read from the block itself, so this checks which matrix is used and
  // in what order it is multiplied.
  ExpectPalette(node, 3, {}, Glm(r.meshBatch.itemBlock + 2 * 64));
  // The bone on the drawn node itself cancels out: its palette entry is
  // its offset matrix.
  const MeshNode& n = *Translate<MeshNode>(node);
  // Bone 0 names node 2, the drawn node, so its node matrix times that node's inverse leaves the
  // identity. The looser 1e-3 allows for the rounding in the inverse.
  for (u32 column = 0; column < 3; ++column) {
    for (u32 row = 0; row < 4; ++row) {
      EXPECT_NEAR(f32{Device().vertexConstants[35 + column][row]},
                  Load<f32>(n.boneOffsetMatrices + 16 * row + 4 * column), 1e-3f)
          << "register " << 35 + column << " lane " << row;
    }
  }

  // Without the block the reference is the identity.
  r.meshBatch.itemBlock = 0;
  // With the block gone the same node must give the plain product of offset and node matrix.
  EXPECT_EQ(SkinningReferenceMatrix(instance_, 2), 0u);
  SetBonePaletteConstants(node, matrices_);
  ExpectPalette(node, 3);
}

}  // namespace
