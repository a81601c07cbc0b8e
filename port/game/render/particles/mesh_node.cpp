/*
 * Walks a mesh node's batch table in guest memory and hands a visitor the batches, their material
 * parts or the items of those parts, ending at the first answer of 0. Each walk holds a scope
 * object that publishes the node through CurrentMeshNode for the visitor to read. The draw and
 * release operations only log or record their calls. AllocateBatchArray supplies the zeroed table
 * that the walks index, but leaves batchCount alone.
 */
#include "port/game/render/particles/mesh_node.h"

#include <cstring>

#include "kit/system/call_log.h"
#include "port/game/core/memory/global_allocator.h"

namespace {

const GuestGlobal<be<u32>> g_current_mesh_node("CurrentMeshNode");

tol::LogCategoryId RenderLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("render");
  return id;
}

// CurrentMeshNode names the node while an operation works on it and reads 0
// again however the operation ends.
class CurrentMeshNodeScope {
 public:
  explicit CurrentMeshNodeScope(u32 node) { CurrentMeshNode() = node; }
  // Stores 0, not the earlier node, so scopes do not nest: once an inner one ends, the outer
  // operation reads 0 too.
  ~CurrentMeshNodeScope() { CurrentMeshNode() = 0; }
  CurrentMeshNodeScope(const CurrentMeshNodeScope&) = delete;
  CurrentMeshNodeScope& operator=(const CurrentMeshNodeScope&) = delete;
};

// The index is not checked; callers keep it below batchCount.
u32 BatchAt(const MeshNode& node, u32 index) { return Load<u32>(node.batchTable + index * 4); }

// A fresh table holds zeros, so a 0 batch must answer 0 before its part is loaded.
u32 MaterialPartOf(u32 batch) { return batch == 0 ? 0 : Load<u32>(batch + kMeshBatchMaterialPartOffset); }

}  // namespace

be<u32>& CurrentMeshNode() { return g_current_mesh_node.get(); }

u8 MeshNode::VisitBatches(u32 node, u32 visitor) {
  CurrentMeshNodeScope scope(node);
  // A null node answers 1, the same as a walk that ran to its end.
  if (node == 0) {
    return 1;
  }
  const MeshNode& mesh = *Translate<MeshNode>(node);
  for (u32 i = 0; i < mesh.batchCount; ++i) {
    if (CallItemVisitor(visitor, BatchAt(mesh, i)) == 0) {
      return 0;
    }
  }
  return 1;
}

u8 MeshNode::VisitMaterials(u32 node, u32 visitor) {
  CurrentMeshNodeScope scope(node);
  if (node == 0) {
    return 1;
  }
  const MeshNode& mesh = *Translate<MeshNode>(node);
  for (u32 i = 0; i < mesh.batchCount; ++i) {
    // A batch without a part still gets its call, with item 0.
    if (CallItemVisitor(visitor, MaterialPartOf(BatchAt(mesh, i))) == 0) {
      return 0;
    }
  }
  return 1;
}

u8 MeshNode::VisitMaterialItems(u32 node, u32 visitor) {
  CurrentMeshNodeScope scope(node);
  if (node == 0) {
    return 1;
  }
  const MeshNode& mesh = *Translate<MeshNode>(node);
  for (u32 i = 0; i < mesh.batchCount; ++i) {
    u32 part = MaterialPartOf(BatchAt(mesh, i));
    // Such a batch is skipped and the walk goes on; only a visitor's 0 ends it.
    if (part == 0 || Load<u32>(part + kMeshPartItemTableOffset) == 0) {
      continue;
    }
    // Count and table are loaded again on each pass, so changes a visitor makes to them take
    // effect at once.
    for (u32 j = 0; j < Load<u32>(part + kMeshPartItemCountOffset); ++j) {
      u32 item = Load<u32>(Load<u32>(part + kMeshPartItemTableOffset) + j * 4);
      if (CallItemVisitor(visitor, item) == 0) {
        return 0;
      }
    }
  }
  return 1;
}

// Until the graphics runtime exists there is nothing bound to give up; the
// node is still named while the batches are passed.
void MeshNode::ReleaseBatchBindings(u32 node) {
  CurrentMeshNodeScope scope(node);
  if (node == 0) {
    return;
  }
  const MeshNode& mesh = *Translate<MeshNode>(node);
  for (u32 i = 0; i < mesh.batchCount; ++i) {
    TOL_LOG_TRACE(RenderLog(), "release bindings of batch {:08X}", BatchAt(mesh, i));
  }
}

// Drawing waits for the graphics runtime; the draw is only reported.
void MeshNode::Draw(u32 node, u32 node_matrices, u32 node_matrix) {
  CurrentMeshNodeScope scope(node);
  TOL_LOG_TRACE(RenderLog(), "draw mesh node {:08X} matrices {:08X} matrix {:08X}", node, node_matrices, node_matrix);
}

void MeshNode::DrawSimple(u32 /*node*/, u32 /*node_matrices*/, u32 /*node_matrix*/) {
  tol::system::CallLog::Record("MeshNode::DrawSimple");
}

void MeshNode::AllocateBatchArray(u32 node, u32 count) {
  // From 0x40000000 entries on, count * 4 would wrap, to 0 at first, so the request becomes the
  // largest 32-bit size instead of a tiny one.
  const u32 bytes = count >= 0x40000000u ? 0xFFFFFFFFu : count * 4;
  const u32 table = AllocatorA().Allocate(bytes, 0);
  if (table != 0) {
    std::memset(Translate<u8>(table), 0, bytes);
  }
  Translate<MeshNode>(node)->batchTable = table;
}
