/*
 * Turns mesh nodes loaded with stored offsets into nodes with usable addresses, then visits, draws
 * or releases their batches. Relocation checks the node, its tables and each batch against the
 * loaded block before rebasing them, and clears the entries it refuses. Visits, draws and release
 * read those words as addresses, so they must come after it. Two check-only paths report a fault
 * as text, one for a node still holding offsets and one for a node already relocated. Operations
 * that work through the batches publish their node in a shared global for as long as they run.
 */
#include "port/game/render/hierarchy/mesh_node.h"

#include <cstring>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/hierarchy/bone_palette.h"
#include "port/game/render/matrix/pose_matrices.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/render/resources/mesh.h"
#include "port/game/system/culling/frustum_planes.h"

namespace {

const GuestGlobal<be<u32>> g_current_mesh_node("CurrentMeshNode");

// CurrentMeshNode names the node while an operation works on it and reads 0
// again however the operation ends.
class CurrentMeshNodeScope {
 public:
  // The end writes 0 and does not restore an earlier value, so an operation that opened a second
  // scope inside its own would find no current node afterwards.
  explicit CurrentMeshNodeScope(u32 node) { CurrentMeshNode() = node; }
  ~CurrentMeshNodeScope() { CurrentMeshNode() = 0; }
  CurrentMeshNodeScope(const CurrentMeshNodeScope&) = delete;
  CurrentMeshNodeScope& operator=(const CurrentMeshNodeScope&) = delete;
};

// Valid only once the batch table word is an address. The index is not checked here: callers stay
// below batchCount.
u32 BatchAt(const MeshNode& node, u32 index) { return Load<u32>(node.batchTable + index * 4); }

u32 MaterialPartOf(u32 batch) { return batch == 0 ? 0 : Load<u32>(batch + kMeshBatchMaterialPartOffset); }

}  // namespace

be<u32>& CurrentMeshNode() { return g_current_mesh_node.get(); }

// Answers 1 when the visitor saw every batch, and also for a null node, which has none; answers 0
// as soon as one call does. Null table entries are not filtered out, so the visitor may be handed
// 0.
u8 MeshNode::VisitBatches(u32 node, u32 visitor) {
  CurrentMeshNodeScope scope(node);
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

// Hands over one part per batch. A null batch or a batch without a part yields 0, and the visitor
// is still called with it.
u8 MeshNode::VisitMaterials(u32 node, u32 visitor) {
  CurrentMeshNodeScope scope(node);
  if (node == 0) {
    return 1;
  }
  const MeshNode& mesh = *Translate<MeshNode>(node);
  for (u32 i = 0; i < mesh.batchCount; ++i) {
    if (CallItemVisitor(visitor, MaterialPartOf(BatchAt(mesh, i))) == 0) {
      return 0;
    }
  }
  return 1;
}

// Goes one level deeper than the part visit and calls the visitor for each item, batch by batch.
// Unlike the other two visits it passes over batches that have no part or no item table.
u8 MeshNode::VisitMaterialItems(u32 node, u32 visitor) {
  CurrentMeshNodeScope scope(node);
  if (node == 0) {
    return 1;
  }
  const MeshNode& mesh = *Translate<MeshNode>(node);
  for (u32 i = 0; i < mesh.batchCount; ++i) {
    u32 part = MaterialPartOf(BatchAt(mesh, i));
    if (part == 0 || Load<u32>(part + kMeshPartItemTableOffset) == 0) {
      continue;
    }
    // The count and the table address are loaded again for every item, so a visitor that changes
    // the part affects the rest of this loop.
    for (u32 j = 0; j < Load<u32>(part + kMeshPartItemCountOffset); ++j) {
      u32 item = Load<u32>(Load<u32>(part + kMeshPartItemTableOffset) + j * 4);
      if (CallItemVisitor(visitor, item) == 0) {
        return 0;
      }
    }
  }
  return 1;
}

namespace {

// Turns a stored offset into an address: with base 0x1000 the word 0x20 becomes 0x1020. Applying
// it twice would give 0x2020, which is why each record must be relocated only once.
void AddBase(be<u32>& word, u32 base) { word = word + base; }

bool Refuse(u32 node, std::string_view why) {
  TOL_LOG_WARN(RenderLog(), "Mesh node {:08X}: {}", node, why);
  return false;
}

constexpr u32 kWord = 4;

// Why the node's tables, as stored, do not lie in the block once rebased
// (each on its word boundary); nullptr when they do.
const char* TablesFault(u32 node, u32 base, const HoldingAllocation& block) {
  const MeshNode& n = *Translate<MeshNode>(node);
  // The size is computed in 64 bits so that a huge count cannot wrap. A count of 0x40000000 words
  // needs 0x100000000 bytes, which 32 bits would turn into 0, and it is refused here. A table of
  // count 0 passes whatever its offset says.
  const auto fits = [&](u32 offset, u32 count, u32 size) {
    const u64 bytes = u64{count} * size;
    const u32 table = offset + base;
    return count == 0 || (bytes <= 0xFFFFFFFFu && block.Holds(table, u32(bytes)) && table % kWord == 0);
  };
  if (!fits(n.batchTable, n.batchCount, kWord)) {
    return "its batch table lies outside the loaded block";
  }
  // One count governs both tables: each bone has one index word and one matrix.
  if (!fits(n.boneNodeIndices, n.boneCount, kWord) || !fits(n.boneOffsetMatrices, n.boneCount, kBoneMatrixSize)) {
    return "its bone tables lie outside the loaded block";
  }
  return nullptr;
}

// Claims the batch table, which the relocation rewrites: it is the node's
// own. (The bone tables are only read, each entry checked where it is.)
const char* ClaimTables(u32 node, u32 base, LoadedRecords& records) {
  const MeshNode& n = *Translate<MeshNode>(node);
  if (records.Add(n.batchTable + base, kWord * n.batchCount, "batch table", node) == LoadedRecords::Claim::kOverlap) {
    return "its batch table lies over another record of the load";
  }
  return nullptr;
}

// A batch entry's record: on the batch's boundary, whole inside the block.
bool BatchFits(u32 batch, const HoldingAllocation& block) {
  return block.Holds(batch, sizeof(MeshBatch)) && batch % alignof(MeshBatch) == 0;
}

}  // namespace

// Checks a node that still holds offsets, adding the base to each word as it reads it instead of
// writing the sum back. An empty string means no fault. One bad batch faults the whole node here,
// whereas relocation drops that batch and keeps the others. Without records, overlaps are not
// looked for.
std::string MeshNode::StoredFault(u32 node, u32 base, u32 data_base, const HoldingAllocation& block,
                                  const HoldingAllocation& data_block, LoadedRecords* records, u32 owner) {
  if (!block.Holds(node, sizeof(MeshNode)) || node % alignof(MeshNode) != 0) {
    return "the node lies outside the loaded block";
  }
  if (records != nullptr) {
    switch (records->Add(node, sizeof(MeshNode), "mesh node", owner)) {
      case LoadedRecords::Claim::kAgain:
        return {};  // checked when first met
      case LoadedRecords::Claim::kOverlap:
        return fmt::format("it lies over {}", records->Describe(block.start));
      case LoadedRecords::Claim::kNew:
        break;
    }
  }
  // This has to pass before the loop below, which reads the batch table at its rebased place.
  if (const char* why = TablesFault(node, base, block); why != nullptr) {
    return why;
  }
  if (records != nullptr) {
    if (const char* why = ClaimTables(node, base, *records); why != nullptr) {
      return why;
    }
  }
  const MeshNode& n = *Translate<MeshNode>(node);
  for (u32 i = 0; i < n.batchCount; ++i) {
    // The test for null applies to the sum, not to the stored word. A stored 0 gives the base
    // itself, while with base 0x1000 the stored word 0xFFFFF000 wraps to 0 and marks an empty
    // entry.
    const u32 batch = Load<u32>(n.batchTable + base + kWord * i) + base;
    if (batch == 0) {
      continue;
    }
    if (!BatchFits(batch, block)) {
      return fmt::format("batch {} does not lie on a {}-byte boundary inside the loaded block", i, alignof(MeshBatch));
    }
    if (const std::string why = MeshBatch::StoredFault(batch, base, data_base, block, data_block, records, owner);
        !why.empty()) {
      return fmt::format("batch {} at offset {:08X}: {}", i, batch - block.start, why);
    }
  }
  return {};
}

// The counterpart for a relocated node: its words are addresses already, so no base is added. The
// callback judges each record by address, size and alignment, and null batches, meshes and parts
// are accepted as absent.
std::string MeshNode::RelocatedFault(u32 node, const RecordPlace& holds) {
  if (!holds(node, sizeof(MeshNode), alignof(MeshNode))) {
    return "the node lies outside its block";
  }
  const MeshNode& n = *Translate<MeshNode>(node);
  if (n.batchCount != 0u && !holds(n.batchTable, u64{kWord} * n.batchCount, kWord)) {
    return "its batch table lies outside its block";
  }
  for (u32 i = 0; i < n.batchCount; ++i) {
    const u32 batch = BatchAt(n, i);
    if (batch == 0) {
      continue;
    }
    if (!holds(batch, sizeof(MeshBatch), alignof(MeshBatch))) {
      return fmt::format("batch {} lies outside its block or off its 16-byte boundary", i);
    }
    const MeshBatch& b = *Translate<MeshBatch>(batch);
    if (b.mesh != 0u && !holds(b.mesh, sizeof(Mesh), 4)) {
      return fmt::format("the mesh of batch {} lies outside its block", i);
    }
    if (const u32 part = b.materialPart; part != 0) {
      const u32 stages = Load<u32>(part + kMeshPartItemTableOffset);
      const u32 count = holds(part, kMeshPartSize, 4) ? Load<u32>(part + kMeshPartItemCountOffset) : 0u;
      if (!holds(part, kMeshPartSize, 4) || (stages != 0 && !holds(stages, u64{kWord} * count, kWord))) {
        return fmt::format("the material part of batch {} or its stages lie outside its block", i);
      }
      // A part without a stage table has nothing to check, and a null stage within a table is
      // allowed.
      for (u32 k = 0; stages != 0 && k < count; ++k) {
        if (const u32 stage = Load<u32>(stages + kWord * k);
            stage != 0 && !holds(stage, sizeof(MaterialTextureStage), 4)) {
          return fmt::format("a texture stage of batch {} lies outside its block", i);
        }
      }
    }
  }
  return {};
}

u32 MeshNode::Relocate(u32 node, u32 base, u32 data_base) {
  HoldingAllocation block;
  HoldingAllocation data_block;
  if (!FindHoldingAllocation(base, &block)) {
    Refuse(node, "no allocation holds its base");
    return 0;
  }
  // The result is not tested: a data base that no allocation holds does not stop the relocation
  // here, and the block is passed on as the lookup left it.
  FindHoldingAllocation(data_base, &data_block);
  return RelocateWithin(node, base, data_base, block, data_block);
}

// Answers 0 only when the node itself is refused. Faulty tables leave a node with counts of 0, and
// faulty batches leave null entries, and in both cases the node is still returned.
u32 MeshNode::RelocateWithin(u32 node, u32 base, u32 data_base, const HoldingAllocation& block,
                             const HoldingAllocation& data_block) {
  tol::system::CallLog::Record("MeshNode::Relocate");
  // Opened before the records are fetched, because the claims below and the set-up state of the
  // batches are kept through it.
  MeshBatchSetupScope load;
  if (!block.Holds(node, sizeof(MeshNode)) || node % alignof(MeshNode) != 0) {
    Refuse(node, "the node lies outside the loaded block");
    return 0;
  }
  LoadedRecords& records = *MeshBatchSetupScope::Records();
  switch (records.Add(node, sizeof(MeshNode), "mesh node", 0)) {
    case LoadedRecords::Claim::kAgain:
      return node;  // relocated when first met
    case LoadedRecords::Claim::kOverlap:
      // Relocating it would move the other record's words a second time.
      Refuse(node, fmt::format("the node lies over {}; left as it is", records.Describe(block.start)));
      return 0;
    case LoadedRecords::Claim::kNew:
      break;
  }
  MeshNode& n = *Translate<MeshNode>(node);
  // Runs while the words are still offsets, since the check adds the base itself. With both counts
  // at 0 the loop below does nothing, and later visits and draws find no batches.
  if (const char* why = TablesFault(node, base, block); why != nullptr) {
    Refuse(node, why);
    n.batchCount = 0;
    n.boneCount = 0;
  } else if (const char* overlap = ClaimTables(node, base, records); overlap != nullptr) {
    Refuse(node, overlap);
    n.batchCount = 0;
    n.boneCount = 0;
  }
  AddBase(n.extra, base);
  // Must come before the loop, which reads the entries through this word.
  AddBase(n.batchTable, base);
  {
    CurrentMeshNodeScope scope(node);
    for (u32 i = 0; i < n.batchCount; ++i) {
      // A reference into the guest table, so that clearing a refused entry below changes the table
      // itself.
      be<u32>& entry = Translate<be<u32>>(n.batchTable)[i];
      AddBase(entry, base);
      const u32 batch = entry;
      if (batch == 0) {
        continue;
      }
      if (!BatchFits(batch, block)) {
        Refuse(node, "a batch lies outside the loaded block or off its 16-byte boundary");
        // Nothing may later take the word for a record of someone else's.
        entry = 0;
        continue;
      }
      switch (records.Add(batch, sizeof(MeshBatch), "mesh batch", 0)) {
        // Two entries may name the same batch. The second keeps its address if the batch was set
        // up the first time and is cleared if it was refused, so both entries agree.
        case LoadedRecords::Claim::kAgain:
          // Named before: set up once, or refused then.
          if (!MeshBatchSetupScope::SetUp(SetupKind::kBatch, batch)) {
            entry = 0;
          }
          continue;
        case LoadedRecords::Claim::kOverlap:
          Refuse(node, fmt::format("a batch lies over {}", records.Describe(block.start)));
          entry = 0;
          continue;
        case LoadedRecords::Claim::kNew:
          break;
      }
      // A batch its set-up refuses keeps its offsets: the visits and draws
      // must not meet it.
      if (const std::string why = MeshBatch::StoredFault(batch, base, data_base, block, data_block, &records, 0);
          !why.empty()) {
        Refuse(node, fmt::format("batch {} refused: {}", i, why));
        entry = 0;
        continue;
      }
      // Marks the batch as set up, which is what a later entry naming the same batch asks about.
      MeshBatchSetupScope::First(SetupKind::kBatch, batch);
      MeshBatch::SetupVertexDataWithin(batch, base, data_base, block, data_block);
    }
  }
  AddBase(n.boneNodeIndices, base);
  AddBase(n.boneOffsetMatrices, base);
  // A table word left pointing outside the block (a table of count 0 may
  // name any offset) is cleared, so that no owner of that memory takes it
  // for a table of its own.
  for (be<u32>* table : {&n.batchTable, &n.boneNodeIndices, &n.boneOffsetMatrices}) {
    // Asking for one byte tests only where the table starts; the lengths of tables with entries
    // were checked above.
    if (!block.Holds(*table, 1)) {
      *table = 0;
    }
  }
  return node;
}

// For optional nodes: 0 stays 0 and is not reported as a refusal.
u32 MeshNode::RelocateIfPresent(u32 node, u32 base, u32 data_base) {
  return node == 0 ? 0 : Relocate(node, base, data_base);
}

// Takes no visitor and so has no early stop: every non-null batch is released.
void MeshNode::ReleaseBatchBindings(u32 node) {
  CurrentMeshNodeScope scope(node);
  if (node == 0) {
    return;
  }
  const MeshNode& mesh = *Translate<MeshNode>(node);
  for (u32 i = 0; i < mesh.batchCount; ++i) {
    if (const u32 batch = BatchAt(mesh, i); batch != 0) {
      MeshBatch::ReleaseGpuState(batch);
    }
  }
}

namespace {

// The world matrix's dependants in the cache, the change bit of a replaced
// world, and the products the frustum is built from.
constexpr u32 kWorldDirtyBits = 0x51;
constexpr u32 kWorldReplacedFlag = 0x2;
constexpr u32 kFrustumProductsMask = 13;
// A draw filter's veto: its third operation, with the batch and the cache's
// world matrix.
constexpr u32 kFilterVetoSlot = 8;
constexpr u32 kFilterNextOffset = 4;
// The part's option word: with bit 0x1 the batch stays off the simple path.
constexpr u32 kPartOptionsOffset = 76;

const GuestGlobal<u8> g_mesh_culling("MeshCullingEnabled", u8{1});
const GuestGlobal<be<u32>> g_draw_filters("DrawFilterList");

// The node's palette and world matrix, and the frustum in the node's space.
void BeginNodeDraw(u32 node, u32 node_matrices, u32 world_matrix) {
  // A node without bones leaves the palette constants as they are.
  if (Translate<MeshNode>(node)->boneCount != 0) {
    SetBonePaletteConstants(node, node_matrices);
  }
  TransformCache& cache = GlobalTransformCache();
  // The order matters: the bits mark the products of the old world matrix as stale, the update
  // then recomputes those the mask asks for, and only after that can the planes be taken from the
  // combined matrix. Existing bits are kept, since other matrices may be waiting too.
  cache.dirty = cache.dirty | kWorldDirtyBits;
  cache.world = *Translate<TransformMatrix>(world_matrix);
  MatrixChangeFlags() = MatrixChangeFlags() | kWorldReplacedFlag;
  TransformCache::Update(kFrustumProductsMask);
  // Planes taken from a matrix that includes the world transform lie in the node's own space, so
  // batch bounds can be tested without transforming them.
  FrustumPlanesFromMatrix(kTransformCacheAddress + offsetof(TransformCache, worldViewProjection));
}

bool InFrustum(u32 batch) {
  const MeshBatch& b = *Translate<MeshBatch>(batch);
  const FrustumLanes box{b.boxVector[0], b.boxVector[1], b.boxVector[2], b.boxVector[3]};
  const FrustumLanes sphere{b.sphere[0], b.sphere[1], b.sphere[2], b.sphere[3]};
  // Only the low byte of the answer counts.
  return (Frustum::TestBounds(batch, box, sphere) & 0xFF) != 0;
}

// Every filter is asked, also after one has vetoed.
bool FiltersAgree(u32 batch) {
  const u32 world = kTransformCacheAddress + offsetof(TransformCache, world);
  // Starting from 1 and combining with a bitwise and means that only the lowest bit of each answer
  // matters: an answer of 2 gives 1 & 2 = 0 and vetoes the batch. An empty list leaves 1, so the
  // batch is drawn.
  u8 verdict = 1;
  // The next link is read after the filter was called, so a filter must still be readable when its
  // call returns.
  for (u32 filter = g_draw_filters.get(); filter != 0; filter = Load<u32>(filter + kFilterNextOffset)) {
    verdict &= GuestVirtualCall<u8>(filter, kFilterVetoSlot, batch, world);
  }
  return verdict != 0;
}

}  // namespace

u8& MeshCullingEnabled() { return g_mesh_culling.get(); }
be<u32>& DrawFilterList() { return g_draw_filters.get(); }

// Null table entries are skipped: the relocation keeps them.
void MeshNode::Draw(u32 node, u32 node_matrices, u32 world_matrix) {
  CurrentMeshNodeScope scope(node);
  TOL_LOG_TRACE(RenderLog(), "draw mesh node {:08X} matrices {:08X} matrix {:08X}", node, node_matrices, world_matrix);
  // Reads the node at once, so unlike the visits a draw needs a node that is not null.
  BeginNodeDraw(node, node_matrices, world_matrix);
  const MeshNode& mesh = *Translate<MeshNode>(node);
  for (u32 i = 0; i < mesh.batchCount; ++i) {
    const u32 batch = BatchAt(mesh, i);
    // Null is tested first because the frustum test reads the batch. With culling switched off
    // each batch present goes on to the filters; otherwise the filters are asked only about
    // batches in view.
    if (batch == 0 || (MeshCullingEnabled() != 0 && !InFrustum(batch))) {
      continue;
    }
    if (FiltersAgree(batch)) {
      MeshBatch::Draw(batch);
    }
  }
}

// Differs from the full draw in three ways: the frustum test ignores the culling switch, the draw
// filters are not asked, and a batch needs a material part whose option word has bit 0x1 clear.
// Options 0x6 are drawn, 0x7 are not.
void MeshNode::DrawSimple(u32 node, u32 node_matrices, u32 world_matrix) {
  CurrentMeshNodeScope scope(node);
  BeginNodeDraw(node, node_matrices, world_matrix);
  const MeshNode& mesh = *Translate<MeshNode>(node);
  for (u32 i = 0; i < mesh.batchCount; ++i) {
    const u32 batch = BatchAt(mesh, i);
    if (batch == 0 || !InFrustum(batch)) {
      continue;
    }
    const u32 part = MaterialPartOf(batch);
    if (part != 0 && (Load<u32>(part + kPartOptionsOffset) & 1u) == 0) {
      MeshBatch::DrawSimple(batch);
    }
  }
}

void MeshNode::AllocateBatchArray(u32 node, u32 count) {
  // From 0x40000000 entries on, count * 4 no longer fits in 32 bits and would wrap to a small
  // size, so the largest possible request is made instead.
  const u32 bytes = count >= 0x40000000u ? 0xFFFFFFFFu : count * 4;
  const u32 table = AllocatorA().Allocate(bytes, 0);
  // Zeroed entries read as null batches, which draws and release skip until they are filled in. If
  // the allocation fails, the node's table becomes null; batchCount is not touched in either case.
  if (table != 0) {
    std::memset(Translate<u8>(table), 0, bytes);
  }
  Translate<MeshNode>(node)->batchTable = table;
}
