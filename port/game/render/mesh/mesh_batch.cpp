#include "port/game/render/mesh/mesh_batch.h"

#include "kit/system/call_log.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/resources/mesh.h"

namespace {

tol::LogCategoryId RenderLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("render");
  return id;
}

}  // namespace

// Drawing waits for the material draw; the draw is only reported and
// recorded.
void MeshBatch::DrawGeometryOnly(u32 /*batch*/) { tol::system::CallLog::Record("MeshBatch::DrawGeometryOnly"); }

void MeshBatch::Draw(u32 batch) {
  if ((Translate<MeshBatch>(batch)->flags & kFlagHidden) != 0) {
    return;
  }
  tol::system::CallLog::Record("MeshBatch::Draw");
  TOL_LOG_TRACE(RenderLog(), "draw mesh batch {:08X}", batch);
}

u32 MeshBatch::Prepare(u32 /*batch*/, u32 /*main_base*/, u32 /*physical_base*/) {
  tol::system::CallLog::Record("MeshBatch::Prepare");
  return 0;
}

void MeshBatch::Init(u32 batch, u32 part, u32 vertex_format, u32 index_data, u32 index_bytes) {
  CreateIndexBuffer(batch, index_data, index_bytes);
  MeshBatch& b = *Translate<MeshBatch>(batch);
  b.materialPart = part;
  b.mesh = vertex_format;
  MeshPart::ComputeDrawFlags(part, vertex_format != 0 ? u32{Translate<Mesh>(vertex_format)->vertexFlags} : 0u);
  UpdateRenderFlags(batch);
}
GUEST_FUNCTION(0x824C6C38, MeshBatch::Init);

u32 MeshBatch::RenderFlags(u32 batch) {
  const MeshBatch& b = *Translate<MeshBatch>(batch);
  u32 flags = b.flags & ~(kFlagAlphaTested | kFlagColourParameters | kFlagOption0);
  const u32 part = b.materialPart;
  if (part == 0) {
    return flags;
  }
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

void MeshBatch::ResetGpuFields(u32 batch) {
  MeshBatch& b = *Translate<MeshBatch>(batch);
  b.materialPart = 0;
  b.indexCount = 0;
  b.indexData = 0;
  b.indexBuffer = 0;
  b.mesh = 0;
  b.reserved = 0;
  b.flags = 0;
  b.instanceIndex = -1;
  b.word168 = 0;
}
GUEST_FUNCTION(0x824C67D8, MeshBatch::ResetGpuFields);

u32 MeshBatch::SetupVertexDataIfPresent(u32 batch, u32 main_base, u32 physical_base) {
  if (batch == 0) {
    return 0;
  }
  return Prepare(batch, main_base, physical_base);
}
GUEST_FUNCTION(0x824C6DA8, MeshBatch::SetupVertexDataIfPresent);
