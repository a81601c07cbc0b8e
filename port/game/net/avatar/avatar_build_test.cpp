// The avatar build: the definition's single mesh node gets one batch per
// mesh in component order, the texture slots one reference per image, the
// skin binding its bone nodes and inverse bind matrices; the material of
// each part by mesh kind; malformed results build nothing and leak nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "kit/system/call_log.h"
#include "port/game/net/avatar/avatar_assets.h"
#include "port/game/net/avatar/avatar_test_support.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/resources/mesh.h"

namespace {

using namespace avatar_test;
using Component = AvatarAssetBuilder::Component;
using Mesh = AvatarAssetBuilder::Mesh;
using Texture = AvatarAssetBuilder::Texture;
using Bone = AvatarAssetBuilder::Bone;

// The accessors follow guest addresses from the definition's mesh node down to batches, parts and
// matrices. They check no bounds, so an index must stay below batchCount, count0 or boneCount, and
// what they reach lasts only until Release frees what the build made.
class AvatarBuildTest : public AvatarTest {
 protected:
  // The set goes to the platform before Built runs, because an asset request asks the platform for
  // its buffer sizes as soon as it starts. The caller has to pass the returned model to Release.
  u32 BuildWith(AvatarAssetBuilder& b, u32 definition) {
    set_ = b.Build();
    PlatformSetAvatarAssets(set_);
    return Built(definition);
  }
  static u32 Batch(u32 definition, u32 i) { return Load<u32>(MeshNodeOf(definition).batchTable + 4 * i); }
  static MeshPart& PartOf(u32 definition, u32 i) {
    return *Translate<MeshPart>(Translate<MeshBatch>(Batch(definition, i))->materialPart);
  }
  static f32 Value(const MeshPart& p, u32 i) { return Load<f32>(p.block.array0 + 4 * i); }
  // Row r, column c of bone b's stored matrix.
  static f32 Stored(u32 definition, u32 b, u32 r, u32 c) {
    // A bone takes 64 bytes, a row 16 and a value 4, so bone 1, row 3, column 2 is read at 64 + 48
    // + 8 = 120.
    return Load<f32>(MeshNodeOf(definition).boneOffsetMatrices + 64 * b + 16 * r + 4 * c);
  }
  // Counts the non-zero references over every component, texture and image, so a stray write
  // anywhere in the table shows up in the total.
  static u32 SlotCount(const AvatarModel& m) {
    u32 n = 0;
    for (auto& c : m.textureSlots)
      for (auto& t : c)
        for (auto& s : t) n += s != 0u ? 1 : 0;
    return n;
  }

  AvatarAssetSet set_;
};

TEST_F(AvatarBuildTest, WithoutExactlyOneMeshNodeNothingIsBuiltAndTheSlotsAreUntouched) {
  for (u32 mesh_nodes : {0u, 2u}) {
    SCOPED_TRACE(mesh_nodes);
    AvatarAssetBuilder b;
    b.Add({.meshes = {{}}, .textures = {{}}});
    PlatformSetAvatarAssets(b.Build());
    const u32 definition = Definition({0, 1}, mesh_nodes);
    // Taken after the definition exists and before the model does, so the comparison at the end
    // covers just what the model allocates.
    const AllocatorUse start = UseOfA();
    const u32 model = Create(definition);
    PlatformAdvanceRequests();
    // A marker in a slot far into the table: a build that cleared or filled the slots before
    // checking the mesh node would overwrite it or raise the count above 1.
    M(model).textureSlots[12][17][15] = 0x5EED;
    AvatarModel::BuildParts(model);
    EXPECT_EQ(M(model).textureSlots[12][17][15].value(), 0x5EEDu);
    EXPECT_EQ(SlotCount(M(model)), 1u);
    // The marker is no real reference. Release treats each non-zero slot as the address of an
    // AvatarTextureRef and frees it, so the slot has to be zero again first.
    M(model).textureSlots[12][17][15] = 0;
    Release(model);
    EXPECT_EQ(UseOfA(), start);
  }
}

TEST_F(AvatarBuildTest, TwoAndThreeMeshesGiveFiveBatchesInComponentOrder) {
  AvatarAssetBuilder b;
  b.Add({.meshes = {{.kind = 0}, {.kind = 2}}, .textures = {{}}})
      .Add({.meshes = {{.kind = 1}, {.kind = 3}, {.kind = 4}}, .textures = {{}, {}}});
  const u32 definition = Definition({0});
  // Opened ahead of the build, as it has to see the calls the build makes.
  tol::system::ScopedCallLog log;
  const u32 model = BuildWith(b, definition);
  ASSERT_EQ(MeshNodeOf(definition).batchCount.value(), 5u);
  // Each batch's set-up in the build's order, batch after batch.
  EXPECT_EQ(log.Only({"MeshBatch::CompleteSetup"}).size(), 5u) << "once per batch";
  // Batch order flattens the components: kinds 0 and 2 come from the first, then 1, 3 and 4 from
  // the second. A part's texture count is its component's, hence 1, 1 and then 2, 2, 2.
  const u32 kinds[5] = {0, 2, 1, 3, 4};
  const u32 textures[5] = {1, 1, 2, 2, 2};
  const u32 inputs[5] = {3, 2, 3, 2, 6};
  for (u32 i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const MeshBatch& batch = *Translate<MeshBatch>(Batch(definition, i));
    const MeshPart& part = PartOf(definition, i);
    EXPECT_EQ(part.textureCount.value(), textures[i]);
    // The top four bits of the flags depend on the kind's pair: kinds 0 and 1 give 1, kinds 2 and
    // 3 give 2, and kind 4 gives 4, as in the rows of the material set-up.
    EXPECT_EQ(part.flags.value() >> 28, kinds[i] / 2 == 0 ? 1u : kinds[i] / 2 == 1 ? 2u : 4u);
    EXPECT_EQ(batch.flags & 3u, 3u);
    // The release code recognises a built part by this name. Without it ReleaseAvatarBatch would
    // leave the part, the vertex buffer record and the index header allocated.
    EXPECT_EQ(part.name.value(), MeshPart::CreatedName());
    EXPECT_NE(part.blendVariant, 3u) << "the draw flag is computed";
    const ::Mesh& vb = *Translate<::Mesh>(batch.mesh);
    const u32 layout = AvatarData().vertexLayouts[kinds[i]];
    EXPECT_EQ(vb.layout.value(), layout);
    EXPECT_EQ(vb.vertexFlags.value(), layout) << "the format word where the render flags read it";
    EXPECT_EQ(vb.size.value(), 48u);
    // The vertex format's bit 0x100, or a blending part, gives the render
    // flags' 0x20.
    const bool blends = (part.blendMode & ~1u) != 0;
    // Kinds 0 and 1 have bit 0x100 in their layouts (0x7A0 contains it, 0x6A0 does not), and kind
    // 3 blends through blend mode 2, so of the five only kinds 2 and 4 go without the flag.
    EXPECT_EQ((batch.flags & 0x20u) != 0, blends || (layout & 0x100u) != 0);
    EXPECT_NE(batch.indexBuffer.value(), 0u);
    EXPECT_EQ(batch.indexCount.value(), 1u) << "6 bytes of indices: one triangle";
    // Vertex inputs (e, e, 0xFF) from byte 8, then 0xFF up to the keys.
    for (u32 e = 0; e < 8; ++e) {
      // Entries are three bytes apart and only the first byte of each is checked. For the kind 2
      // batch with two inputs, bytes 8 and 11 read 0 and 1, and bytes 14 to 29 in steps of 3 read
      // 0xFF.
      const u8 expected = e < inputs[i] ? static_cast<u8>(e) : 0xFF;
      EXPECT_EQ(batch.materialTable[8 + 3 * e], expected) << e;
    }
    // Its keys are a stream description's, made from those entries.
    const StreamDescription& list = *reinterpret_cast<const StreamDescription*>(batch.materialTable);
    // ComputeKeys takes a guest address and writes the keys in place, so it runs on a copy in
    // guest stack memory and the batch's own table stays as the build left it.
    GuestStackFrame copy(sizeof(StreamDescription));
    StreamDescription& again = *copy.as<StreamDescription>();
    again = list;
    // The copy brought the stored keys along. Clearing them means a match below can only come from
    // computing them afresh.
    again.keyA = 0;
    again.keyB = 0;
    StreamDescription::ComputeKeys(copy.address());
    EXPECT_EQ(list.keyA, again.keyA);
    EXPECT_EQ(list.keyB, again.keyB);
    // Rules out a pass in which both key computations merely left zero.
    EXPECT_NE(list.keyA.value(), 0u);
  }
  Release(model);
}

TEST_F(AvatarBuildTest, TexturesAreMadeForGatedComponentsOnlyOnePerImage) {
  AvatarAssetBuilder b;
  b.Add({.gate = 0, .meshes = {{}}, .textures = {{}, {}}})
      .Add({.meshes = {{}}, .textures = {{}, {.stride = 4096, .images = 3}}});
  const u32 definition = Definition({0});
  const u32 model = BuildWith(b, definition);
  const AvatarModel& m = M(model);
  EXPECT_EQ(m.textureSlots[0][0][0].value(), 0u) << "gate 0: no records";
  // The second component gives 1 + 3 images; the two textures behind gate 0 add nothing.
  EXPECT_EQ(SlotCount(m), 4u);
  const u32 images = m.gpuBuffer + b.ImageOffset(1, 1);
  for (u32 k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const AvatarTextureRef& ref = *Translate<AvatarTextureRef>(m.textureSlots[1][1][k]);
    EXPECT_EQ(ref.kind.value(), kAvatarTextureRefCreated);
    // Only the bits above the low twelve are compared, since the word's low bits are not part of
    // the address checked here. With a stride of 4096 each image moves that part by one: image 2
    // lies 8192 bytes past the first.
    const u32 data_word = Load<u32>(ref.texture + 4 + 28 + 4);
    EXPECT_EQ(data_word & 0xFFFFF000u, (images + 4096 * k) & 0xFFFFF000u);
    // The pixels lie inside gpuBuffer, which Release frees as one block. Release also frees
    // whatever texels a record names, so a record into that buffer must name none.
    EXPECT_EQ(Translate<TextureRecord>(ref.texture)->texels.value(), 0u);
  }
  Release(model);
}

TEST_F(AvatarBuildTest, BonesMapToTheNodesNamedLikeThemAndPast71ToNone) {
  AvatarAssetBuilder b;
  b.Add({.meshes = {{}}});
  // Each bone carries its own index in a different component of each vector, so a value read back
  // tells both which bone it came from and that the three vectors were not swapped.
  for (u32 i = 0; i < 74; ++i) b.AddBone({.a = {f32(i), 1, 0, 0}, .b = {0, f32(i), 0, 0}, .c = {0, 0, f32(i), 0}});
  // Nodes for bones 5 and 70 and for a name no bone has.
  const u32 definition = Definition({5, 70, -1});
  const u32 model = BuildWith(b, definition);
  const MeshNode& node = MeshNodeOf(definition);
  ASSERT_EQ(node.boneCount.value(), 74u);
  for (u32 bone = 0; bone < 74; ++bone) {
    // Definition's list sets the node order: node 0 is bone 5, node 1 is bone 70, and node 2
    // matches nothing. Bones 71 to 73 have no entry in the 71-name table, so they also map to -1.
    const s32 expected = bone == 5 ? 0 : bone == 70 ? 1 : -1;
    EXPECT_EQ(Load<s32>(node.boneNodeIndices + 4 * bone), expected) << bone;
  }
  EXPECT_EQ(AvatarModel::FindBoneNode(definition, 71), -1);
  // Read as signed this index is -1, so a bound check on a signed value would let it through to
  // the name table.
  EXPECT_EQ(AvatarModel::FindBoneNode(definition, 0xFFFFFFFF), -1);
  const RenderResource& d = *Translate<RenderResource>(definition);
  // The bind arrays are indexed by node, 16 bytes each, not by bone: node 1 holds the 70s and node
  // 0 the 5s.
  EXPECT_EQ(Load<f32>(d.bindTranslations + 16 * 1), 70.0f) << "node 1 takes bone 70's vectors";
  EXPECT_EQ(Load<f32>(d.bindRotations + 16 * 1 + 4), 70.0f);
  EXPECT_EQ(Load<f32>(d.bindScales + 16 * 0 + 8), 5.0f);
  Release(model);
}

TEST_F(AvatarBuildTest, TheRestBoneInvertsToTheNegatedPositionAndRigidBonesToTheirTransposes) {
  AvatarAssetBuilder b;
  b.Add({.meshes = {{}}}).AddBone({.position = {1, 2, 3}});
  // The fixed seed repeats the same bones on each run with a given standard library, so a failing
  // index can be reproduced.
  std::mt19937 random(186);
  std::normal_distribution<f32> normal;
  std::vector<std::array<f32, 16>> binds;
  for (int i = 0; i < 100; ++i) {
    // Four normal values scaled to length 1 give rotations spread evenly over all directions; the
    // matrix formula below holds only for unit quaternions.
    std::array<f32, 4> q{normal(random), normal(random), normal(random), normal(random)};
    const f32 n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (f32& e : q) e /= n;
    const std::array<f32, 3> t{normal(random) * 10, normal(random) * 10, normal(random) * 10};
    b.AddBone({.position = t, .rotation = q});
    const f32 x = q[0], y = q[1], z = q[2], w = q[3];
    // The bind matrix is laid out for row vectors, with the translation in row 3. A quarter turn
    // about z (z = w = 0.7071) gives 2 * (x * y + z * w) = 1, so row 0 becomes (0, 1, 0).
    binds.push_back({1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,  //
                     2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,  //
                     2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0,  //
                     t[0], t[1], t[2], 1});
  }
  const u32 definition = Definition({0});
  const u32 model = BuildWith(b, definition);
  const f32 rest[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};
  for (u32 e = 0; e < 16; ++e) EXPECT_FLOAT_EQ(Stored(definition, 0, e / 4, e % 4), rest[e]) << e;
  for (u32 i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    const auto& m = binds[i];
    for (u32 r = 0; r < 3; ++r) {
      // The random bones follow the rest bone, hence i + 1. The inverse of a rotation is its
      // transpose, so stored row r, column c equals the bind's row c, column r.
      for (u32 c = 0; c < 3; ++c) EXPECT_NEAR(Stored(definition, i + 1, r, c), m[4 * c + r], 1e-5) << "Rt";
      // Row 3 = -t Rt: the translation against each row of R.
      const f32 expected = -(m[12] * m[4 * r] + m[13] * m[4 * r + 1] + m[14] * m[4 * r + 2]);
      // The tolerance grows with the value, because translations are some ten times larger than
      // the rotation terms and single-precision error grows with them.
      EXPECT_NEAR(Stored(definition, i + 1, 3, r), expected, 1e-4 * (1 + std::fabs(expected)));
    }
    // Multiplying bind by inverse must give the identity. This also covers the stored fourth
    // column, which the checks above do not read.
    for (u32 r = 0; r < 4; ++r) {
      for (u32 c = 0; c < 4; ++c) {
        f32 sum = 0;
        for (u32 k = 0; k < 4; ++k) sum += m[4 * r + k] * Stored(definition, i + 1, k, c);
        EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-5) << r << "," << c;
      }
    }
  }
  Release(model);
}

// A mesh table with ids 22, 23, 24, 26, 27 and the head's (values id +
// 0.1·k), and a first entry of id 20 of -1s ahead of the second.
Mesh Table(u32 kind) {
  Mesh m{.kind = kind};
  for (u32 id : {22u, 23u, 24u, 26u, 27u, 13u, 20u, 21u, 15u, 16u, 17u, 18u, 19u}) {
    m.parameters.push_back({id, {f32(id), f32(id) + 0.1f, f32(id) + 0.2f, f32(id) + 0.3f}});
  }
  // Lands between ids 23 and 24, ahead of the ordinary entry for id 20. A search that took the
  // last match would return 20.0 instead of -1.
  m.parameters.insert(m.parameters.begin() + 2, {20, {-1, -1, -1, -1}});
  return m;
}

TEST_F(AvatarBuildTest, MaterialValuesAndWordsFollowTheMeshKind) {
  AvatarAssetBuilder b;
  // Batches 0, 1 and 2 are kinds 1, 0 and 4 sharing three textures; batch 3 is kind 3 with two.
  b.Add({.meshes = {Table(1), Table(0), Table(4)}, .textures = {{}, {}, {.images = 2}}})
      .Add({.meshes = {Table(3)}, .textures = {{}, {}}});
  const u32 definition = Definition({0});
  const u32 model = BuildWith(b, definition);
  const f32 fill = AvatarData().defaultValue;

  for (u32 i : {0u, 1u}) {
    SCOPED_TRACE(i);
    const MeshPart& p = PartOf(definition, i);
    // Three groups of three, one single value and the four of id 27: 9 + 1 + 4 = 14.
    ASSERT_EQ(p.block.count0.value(), 14u);
    for (u32 g = 0; g < 3; ++g)
      for (u32 k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(Value(p, 3 * g + k), f32(22 + g) + 0.1f * k);
    EXPECT_FLOAT_EQ(Value(p, 9), i == 0 ? 26.0f : fill) << "id 26 for kind 1 only";
    for (u32 k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(Value(p, 10 + k), 27.0f + 0.1f * k);
    // The word packs the positions of the last four values: the first, 10, shifted by 4 gives
    // 0xA0, and the last, 13, shifted by 16 gives 0xD0000. For the head, 48 and 51 give 0x300 and
    // 0x330000.
    EXPECT_EQ(p.block.words[0].value(), 0xD00D60A6u);
    EXPECT_EQ(p.flags0.value(), 0x80u);
    EXPECT_EQ(p.blendVariant, 0) << "the material's 1, computed again by the batch set-up: final";
    EXPECT_EQ(p.faceMode, 1);
    EXPECT_EQ(p.block.counts[0].value(), 1u) << "three textures";
    EXPECT_EQ(Load<u32>(p.block.arrays[0]), 0u);
    // Hashing the finished block again must give the stored value, which fails if a later build
    // step changed hashed contents without updating it.
    EXPECT_EQ(p.block.hash.value(), GeometryBlock::ComputeHash(tol::memory::HostToGuest(&p.block)));
  }
  EXPECT_EQ(PartOf(definition, 0).blendMode.value(), 2u);
  EXPECT_EQ(PartOf(definition, 0).alphaRef, 0x01);
  EXPECT_EQ(PartOf(definition, 1).blendMode.value(), 1u);
  EXPECT_EQ(PartOf(definition, 1).alphaRef, 0x80);

  const MeshPart& head = PartOf(definition, 2);
  ASSERT_EQ(head.block.count0.value(), 52u);
  EXPECT_EQ(head.flags.value(), 0x40021A02u);
  EXPECT_FLOAT_EQ(Value(head, 0), -1.0f) << "the earlier of two entries of id 20";
  // These groups have id 0 in the head's list and take the default. The groups checked next all
  // ask for id 13, so its one entry is written five times.
  for (u32 g : {4u, 7u, 10u, 13u})
    for (u32 k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(Value(head, 3 * g + k), fill) << g;
  for (u32 g : {2u, 5u, 8u, 11u, 14u})
    for (u32 k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(Value(head, 3 * g + k), 13.0f + 0.1f * k) << g;
  for (u32 k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(Value(head, 48 + k), 27.0f + 0.1f * k);
  EXPECT_EQ(head.block.words[0].value(), 0xD0336306u);

  // The head part clears the kind of each texture's first image only.
  const AvatarModel& m = M(model);
  // All three meshes of this component borrow the same references, so the head's change is visible
  // through the other two parts as well. The second component has no head, and its references keep
  // their kind.
  for (u32 j = 0; j < 3; ++j) {
    EXPECT_EQ(Translate<AvatarTextureRef>(m.textureSlots[0][j][0])->kind.value(), 0u) << j;
    EXPECT_EQ(Load<u32>(head.textures + 4 * j), m.textureSlots[0][j][0].value()) << j;
  }
  EXPECT_EQ(Translate<AvatarTextureRef>(m.textureSlots[0][2][1])->kind.value(), kAvatarTextureRefCreated);
  EXPECT_EQ(Translate<AvatarTextureRef>(m.textureSlots[1][0][0])->kind.value(), kAvatarTextureRefCreated);

  const MeshPart& two = PartOf(definition, 3);
  EXPECT_EQ(two.block.counts[0].value(), 0u) << "two textures";
  EXPECT_EQ(two.block.arrays[0].value(), 0u);
  EXPECT_FLOAT_EQ(Value(two, 9), 26.0f);
  Release(model);
}

TEST_F(AvatarBuildTest, MalformedResultsBuildNothingLogOnceAndLeakNothing) {
  // A case either shapes the builder before Build, for results that are laid out properly but over
  // a limit, or damages the bytes of a finished result.
  struct Case {
    const char* name;
    std::function<void(AvatarAssetBuilder&)> shape;
    std::function<void(AvatarAssetBuilder&, AvatarAssetSet&)> damage;
  };
  auto put = [](AvatarAssetSet& s, u32 at, u32 value) {
    for (u32 i = 0; i < 4; ++i) s.result[at + i] = static_cast<u8>(value >> (24 - 8 * i));
    // Dropping the pointer entry keeps the word as the raw value written here instead of being
    // made an address. Entries of the GPU buffer stay, as they may have the same offset there.
    std::erase_if(s.pointers, [&](const AvatarAssetSet::Pointer& p) { return !p.inGpu && p.at == at; });
  };
  // A pointer word moved inside its buffer (still made an address).
  auto move = [](AvatarAssetSet& s, u32 at, u32 offset) {
    for (u32 i = 0; i < 4; ++i) s.result[at + i] = static_cast<u8>(offset >> (24 - 8 * i));
  };
  const Case cases[] = {
      {"14 components",
       [](AvatarAssetBuilder& b) {
         // With the component each case starts from, this makes 14.
         for (int i = 0; i < 13; ++i) b.Add({.meshes = {{}}});
       },
       nullptr},
      {"19 textures", [](AvatarAssetBuilder& b) { b.Add({.meshes = {{}}, .textures = std::vector<Texture>(19)}); },
       nullptr},
      {"17 images", [](AvatarAssetBuilder& b) { b.Add({.meshes = {{}}, .textures = {{.stride = 64, .images = 17}}}); },
       nullptr},
      {"kind 5", [](AvatarAssetBuilder& b) { b.Add({.meshes = {{.kind = 5}}}); }, nullptr},
      {"components outside", nullptr, [&](AvatarAssetBuilder&, AvatarAssetSet& s) { put(s, 16, 0x10); }},
      {"mesh table outside", nullptr,
       [&](AvatarAssetBuilder& b, AvatarAssetSet& s) { put(s, b.ComponentOffset(0) + 44, 0xFFFFFF00); }},
      {"vertex count too large", nullptr,
       [&](AvatarAssetBuilder& b, AvatarAssetSet& s) { put(s, b.MeshOffset(0, 0) + 496, 0x40000000); }},
      {"texture table off its words", nullptr,
       [&](AvatarAssetBuilder& b, AvatarAssetSet& s) {
         // Two bytes past a valid table stays inside the buffer, so the alignment of the address
         // is the only thing wrong with it.
         move(s, b.ComponentOffset(0) + 48, b.TextureOffset(0, 0) + 2);
       }},
      {"index data unpointed", nullptr,
       [&](AvatarAssetBuilder& b, AvatarAssetSet& s) { put(s, b.MeshOffset(0, 0) + 508, 8); }},
      {"bones past the buffer", nullptr,
       [&](AvatarAssetBuilder& b, AvatarAssetSet& s) { put(s, b.SkeletonOffset(), 0x01000000); }},
      {"images past the buffer", nullptr,
       [&](AvatarAssetBuilder& b, AvatarAssetSet& s) { put(s, b.TextureOffset(0, 0) + 20, 0x00100000); }},
  };
  const u32 definition = Definition({0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AvatarAssetBuilder b;
    // Each case starts from one valid component and one bone, so a refusal is due to the case's
    // own change.
    b.Add({.meshes = {{}}, .textures = {{}}}).AddBone({});
    // A null entry makes an empty std::function, and calling one throws.
    if (c.shape) c.shape(b);
    AvatarAssetSet set = b.Build();
    if (c.damage) c.damage(b, set);
    PlatformSetAvatarAssets(set);
    // Measured before the model is made, so buffers, partly built batches and texture records all
    // have to be gone after Release.
    const AllocatorUse start = UseOfA();
    orv::testing::ScopedLogCapture capture;
    const u32 model = Built(definition);
    EXPECT_EQ(MeshNodeOf(definition).batchCount.value(), 0u);
    EXPECT_EQ(SlotCount(M(model)), 0u);
    EXPECT_EQ(capture.Messages().size(), 1u);
    Release(model);
    EXPECT_EQ(UseOfA(), start);
  }
}

}  // namespace
