#pragma once

// Mesh nodes: the drawable geometry a scene node carries, a table of mesh
// batches. The engine's hierarchy walks hand each node's mesh node to one of
// the visits below together with a visitor object.

#include <functional>
#include <string>
#include <type_traits>

#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/generated/default/orvendrake_pch.h"

struct MeshNode {
  u8 reserved[16];             // +0
  be<u32> batchCount;          // +16
  be<u32> batchTable;          // +20: batchCount words, each a MeshBatch address
  be<u32> boneCount;           // +24
  be<u32> boneNodeIndices;     // +28
  be<u32> boneOffsetMatrices;  // +32
  be<u32> extra;               // +36

  // Turns a loaded node's offsets into addresses (base) and sets up its
  // batches (base and data base); answers the node. Runs once per node
  // while a MeshBatchSetupScope is alive. The node, its batch table, its
  // bone tables and every batch record (on its 16-byte boundary) must lie
  // in the allocation holding the base: a node whose tables do not gets
  // batch and bone counts 0, a batch outside it or one its set-up refuses
  // is skipped (its entry cleared), each with a log line. A node outside the block, or lying over a record the scope's
  // load has met (another node, a batch, a part), is left as it is and the
  // answer is 0; so is a table or batch that lies over one.
  static u32 Relocate(u32 node, u32 base, u32 data_base);
  // The same against the blocks the caller knows to hold the bases.
  static u32 RelocateWithin(u32 node, u32 base, u32 data_base, const HoldingAllocation& block,
                            const HoldingAllocation& data_block);
  // What the relocation would refuse or leave out of a stored node, empty
  // for nothing: a loader that refuses a file for any fault asks this
  // before it writes a word. With `records`, the node and every record its
  // relocation writes are claimed there for `owner`.
  static std::string StoredFault(u32 node, u32 base, u32 data_base, const HoldingAllocation& block,
                                 const HoldingAllocation& data_block, LoadedRecords* records, u32 owner);
  // Whether `length` bytes at an address, on the given boundary, lie where
  // the caller's records may lie.
  using RecordPlace = std::function<bool(u32 address, u64 length, u32 alignment)>;
  // What the visits and draws would read of a node as it is now (its words
  // addresses) that does not lie where `holds` says records may: the node,
  // its batch table, each batch (on its 16-byte boundary), each batch's
  // mesh, material part, stage list and stages. Empty when all of it does.
  static std::string RelocatedFault(u32 node, const RecordPlace& holds);
  // 0 for no node, else Relocate.
  static u32 RelocateIfPresent(u32 node, u32 base, u32 data_base);
  // Each visit sets CurrentMeshNode for its duration, calls the visitor's
  // second operation (Visit) and answers 0 as soon as a visit answers 0,
  // else 1. The visitor is a guest object address.
  static u8 VisitBatches(u32 node, u32 visitor);
  // Visits the material part of every batch (0 included).
  static u8 VisitMaterials(u32 node, u32 visitor);
  // Visits every item of the material part of every batch that has one.
  static u8 VisitMaterialItems(u32 node, u32 visitor);
  // Gives up the graphics bindings of every batch (MeshBatch::
  // ReleaseGpuState's steps); null entries are skipped.
  static void ReleaseBatchBindings(u32 node);
  // Draws the node's batches with the world matrix (a 16-byte aligned
  // 4x4): uploads the bone palette when the node has bones, makes the
  // matrix the cache's world, builds the frustum in the node's space and
  // draws every batch inside it (every batch while MeshCullingEnabled is 0)
  // that all DrawFilterList filters let through.
  static void Draw(u32 node, u32 node_matrices, u32 world_matrix);
  // The same set-up; every batch is tested against the frustum, no filter
  // is asked, and a batch is drawn on the simple path unless it has no part
  // or its part's option bit 0x1 is set.
  static void DrawSimple(u32 node, u32 node_matrices, u32 world_matrix);
  // A zeroed table of `count` batch words from allocator A (0xFFFFFFFF
  // bytes asked for from 0x40000000 on) in batchTable; the caller stores
  // the count.
  static void AllocateBatchArray(u32 node, u32 count);
};
static_assert(sizeof(MeshNode) == 40);
static_assert(offsetof(MeshNode, batchCount) == 16 && offsetof(MeshNode, batchTable) == 20);
static_assert(std::is_trivially_copyable_v<MeshNode>);

// The item holder's name text as the debug viewer reads it. Least form:
// the port's placement in the node's reserved words until the item
// holder's layout is known; 0 for none.
inline constexpr u32 kMeshNodeNameOffset = 12;

// The fields of a mesh batch and of its material part that the visits read.
inline constexpr u32 kMeshBatchMaterialPartOffset = offsetof(MeshBatch, materialPart);
inline constexpr u32 kMeshPartItemCountOffset = kMeshPartStageCountOffset;
inline constexpr u32 kMeshPartItemTableOffset = kMeshPartStageListOffset;

// The full node draw tests batches against the frustum only while this is
// not 0 (1 at start); drawing code clears it around draws that must not be
// culled.
u8& MeshCullingEnabled();
// The first draw filter, 0 for none; a filter's second word links the
// next. Its third operation answers 0 to veto a batch.
be<u32>& DrawFilterList();

// The mesh node under work, 0 when none. The engine core calls it the
// current scene node.
be<u32>& CurrentMeshNode();
inline be<u32>& CurrentSceneNode() { return CurrentMeshNode(); }

// The same visits under the names the engine core's hierarchy walks give
// them. SceneNode gathers operations of several subsystems, so it is a
// namespace that each of them extends.
namespace SceneNode {
inline u8 VisitItems(u32 node, u32 visitor) { return MeshNode::VisitBatches(node, visitor); }
inline u8 VisitItemsDeep(u32 node, u32 visitor) { return MeshNode::VisitMaterialItems(node, visitor); }
inline u8 VisitItemMaterials(u32 node, u32 visitor) { return MeshNode::VisitMaterials(node, visitor); }
inline void DrawItems(u32 node) { MeshNode::ReleaseBatchBindings(node); }
}  // namespace SceneNode

// The visitor's Visit: its second virtual operation, one item address in,
// 0 to stop.
inline u8 CallItemVisitor(u32 visitor, u32 item) { return GuestVirtualCall<u8>(visitor, 4, item); }
