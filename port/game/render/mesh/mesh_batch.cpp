/*
 * Takes mesh batches from their loaded form to a drawn one. Set-up checks a batch's stored
 * offsets, turns them into addresses, relocates the material part and mesh they reach, and makes
 * an index header; Init does the shorter job for a batch built from addresses. The draw methods
 * then bind the mesh's streams and the index buffer around a material draw, and skip any batch
 * that lacks a part, a mesh or an index header. A setup scope, held in one global, lets batches of
 * one load share parts and meshes without relocating them twice.
 */
#include "port/game/render/mesh/mesh_batch.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "kit/core/guest_thread.h"
#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/classes/fatal_error.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/materials/material_constants.h"
#include "port/game/render/materials/material_draw.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/resources/mesh.h"

namespace {

constexpr u32 kIndexHeaderSize = sizeof(GpuBuffer);
constexpr u32 kIndexFormat16 = 1;
constexpr u32 kIndexFormat32 = 6;

// The game data's seed vector: its second word seeds the maximum, its third
// the minimum, so that the first position sets both.
const GuestGlobal<std::array<be<f32>, 4>> g_bounds_seed("MeshBoundsSeed",
                                                        std::array<be<f32>, 4>{0.0f, -FLT_MAX, FLT_MAX, 0.0f});

// Work vectors of the fit and the corner product, 16-byte aligned for the
// four-lane helpers.
struct alignas(16) WorkMatrix {
  be<f32> lanes[16];
};
// One block for every call: FitToMesh keeps its minimum and maximum in the first 32 bytes and
// ComputeBoxCorners its whole product, so neither may count on it after the other has run.
const GuestGlobal<WorkMatrix> g_work("MeshBatchWork");

// What the live setup scope knows of its load: the records already set
// up, by kind (a part and a mesh may not share an address, but a record of
// one kind must never pass for one of another that was set up there), and
// the extents of the records its relocations reach.
struct SetupState {
  std::unordered_set<u64> setUp;
  LoadedRecords records;
};
// Null outside a scope. FirstSetup then answers true every time and SetUpBefore false, so each
// record is checked and set up on every call.
SetupState* g_setup = nullptr;

// The kind sits above the 32-bit address: a kind of value 1 at 0x82001000 gives 0x182001000, which
// no other kind or address can give.
u64 SetupKey(SetupKind kind, u32 record) { return u64{static_cast<u8>(kind)} << 32 | record; }
// Asking also marks the record as set up, so a caller that gets true has to do the work; a second
// question answers false.
bool FirstSetup(SetupKind kind, u32 record) {
  return g_setup == nullptr || g_setup->setUp.insert(SetupKey(kind, record)).second;
}
// Only looks, unlike FirstSetup, so a check that ends in a refusal does not mark the record as
// done.
bool SetUpBefore(SetupKind kind, u32 record) {
  return g_setup != nullptr && g_setup->setUp.count(SetupKey(kind, record)) != 0;
}

// The header is used at once: without one the load cannot go on.
u32 AllocateIndexHeader() {
  const u32 header = AllocatorA().Allocate(kIndexHeaderSize, 0);
  if (header == 0) {
    TOL_LOG_ERROR(RenderLog(), "No memory for a mesh batch's index header");
    RaiseOutOfMemoryError();
  }
  return header;
}

// The batch's index header over `bytes` of index data, or 0 when the
// runtime cannot describe them (none, or more than a header holds): it
// would leave the header unfilled, and relocating an unfilled header
// writes past its block through whatever its type word holds.
u32 MakeIndexHeader(u32 batch, u32 bytes, u32 format, u32 data) {
  if (bytes == 0 || bytes > kGpuBufferSizeMask) {
    TOL_LOG_WARN(RenderLog(), "Mesh batch {:08X} has no index header: {} bytes of indices", batch, bytes);
    return 0;
  }
  const u32 header = AllocateIndexHeader();
  // The header is first described with data offset 0, and only then moved onto the real data.
  GpuInitBufferHeader(bytes, 0, format, 0, header);
  GpuRelocateResourceHeader(header, data);
  return header;
}

void StoreVector(u32 at, f32 x, f32 y, f32 z, f32 w) {
  Store<f32>(at, x);
  Store<f32>(at + 4, y);
  Store<f32>(at + 8, z);
  Store<f32>(at + 12, w);
}

}  // namespace

// Only the outermost scope makes the state. A scope opened inside another shares it, so records
// set up by either count for both.
MeshBatchSetupScope::MeshBatchSetupScope() : owner_(g_setup == nullptr) {
  if (owner_) {
    g_setup = new SetupState();
  }
}

MeshBatchSetupScope::~MeshBatchSetupScope() {
  // An inner scope leaves the state in place, because the outer one is still using it.
  if (owner_) {
    delete g_setup;
    g_setup = nullptr;
  }
}

bool MeshBatchSetupScope::First(SetupKind kind, u32 record) { return FirstSetup(kind, record); }
bool MeshBatchSetupScope::SetUp(SetupKind kind, u32 record) { return SetUpBefore(kind, record); }
LoadedRecords* MeshBatchSetupScope::Records() { return g_setup != nullptr ? &g_setup->records : nullptr; }

namespace {

constexpr u32 kTriangleList = 4;
// The per-instance stream's stride.
constexpr u32 kInstanceStride = 12;
// The part's second word: with this bit the batch is not offered to the
// render sink.
constexpr u32 kPartNoSinkBit = 0x10;
// The sink's operation that is offered each batch.
constexpr u32 kSinkOfferSlot = 4;

// A batch whose set-up was refused, or that was never given a part or a
// mesh, has nothing to draw with.
bool Drawable(const MeshBatch& b) { return b.materialPart != 0 && b.mesh != 0 && b.indexBuffer != 0; }

void DrawIndexed(const MeshBatch& b) {
  const u32 device = DrawDevice();
  GpuSetIndexBuffer(device, b.indexBuffer);
  // After set-up `indexCount` counts triangles, so it is turned back into indices: 12 triangles
  // draw 36.
  GpuDrawIndexedPrimitive(device, kTriangleList, 0, 0, b.indexCount * 3);
}

// The render sink's offer: the effect block and the batch, the box vector
// in the first vector argument register. Its answer is not used.
void OfferToSink(u32 sink, u32 batch, const MeshBatch& b) {
  PPCContext& ctx = tol::cpu::CurrentContext();
  for (u32 lane = 0; lane < 4; ++lane) {
    ctx.v[1].f32[lane] = b.boxVector[lane];
  }
  GuestVirtualCall<void>(sink, kSinkOfferSlot, EffectParametersAddress(), batch);
}

// Answers 1 only when shadows are on, the batch carries its shadow flag and there is a current
// view whose `pinnedFirst` is not 0.
u8 ShadowArgument(const MeshBatch& b) {
  if (ShadowsEnabled() == 0 || (b.flags & MeshBatch::kFlagShadow) == 0) {
    return 0;
  }
  const u32 view = CurrentRenderView();
  return view != 0 && Translate<RenderView>(view)->pinnedFirst != 0 ? 1 : 0;
}

}  // namespace

// Finds the batch's per-instance resource in the current render instance's table. It answers 0
// when the batch has no index, no instance is current or the index is past the table; callers pass
// that 0 on to BindStreams.
u32 MeshBatch::InstanceData(u32 batch) {
  const s32 index = Translate<MeshBatch>(batch)->instanceIndex;
  const u32 instance = CurrentRenderInstance();
  if (index < 0 || instance == 0) {
    return 0;
  }
  const InstanceLighting& table = RenderInstance::At(instance).meshBatch;
  // Negative indices have already left, so the unsigned comparison sees the real index.
  if (u32(index) >= table.entryCount) {
    return 0;
  }
  return Translate<LightingEntry>(table.entries + u32(index) * u32{sizeof(LightingEntry)})->resource;
}

// The main material draw. The order matters: the sink is offered the batch before the material
// draw, and streams and indices are bound only once the material draw has answered non-zero.
void MeshBatch::Draw(u32 batch) {
  const MeshBatch& b = *Translate<MeshBatch>(batch);
  if ((b.flags & kFlagHidden) != 0) {
    return;
  }
  tol::system::CallLog::Record("MeshBatch::Draw");
  if (!Drawable(b)) {
    return;
  }
  const Mesh& mesh = *Translate<Mesh>(b.mesh);
  // Two stream strides in guest memory, the mesh's and then the per-instance one. MaterialDraw
  // gets their address, so the frame has to outlive that call.
  GuestStackFrame strides(8);
  Store<u32>(strides.address(), mesh.stride);
  Store<u32>(strides.address() + 4, kInstanceStride);
  const u32 instance_data = InstanceData(batch);
  if ((Load<u32>(b.materialPart + 4) & kPartNoSinkBit) == 0) {
    if (const u32 sink = SharedEffect(); sink != 0) {
      OfferToSink(sink, batch, b);
    }
  }
  const u8 shadow = ShadowArgument(b);
  const u8 all_passes = (b.flags & kFlagNoLastPass) == 0 ? 1 : 0;
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record(fmt::format("MaterialDraw {:08X} {:08X}", u32{b.materialPart}, batch));
  }
  // The sink and the receiver word have no part here: 0 for both.
  if (MaterialDraw(b.materialPart, mesh.vertexFlags, mesh.layout, strides.address(), batch,
                   batch + offsetof(MeshBatch, materialTable), shadow, all_passes, 0, 0) == 0) {
    return;
  }
  SetVertexLayoutCached(0);
  Mesh::BindStreams(b.mesh, instance_data);
  DrawIndexed(b);
}

// Here the streams are bound before the material draw, and its answer decides only whether the
// indices are drawn. The hidden flag is not looked at, unlike in Draw.
void MeshBatch::DrawPostScene(u32 batch) {
  tol::system::CallLog::Record("MeshBatch::DrawPostScene");
  const MeshBatch& b = *Translate<MeshBatch>(batch);
  if (!Drawable(b)) {
    return;
  }
  const u32 instance_data = InstanceData(batch);
  UnbindCachedVertexLayout();
  Mesh::BindStreams(b.mesh, instance_data);
  if (MaterialDrawPostScene(b.materialPart, batch) != 0) {
    DrawIndexed(b);
  }
}

void MeshBatch::DrawSimple(u32 batch) {
  tol::system::CallLog::Record("MeshBatch::DrawSimple");
  const MeshBatch& b = *Translate<MeshBatch>(batch);
  if (!Drawable(b)) {
    return;
  }
  Mesh::BindStreams(b.mesh, InstanceData(batch));
  // Tested after the binding, so a batch without the flag still leaves its streams bound.
  if ((b.flags & kFlagSimple) == 0) {
    return;
  }
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record(fmt::format("MaterialDrawDepthOnly {:08X} {:08X}", u32{b.materialPart}, batch));
  }
  if (MaterialDrawDepthOnly(b.materialPart, batch) != 0) {
    DrawIndexed(b);
  }
}

// Looks up the blocks that hold the two bases, then passes them on. A caller that already has both
// blocks can use SetupVertexDataWithin directly and save the searches.
u32 MeshBatch::SetupVertexData(u32 batch, u32 base, u32 data_base) {
  HoldingAllocation main_block;
  HoldingAllocation data_block;
  FindHoldingAllocation(base, &main_block);
  FindHoldingAllocation(data_base, &data_block);
  return SetupVertexDataWithin(batch, base, data_base, main_block, data_block);
}

// Says why a loaded batch cannot be set up, or answers an empty string. It expects the part, mesh
// and index words to be still offsets and leaves the batch unchanged; with `records` it also
// claims the batch's extent there.
std::string MeshBatch::StoredFault(u32 batch, u32 base, u32 data_base, const HoldingAllocation& main_block,
                                   const HoldingAllocation& data_block, LoadedRecords* records, u32 owner) {
  const MeshBatch& b = *Translate<MeshBatch>(batch);
  if (main_block.size == 0) {
    return "no allocation holds its base";
  }
  // Has to come before any field is read, since the fields may lie outside the block.
  if (!main_block.Holds(batch, sizeof(MeshBatch)) || batch % alignof(MeshBatch) != 0) {
    return fmt::format("it does not lie on a {}-byte boundary inside the loaded block", alignof(MeshBatch));
  }
  if (records != nullptr &&
      records->Add(batch, sizeof(MeshBatch), "mesh batch", owner) == LoadedRecords::Claim::kOverlap) {
    return fmt::format("it lies over {}", records->Describe(main_block.start));
  }
  // A part offset of 0 means there is no part. The mesh offset has no such meaning, so the mesh is
  // always looked at.
  const u32 part = b.materialPart != 0 ? b.materialPart + base : 0;
  const u32 mesh = b.mesh + base;
  // Before set-up `indexCount` counts indices. In 64 bits 0x80000000 wide ones come to 0x200000000
  // bytes, which 32 bits would have cut to 0.
  const u64 length = u64{b.indexCount} * ((b.flags & kFlagIndex32) != 0 ? 4 : 2);
  // A part or mesh set up before was checked then.
  if (part != 0 && !SetUpBefore(SetupKind::kPart, part)) {
    if (const char* why = MeshPart::StoredFault(part, base, main_block, records, owner); why != nullptr) {
      return fmt::format("its material part at offset {:08X}: {}", part - main_block.start, why);
    }
  }
  if (!SetUpBefore(SetupKind::kMesh, mesh)) {
    if (const char* why = Mesh::StoredFault(mesh, base, data_base, main_block, data_block, records, owner);
        why != nullptr) {
      return fmt::format("its mesh at offset {:08X}: {}", mesh - main_block.start, why);
    }
  }
  const u32 index_data = b.indexData + data_base;
  // No indices need no data block; otherwise the whole run must fit inside it.
  if (length > 0xFFFFFFFFu || (length != 0 && (data_block.size == 0 || !data_block.Holds(index_data, u32(length))))) {
    return "its index data lies outside the data block";
  }
  return {};
}

// Does all its checks before it changes an address, then relocates. It must run once per batch,
// because a second run would add the bases to addresses. It answers 0 on success and on refusal
// alike; a refused batch shows by its `indexBuffer` of 0.
u32 MeshBatch::SetupVertexDataWithin(u32 batch, u32 base, u32 data_base, const HoldingAllocation& main_block,
                                     const HoldingAllocation& data_block) {
  tol::system::CallLog::Record("MeshBatch::SetupVertexData");
  MeshBatch& b = *Translate<MeshBatch>(batch);
  if (const std::string why =
          StoredFault(batch, base, data_base, main_block, data_block, MeshBatchSetupScope::Records(), 0);
      !why.empty()) {
    TOL_LOG_WARN(RenderLog(), "Mesh batch {:08X} refused: {}", batch, why);
    // A batch that does not fit in the block found is not written to at all. Elsewhere the two
    // zeros make Drawable answer false.
    if (main_block.size == 0 || main_block.Holds(batch, sizeof(MeshBatch))) {
      b.indexBuffer = 0;
      b.indexCount = 0;
    }
    return 0;
  }
  // Worked out once from the stored offsets, before the assignments below overwrite them.
  const u32 part = b.materialPart != 0 ? b.materialPart + base : 0;
  const u32 mesh = b.mesh + base;
  const u32 index_data = b.indexData + data_base;
  const bool wide = (b.flags & kFlagIndex32) != 0;
  const u64 length = u64{b.indexCount} * (wide ? 4 : 2);

  b.materialPart = part;
  // Batches may share a part. Within a scope only the first of them relocates it, since another
  // pass would add the base again.
  if (part != 0 && FirstSetup(SetupKind::kPart, part)) {
    MeshPart::RelocateWithin(part, base, main_block, nullptr, 0);
  }
  b.indexData = index_data;
  // Without a header the batch is inert, but its part and mesh are still
  // set up: other batches and the node visits reach them.
  const u32 header = MakeIndexHeader(batch, u32(length), wide ? kIndexFormat32 : kIndexFormat16, index_data);
  b.indexBuffer = header;
  // From here on the count is in triangles: 36 indices become 12, and a remainder of one or two is
  // dropped. `length` was taken above, while it still counted indices.
  b.indexCount = header != 0 ? b.indexCount / 3 : 0;
  b.mesh = mesh;
  if (mesh != 0 && FirstSetup(SetupKind::kMesh, mesh) &&
      Mesh::FixupWithin(mesh, base, data_base, main_block, data_block) == 0) {
    // Checked above, so not met; but a mesh left with its offsets is never
    // bound or drawn through this batch.
    b.mesh = 0;
    // The header belongs to this batch alone, so it is freed here; the part keeps its set-up for
    // the other batches.
    if (header != 0) {
      AllocatorA().Free(header);
      b.indexBuffer = 0;
      b.indexCount = 0;
    }
    return 0;
  }
  if (part != 0) {
    // Reads the mesh's vertex flags, so it follows the mesh's fix-up.
    MeshPart::ComputeDrawFlags(part, Translate<Mesh>(mesh)->vertexFlags);
  }
  // Comes last because it follows the part and mesh words, which must be addresses by now.
  UpdateRenderFlags(batch);
  return 0;
}

// For 16-bit indices already in place at `data`; nothing is copied. An odd last byte is dropped:
// 13 bytes give 6 indices, a 12-byte header and 2 triangles.
void MeshBatch::CreateIndexBuffer(u32 batch, u32 data, u32 bytes) {
  MeshBatch& b = *Translate<MeshBatch>(batch);
  b.indexData = data;
  const u32 indices = bytes >> 1;
  const u32 header = MakeIndexHeader(batch, indices * 2, kIndexFormat16, data);
  b.indexBuffer = header;
  b.indexCount = header != 0 ? indices / 3 : 0;
}

// Answers 0 when there is no memory, without raising an error. The transform, box and sphere are
// not filled here; FitToMesh writes those.
u32 MeshBatch::Allocate() {
  const u32 batch = AllocatorA().Allocate(sizeof(MeshBatch), 0);
  if (batch != 0) {
    ResetGpuFields(batch);
  }
  return batch;
}

void MeshBatch::FitToMesh(u32 batch) {
  MeshBatch& b = *Translate<MeshBatch>(batch);
  const f32 seed_max = (*g_bounds_seed)[1];
  const f32 seed_min = (*g_bounds_seed)[2];
  const u32 min = g_work.address();
  const u32 max = min + 16;
  if (b.mesh != 0) {
    // The minimum starts at the largest float and the maximum at the lowest, so any position
    // replaces both.
    StoreVector(min, seed_min, seed_min, seed_min, seed_min);
    StoreVector(max, seed_max, seed_max, seed_max, seed_max);
    Mesh::ComputeBounds(b.mesh, min, max);
  } else {
    StoreVector(min, seed_max, seed_max, seed_max, seed_max);
    StoreVector(max, seed_min, seed_min, seed_min, seed_min);
  }
  f32 size[3];
  f32 centre[3];
  for (u32 i = 0; i < 3; ++i) {
    const f32 lo = Load<f32>(min + 4 * i);
    size[i] = Load<f32>(max + 4 * i) - lo;
    // Bounds of 2 and 6 give a size of 4 and a centre of 4.
    centre[i] = lo + 0.5f * size[i];
  }
  for (u32 i = 0; i < 16; ++i) {
    // Elements 0, 5, 10 and 15 are the diagonal, which makes an identity matrix; the centre then
    // goes into its fourth row.
    b.transform[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  }
  b.transform[12] = centre[0];
  b.transform[13] = centre[1];
  b.transform[14] = centre[2];
  b.boxVector[0] = size[0];
  b.boxVector[1] = size[1];
  b.boxVector[2] = size[2];
  b.boxVector[3] = 1.0f;
  // The 1.0 is the box vector's fourth lane, so the radius is the length of all four: sizes 2, 2
  // and 1 give the root of 10, about 3.16.
  const f32 sum = size[0] * size[0] + size[1] * size[1] + size[2] * size[2] + 1.0f;
  b.sphere[0] = centre[0];
  b.sphere[1] = centre[1];
  b.sphere[2] = centre[2];
  // A sum that is not a number fails the comparison and gives a radius of 0.
  b.sphere[3] = sum > 0.0f ? std::sqrt(sum) : 0.0f;
}

// Writes eight four-lane corners, 128 bytes, to `corners`. The batch address doubles as the
// address of its transform, which is multiplied by `matrix` first.
void MeshBatch::ComputeBoxCorners(u32 batch, u32 matrix, u32 corners) {
  const u32 p = g_work.address();
  Matrix4x4Multiply(p, batch, matrix);
  const MeshBatch& b = *Translate<MeshBatch>(batch);
  const f32 e[3] = {b.boxVector[0], b.boxVector[1], b.boxVector[2]};
  // The four corners with positive y come first, then the four with negative y, both going round x
  // and z in the same order.
  static constexpr s32 kSigns[8][3] = {{1, 1, 1},  {-1, 1, 1},  {-1, 1, -1},  {1, 1, -1},
                                       {1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}};
  for (u32 k = 0; k < 8; ++k) {
    for (u32 lane = 0; lane < 4; ++lane) {
      // Starts from the product's fourth row, the position, and adds or takes away each axis row
      // scaled by the box. Corner 2 is position − x + y − z.
      f32 v = Load<f32>(p + 48 + 4 * lane);
      for (u32 axis = 0; axis < 3; ++axis) {
        v += f32(kSigns[k][axis]) * e[axis] * Load<f32>(p + 16 * axis + 4 * lane);
      }
      Store<f32>(corners + 16 * k + 4 * lane, v);
    }
  }
}

void MeshBatch::ReleaseGpuState(u32 batch) {
  const u32 device = DrawDevice();
  // The device lets go of the index buffer before its header is freed below.
  GpuSetIndexBuffer(device, 0);
  for (u32 slot = 0; slot < 8; ++slot) {
    // One mask bit per slot from the top down: slot 3 passes 0x10000000.
    GpuSetTexture(device, slot, 0, u64{0x80000000u} >> slot);
  }
  MeshBatch& b = *Translate<MeshBatch>(batch);
  if (const u32 header = b.indexBuffer; header != 0) {
    // Only the header is freed here; the index data it pointed at is left alone.
    Store<u32>(header + offsetof(GpuBuffer, fetch0), 0);
    AllocatorA().Free(header);
    b.indexBuffer = 0;
  }
  // A batch built without a mesh has no streams of its own.
  if (b.mesh != 0) {
    UnbindVertexStreams(b.mesh);
  }
}

// Takes addresses, not offsets, so nothing is relocated. Despite its name, `vertex_format` is the
// address of a Mesh, or 0 for a batch without one.
void MeshBatch::Init(u32 batch, u32 part, u32 vertex_format, u32 index_data, u32 index_bytes) {
  CreateIndexBuffer(batch, index_data, index_bytes);
  MeshBatch& b = *Translate<MeshBatch>(batch);
  b.materialPart = part;
  b.mesh = vertex_format;
  MeshPart::ComputeDrawFlags(part, vertex_format != 0 ? u32{Translate<Mesh>(vertex_format)->vertexFlags} : 0u);
  // Needs the part and mesh stored above. It keeps the other flag bits as they were.
  UpdateRenderFlags(batch);
}
GUEST_FUNCTION(0x824C6C38, MeshBatch::Init);

// Works out the flags without storing them. The three that follow from the part and mesh are
// cleared first, so old values do not linger; the rest pass through.
u32 MeshBatch::RenderFlags(u32 batch) {
  const MeshBatch& b = *Translate<MeshBatch>(batch);
  u32 flags = b.flags & ~(kFlagAlphaTested | kFlagColourParameters | kFlagOption0);
  const u32 part = b.materialPart;
  if (part == 0) {
    return flags;
  }
  // Masking off the low bit leaves 0 for blend modes 0 and 1, so modes from 2 up set the flag at
  // once. For the first two the mesh's vertex flags decide.
  if ((Load<u32>(part + mesh_part::kBlendMode) & ~1u) != 0) {
    flags |= kFlagAlphaTested;
  } else if (b.mesh != 0 && (Translate<Mesh>(b.mesh)->vertexFlags & kVertexFlagAlphaTested) != 0) {
    flags |= kFlagAlphaTested;
  }
  if (Load<u32>(part + mesh_part::kColourParameters) != 0) {
    flags |= kFlagColourParameters;
  }
  if ((Load<u32>(part + mesh_part::kOptions) & 1u) != 0) {
    flags |= kFlagOption0;
  }
  return flags;
}

// To be called again after the part, its options or the mesh change, as the stored flags do not
// follow by themselves.
void MeshBatch::UpdateRenderFlags(u32 batch) { Translate<MeshBatch>(batch)->flags = RenderFlags(batch); }
GUEST_FUNCTION(0x824C6740, MeshBatch::UpdateRenderFlags);

void MeshBatch::ResetGpuFields(u32 batch) {
  MeshBatch& b = *Translate<MeshBatch>(batch);
  b.materialPart = 0;
  b.indexCount = 0;
  b.indexData = 0;
  b.indexBuffer = 0;
  b.mesh = 0;
  b.reserved = 0;
  b.flags = 0;
  // 0 is a valid table index, so −1 stands for no instance, and InstanceData answers 0 for it.
  b.instanceIndex = -1;
  b.word168 = 0;
}
GUEST_FUNCTION(0x824C67D8, MeshBatch::ResetGpuFields);

// Lets a caller pass a batch address of 0, which does nothing and answers 0.
u32 MeshBatch::SetupVertexDataIfPresent(u32 batch, u32 main_base, u32 physical_base) {
  if (batch == 0) {
    return 0;
  }
  return SetupVertexData(batch, main_base, physical_base);
}
GUEST_FUNCTION(0x824C6DA8, MeshBatch::SetupVertexDataIfPresent);
