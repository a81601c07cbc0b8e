/*
 * Turns a checked avatar asset result into mesh batches that hang in the single mesh node of the
 * target definition. BuildParts drives it: PrepareParts validates the result, empties the node,
 * sizes its batch table and fills the texture slots, and BuildPart then makes one batch for each
 * mesh and stores it under a running part number. BuildPart and BuildPartMesh check neither the
 * asset pointers nor the counts again, so PrepareParts has to succeed first. The small visitors
 * find the mesh node during a walk of the definition.
 */
#include <cstring>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/net/avatar/avatar_assets.h"
#include "port/game/net/avatar/avatar_data.h"
#include "port/game/net/avatar/avatar_model.h"
#include "port/game/net/avatar/avatar_visitors.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/resources/mesh.h"
#include "port/game/render/resources/render_resource.h"

namespace {

// A visitor owns nothing: its first class operation hands it back.
u32 KeepVisitor(u32 visitor, u32 /*flags*/) { return visitor; }

// Construct writes this table's address into the visitor's first-class table word, which must
// happen before the visitor is handed to a walk.
const GuestClassTable<2> kCountTable("ItemCountVisitor class table",
                                     {GUEST_CLASS_ENTRY(KeepVisitor), GUEST_CLASS_ENTRY(ItemCountVisitor::Visit)});
const GuestClassTable<2> kFirstTable("FirstItemVisitor class table",
                                     {GUEST_CLASS_ENTRY(KeepVisitor), GUEST_CLASS_ENTRY(FirstItemVisitor::Visit)});
const GuestClassTable<2> kReleaseTable("AvatarPartReleaseVisitor class table",
                                       {GUEST_CLASS_ENTRY(KeepVisitor),
                                        GUEST_CLASS_ENTRY(AvatarPartReleaseVisitor::Visit)});

// Array sizes as the game asks for them: past the range a size would wrap,
// it asks for every byte.
u32 ArrayBytes(u32 count, u32 element, u32 limit) { return count >= limit ? 0xFFFFFFFFu : count * element; }

u32 AllocateA(u32 bytes) { return AllocatorA().Allocate(bytes, 0); }

// The single mesh node of the definition, 0 unless there is exactly one.
u32 SingleMeshNode(u32 definition) {
  // The visitor lives in a guest stack frame because the walk takes it by guest address.
  GuestStackFrame frame(sizeof(ItemCountVisitor));
  ItemCountVisitor::Construct(frame.address());
  WalkAvatarDefinition(definition, frame.address());
  const ItemCountVisitor& v = *frame.as<ItemCountVisitor>();
  // The last item is the single one only when the count is 1; with two mesh nodes the count is 2
  // and the answer 0, so the build never picks one of several.
  return v.count == 1u ? u32{v.lastItem} : 0u;
}

u32 FirstMeshNode(u32 definition) {
  GuestStackFrame frame(sizeof(FirstItemVisitor));
  FirstItemVisitor::Construct(frame.address());
  WalkAvatarDefinition(definition, frame.address());
  return frame.as<FirstItemVisitor>()->found;
}

// The bind matrix of a bone in the row-vector convention, scale 1.
void BindMatrix(const AvatarBone& bone, f32 m[16]) {
  const f32 x = bone.rotation[0], y = bone.rotation[1], z = bone.rotation[2], w = bone.rotation[3];
  // Each row is the image of one axis, and the position fills the last row. A quarter turn about z
  // (z = w = 0.7071) gives a first row of 0, 1, 0, so x turns into y.
  const f32 rows[16] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
                        2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
                        2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
                        bone.position[0],        bone.position[1],        bone.position[2],        1};
  std::memcpy(m, rows, sizeof(rows));
}

// The general inverse: cofactors over the determinant.
void Invert(const f32 a[16], f32 out[16]) {
  f32 c[16];
  // The cofactors are stored already transposed, which is why the determinant below pairs the
  // first row of a with c[0], c[4], c[8] and c[12]. Writing them to a separate array keeps every
  // input intact until the last one is computed.
  c[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
         a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  c[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
         a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  c[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] -
         a[12] * a[7] * a[9];
  c[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
          a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  c[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
         a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  c[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
         a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  c[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
         a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  c[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
          a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  c[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] -
         a[13] * a[3] * a[6];
  c[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] +
         a[12] * a[3] * a[6];
  c[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] -
          a[12] * a[3] * a[5];
  c[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] +
          a[12] * a[2] * a[5];
  c[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] +
         a[9] * a[3] * a[6];
  c[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] -
         a[8] * a[3] * a[6];
  c[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] +
          a[8] * a[3] * a[5];
  c[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] -
          a[8] * a[2] * a[5];
  // For a bind matrix made from a unit quaternion the determinant is 1 up to rounding.
  const f32 det = a[0] * c[0] + a[1] * c[4] + a[2] * c[8] + a[3] * c[12];
  for (int i = 0; i < 16; ++i) {
    out[i] = c[i] / det;
  }
}

// Copies one 16-byte vector into the slot of a node; the bytes move unconverted, as both sides are
// in guest byte order. The node must be a real index, so callers rule out -1 first. A definition
// without the array is skipped.
void CopyVector(u32 array, s32 node, const be<f32> (&v)[4]) {
  if (array == 0) {
    return;
  }
  std::memcpy(Translate<u8>(array + static_cast<u32>(node) * 16), v, 16);
}

}  // namespace

void WalkAvatarDefinition(u32 definition, u32 visitor) {
  if (definition != 0) {
    RenderResource::WalkNodesD(definition, visitor);
  }
}

void ItemCountVisitor::Construct(u32 visitor) {
  ItemCountVisitor& v = *Translate<ItemCountVisitor>(visitor);
  v.table = kCountTable.address();
  v.count = 0;
  v.lastItem = 0;
}

u32 ItemCountVisitor::Visit(u32 visitor, u32 item) {
  // Null items are passed over without being counted, and the answer is 1 either way so that the
  // walk goes on.
  if (item != 0) {
    ItemCountVisitor& v = *Translate<ItemCountVisitor>(visitor);
    v.lastItem = item;
    v.count = v.count + 1;
  }
  return 1;
}

void FirstItemVisitor::Construct(u32 visitor) {
  FirstItemVisitor& v = *Translate<FirstItemVisitor>(visitor);
  v.table = kFirstTable.address();
  v.found = 0;
}

u32 FirstItemVisitor::Visit(u32 visitor, u32 item) {
  if (item == 0) {
    return 1;
  }
  // The answer turns to 0 once an item is found, to end the walk; a further visit would overwrite
  // the first item.
  Translate<FirstItemVisitor>(visitor)->found = item;
  return 0;
}

void AvatarPartReleaseVisitor::Construct(u32 visitor) {
  Translate<AvatarPartReleaseVisitor>(visitor)->table = kReleaseTable.address();
}

// guest 0x824BDAE0
void AvatarModel::BuildParts(u32 model) {
  if (model == 0) {
    return;
  }
  const AvatarModel& m = *Translate<AvatarModel>(model);
  // Only a request that ended well has a result to read.
  if (m.request[0] != 0u || PrepareParts(model) == 0) {
    return;
  }
  // PrepareParts has checked the header and all it leads to, so the loops below can follow its
  // pointers directly.
  const AvatarAssetHeader& header = *Translate<AvatarAssetHeader>(m.assetResult);
  // The number runs on across components instead of starting again: with 2 and 3 meshes, the first
  // component fills slots 0 and 1 and the second slots 2 to 4, which matches the total
  // PrepareParts sized the table for.
  u32 part_index = 0;
  for (s32 i = 0; i < header.componentCount; ++i) {
    const u32 component = header.components + static_cast<u32>(i) * sizeof(AvatarComponent);
    const AvatarComponent& c = *Translate<AvatarComponent>(component);
    for (u32 j = 0; j < c.meshCount; ++j) {
      BuildPart(model, m.targetModel, component, c.meshes + j * sizeof(AvatarMesh), static_cast<u32>(i), part_index);
      ++part_index;
    }
  }
}
GUEST_FUNCTION(0x824BDAE0, AvatarModel::BuildParts);

// Answers 1 when BuildPart may run for every mesh, 0 otherwise. All the refusals come before the
// first change, so a refused result leaves the node and the texture slots as they were.
u32 AvatarModel::PrepareParts(u32 model) {
  AvatarModel& m = *Translate<AvatarModel>(model);
  if (m.assetResult == 0u || m.targetModel == 0u) {
    return 0;
  }
  const u32 result_size = AvatarBlockBytes(m.assetResult);
  // The size is compared before the header is read; a block that neither allocator owns has size 0
  // and ends here.
  if (result_size < sizeof(AvatarAssetHeader)) {
    return 0;
  }
  const AvatarAssetHeader& header = *Translate<AvatarAssetHeader>(m.assetResult);
  if (header.componentCount <= 0) {
    return 0;
  }
  // This has to precede every loop below, since they read component and texture records without
  // checks of their own. A missing second buffer counts as an empty one.
  if (!AvatarAssetsFit(m.assetResult, result_size, m.gpuBuffer, AvatarBlockBytes(m.gpuBuffer))) {
    return 0;
  }
  // Exactly one mesh node is required here, which lets BuildPart look up just the first one and
  // reach the same node.
  const u32 node = SingleMeshNode(m.targetModel);
  if (node == 0) {
    return 0;
  }
  u32 total = 0;
  for (s32 i = 0; i < header.componentCount; ++i) {
    total += Translate<AvatarComponent>(header.components + static_cast<u32>(i) * sizeof(AvatarComponent))->meshCount;
  }
  // An earlier build into this definition left its batches in the node:
  // they go first, or nothing would free them.
  ReleaseAvatarBatchTable(node);
  MeshNode& n = *Translate<MeshNode>(node);
  n.batchCount = total;
  if (total != 0) {
    MeshNode::AllocateBatchArray(node, total);
  } else {
    n.batchTable = 0;
  }
  // The loop below leaves a slot untouched when the component's gate is 0, the texture has fewer
  // images or a creation fails, so all of them must read as empty beforehand.
  std::memset(m.textureSlots, 0, sizeof(m.textureSlots));
  for (s32 i = 0; i < header.componentCount; ++i) {
    const AvatarComponent& c =
        *Translate<AvatarComponent>(header.components + static_cast<u32>(i) * sizeof(AvatarComponent));
    if (c.textureGate == 0u) {
      continue;
    }
    for (u32 j = 0; j < c.textureCount; ++j) {
      const AvatarTexture& t = *Translate<AvatarTexture>(c.textures + j * sizeof(AvatarTexture));
      for (u32 k = 0; k < t.imageCount; ++k) {
        // Images follow each other by the stride: with images at 0x1000 and a stride of 0x400,
        // image 2 starts at 0x1800.
        const u32 record = TextureRecord::CreateOver(t.width, t.height, t.format, t.images + k * t.stride);
        if (record == 0) {
          continue;
        }
        const u32 ref = AllocateA(sizeof(AvatarTextureRef));
        if (ref == 0) {
          // The slot stays empty, and so nothing would free the record.
          TextureRecord::Destroy(record);
          continue;
        }
        Translate<AvatarTextureRef>(ref)->kind = kAvatarTextureRefCreated;
        Translate<AvatarTextureRef>(ref)->texture = record;
        // The three indices stay within the slot table because AvatarAssetsFit limits components,
        // textures and images to its dimensions.
        m.textureSlots[i][j][k] = ref;
      }
    }
  }
  return 1;
}

// Builds one mesh into a batch and hands it to the node's table. The answer is 1 on every path,
// also when nothing was built, so it does not tell success.
u32 AvatarModel::BuildPart(u32 model, u32 definition, u32 component, u32 mesh, u32 component_index, u32 part_index) {
  const u32 batch = MeshBatch::Create();
  const u32 part = MeshPart::Create();
  if (batch == 0 || part == 0) {
    // Without either there is no part to build: the slot stays empty.
    if (batch != 0) {
      AllocatorA().Free(batch);
    }
    if (part != 0) {
      AllocatorA().Free(part);
    }
    return 1;
  }
  SetupPartMaterial(model, part, component_index, component, mesh);
  // From here the part hangs on the batch through materialPart, so the exits below release the
  // batch alone.
  BuildPartMesh(batch, part, mesh);
  const u32 node = FirstMeshNode(definition);
  if (node == 0) {
    ReleaseAvatarBatch(batch);
    return 1;
  }
  MeshNode& n = *Translate<MeshNode>(node);
  const AvatarModel& m = *Translate<AvatarModel>(model);
  const u32 skeleton = Translate<AvatarAssetHeader>(m.assetResult)->skeleton;
  // Without a skeleton the count is 0 and the bone loop does not run.
  const u32 bone_count = skeleton != 0 ? u32{Translate<AvatarSkeleton>(skeleton)->boneCount} : 0u;
  const u32 bones = skeleton != 0 ? u32{Translate<AvatarSkeleton>(skeleton)->bones} : 0u;
  // The node owns one pair of arrays: an earlier part's go first; a loaded
  // node's stay with its block.
  if (IsAvatarOwnedTable(node, n.boneNodeIndices)) {
    AllocatorA().Free(n.boneNodeIndices);
  }
  if (IsAvatarOwnedTable(node, n.boneOffsetMatrices)) {
    AllocatorA().Free(n.boneOffsetMatrices);
  }
  n.boneCount = bone_count;
  // The limits are where the byte count would wrap: 0x40000000 entries of 4 bytes, or 0x4000000 of
  // 64, make 2 to the power 32, which is 0 in 32 bits.
  n.boneNodeIndices = AllocateA(ArrayBytes(bone_count, 4, 0x40000000));
  n.boneOffsetMatrices = AllocateA(ArrayBytes(bone_count, 64, 0x4000000));
  const RenderResource& d = *Translate<RenderResource>(definition);
  if (n.boneNodeIndices != 0 && n.boneOffsetMatrices != 0) {
    for (u32 b = 0; b < bone_count; ++b) {
      const AvatarBone& bone = *Translate<AvatarBone>(bones + b * sizeof(AvatarBone));
      const s32 index = FindBoneNode(definition, b);
      // A bone without a node keeps its place with -1 and still gets its matrix below, so entry b
      // of both arrays belongs to bone b.
      Store<s32>(n.boneNodeIndices + b * 4, index);
      if (index != -1) {
        // The definition's bind arrays go by node index, not by bone number.
        CopyVector(d.bindTranslations, index, bone.vectorA);
        CopyVector(d.bindRotations, index, bone.vectorB);
        CopyVector(d.bindScales, index, bone.vectorC);
      }
      f32 bind[16];
      f32 inverse[16];
      BindMatrix(bone, bind);
      Invert(bind, inverse);
      for (u32 e = 0; e < 16; ++e) {
        // Here the values are host floats, so they are stored one by one to reach guest byte
        // order; element 12 of bone 1 lands at byte 112.
        Store<f32>(n.boneOffsetMatrices + b * 64 + e * 4, inverse[e]);
      }
    }
  }
  // The table takes over the batch on success. If it could not be allocated, or has no slot of
  // this number, the batch is released here, since nothing else refers to it.
  if (n.batchTable != 0 && part_index < n.batchCount) {
    Store<u32>(n.batchTable + part_index * 4, batch);
  } else {
    ReleaseAvatarBatch(batch);
  }
  return 1;
}

u32 AvatarModel::BuildPartMesh(u32 batch, u32 part, u32 mesh) {
  const AvatarMesh& me = *Translate<AvatarMesh>(mesh);
  const u32 kind = me.kind;
  const u32 layout = kind <= kAvatarLastMeshKind ? u32{AvatarData().vertexLayouts[kind]} : 0u;
  // The 32-bit product cannot wrap: AvatarAssetsFit took the same product in 64 bits and found
  // that many bytes inside a buffer.
  const u32 buffer = MeshVertexBuffer::Create(me.vertexData, me.vertexFactorA * me.vertexFactorB, layout);
  // The index data takes 6 bytes a triangle, the same measure AvatarAssetsFit checked; 10
  // triangles make 60 bytes.
  MeshBatch::CreateIndexBuffer(batch, me.indexData, me.triangleCount * 6);
  MeshBatch& b = *Translate<MeshBatch>(batch);
  b.materialPart = part;
  b.mesh = buffer;
  // If the vertex buffer could not be created, the draw flags are computed from vertex flags of 0.
  MeshPart::ComputeDrawFlags(part, buffer != 0 ? u32{Translate<Mesh>(buffer)->vertexFlags} : 0u);
  MeshBatch::UpdateRenderFlags(batch);
  // The batch's vertex-input list is a stream description.
  const u32 list = batch + offsetof(MeshBatch, materialTable);
  // Every entry starts as 0xFF bytes and only the leading ones are filled in. For kind 2, entries
  // 0 and 1 become 0, 0, 0xFF and 1, 1, 0xFF, and the rest stay 0xFF throughout.
  std::memset(Translate<u8>(list), 0xFF, sizeof(StreamDescription));
  static constexpr u32 kEntries[kAvatarLastMeshKind + 1] = {3, 3, 2, 2, 6};
  const u32 entries = kind <= kAvatarLastMeshKind ? kEntries[kind] : 0;
  for (u32 e = 0; e < entries; ++e) {
    Translate<StreamDescription>(list)->entries[e] = {{static_cast<u8>(e), static_cast<u8>(e), 0xFF}};
  }
  // The keys come from the entries, so they are computed after the last entry is written.
  StreamDescription::ComputeKeys(list);
  MeshBatch::CompleteSetup(batch);
  b.flags = b.flags | 0x3u;
  return 1;
}

// Finds the node of a bone by hashing the bone's name and comparing it with the node identifiers
// in table order; the first match wins. The answer is an index into the node table, or -1 for no
// match.
s32 AvatarModel::FindBoneNode(u32 definition, u32 bone) {
  // The skeleton's bone count is not limited to the name table, so larger bone numbers do reach
  // this point and count as having no node.
  if (bone >= kAvatarBoneCount) {
    return -1;
  }
  const auto& name = AvatarData().boneNames[bone];
  // The length is bounded by the array because a name that fills it completely has no terminator.
  const u32 length = static_cast<u32>(strnlen(name.data(), name.size()));
  const u32 hash = HashNameLookup2Bytes(reinterpret_cast<const u8*>(name.data()), length, kNameSeed);
  const RenderResource& d = *Translate<RenderResource>(definition);
  for (u32 n = 0; n < d.nodeCount; ++n) {
    const u32 node = Load<u32>(d.nodeTable + n * 4);
    // Null table entries are skipped but still count, so the index stays the one the bind arrays
    // use.
    if (node != 0 && Translate<HierarchyNode>(node)->identifier == hash) {
      return static_cast<s32>(n);
    }
  }
  return -1;
}
