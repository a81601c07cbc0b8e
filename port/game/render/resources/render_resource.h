#pragma once

// A model's render data, used in place where it was loaded. Every address
// field of the block is stored as an offset: the load fix-up adds the main
// base (where the block lies) or, for GPU data, the physical base, prepares
// nodes and mesh batches, and gives the animation controllers their class.
//
// The block comes from disk: the fix-up checks the whole resource against
// the blocks that hold the two bases before it writes a word (every record
// inside the main block on its boundary, no record over another, every
// mesh node whole), and a refused resource stays as it was loaded, marked
// failed, so that nothing builds instances, cameras or emitters of it or
// walks it.

#include <string>
#include <type_traits>

#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/generated/default/orvendrake_pch.h"

struct RenderResource {
  be<u32> fixupTable;          // +0x00: 0 for none
  be<u32> word04;              // +0x04
  be<u32> nodeCount;           // +0x08
  be<u32> nodeTable;           // +0x0C: nodeCount RenderNode addresses; node 0 is the root
  be<u32> bindTranslations;    // +0x10: 16 bytes per node
  be<u32> bindRotations;       // +0x14: unit quaternions (x, y, z, w)
  be<u32> bindScales;          // +0x18
  be<u32> uvTransformCount;    // +0x1C
  be<u32> collisionMeshCount;  // +0x20
  be<u32> collisionMeshes;     // +0x24: CollisionMesh addresses
  be<u32> drawableCount;       // +0x28
  be<u32> drawables;           // +0x2C: drawable record addresses
  be<u32> cameraCount;         // +0x30
  be<u32> cameras;             // +0x34: camera definition addresses
  be<u32> emitterCount;        // +0x38
  be<u32> emitters;            // +0x3C: ParticleEmitterDef addresses
  be<u32> furtherCount;        // +0x40
  be<u32> furtherList;         // +0x44
  be<u32> uvTransforms;        // +0x48: 20-byte UvTransformEntry records
  be<u32> controllerCount;     // +0x4C
  be<u32> controllers;         // +0x50: ControllerTableEntry records
  be<u32> parameterCount;      // +0x54
  be<u32> parameterDefaults;   // +0x58: one word per parameter
  be<u32> word5C;              // +0x5C
  be<u32> furtherBlock;        // +0x60

  // guest 0x8240D390
  // Relocates and prepares the resource; answers it, or 0 when the
  // resource was refused (nothing written, one log line, marked failed).
  // The bases' blocks are the allocations that hold them.
  static u32 FixupAfterLoad(u32 resource, u32 main_base, u32 physical_base);
  // The same against blocks the caller knows (guarded inputs are no
  // allocation). The physical block may be empty: nothing here writes
  // into it.
  static u32 FixupWithin(u32 resource, u32 main_base, u32 physical_base, const HoldingAllocation& main_block,
                         const HoldingAllocation& physical_block);
  // The check FixupWithin makes before it writes a word, for a loader that
  // holds several resources and refuses all of them for a fault in one:
  // empty when the resource would be accepted, else what refuses it (with
  // the offset in the main block). Every record the fix-up would reach is
  // claimed in `records`, where the loader's own records may lie already,
  // so that a resource lying over them (or over another's) is refused.
  // Writes nothing, logs nothing.
  static std::string CheckWithin(u32 resource, u32 main_base, u32 physical_base, const HoldingAllocation& main_block,
                                 const HoldingAllocation& physical_block, LoadedRecords* records);
  // 0 for a null resource, else FixupAfterLoad.
  static u32 FixupIfPresent(u32 resource, u32 main_base, u32 physical_base);
  // Whether the last fix-up of the resource at this address refused it.
  static bool Failed(u32 resource);

  // One matrix per node from the bind pose: the rotation's rows scaled by
  // the scale, the translation as the fourth row.
  static void BuildBindPoseMatrices(u32 resource, u32 node_matrices);
  static void BuildNodeLocalMatrices(u32 resource, u32 node_matrices) {
    BuildBindPoseMatrices(resource, node_matrices);
  }
  // The texture-coordinate transforms of the entries at +0x48, 48 bytes
  // each (BuildRotationScaleMatrices).
  static void BuildUvTransforms(u32 resource, u32 output);
  // The engine's item-tree walks over the node table, with a work stack of
  // 128 pending indices and a copy of the argument; 1, or 0 for a resource
  // its fix-up refused (not walked).
  static u32 WalkNodesA(u32 resource, u32 argument);
  static u32 WalkNodesB(u32 resource, u32 argument);
  static u32 WalkNodesC(u32 resource);
  static u32 WalkNodesD(u32 resource, u32 argument);
  static u32 WalkNodesE(u32 resource, u32 argument);

  // An instance camera (camera.h) for camera definition `index` of the
  // resource, owned by `owner`; 0 when the allocation fails, the index is
  // not below the resource's camera count or its fix-up refused it.
  static u32 CreateCamera(u32 resource, u32 index, u32 owner);
  // A particle emitter (particle_emitters.h) for emitter definition
  // `index`, owned by `instance`; 0 when the allocation fails, the index is
  // not below the resource's emitter count or its fix-up refused it.
  static u32 CreateEmitter(u32 resource, u32 index, u32 instance);
};
inline constexpr u32 kRenderResourceSize = 0x64;
static_assert(sizeof(RenderResource) == kRenderResourceSize);
static_assert(offsetof(RenderResource, nodeCount) == 0x08 && offsetof(RenderResource, nodeTable) == 0x0C);
static_assert(offsetof(RenderResource, bindTranslations) == 0x10 && offsetof(RenderResource, bindScales) == 0x18);
static_assert(offsetof(RenderResource, uvTransformCount) == 0x1C);
static_assert(offsetof(RenderResource, collisionMeshCount) == 0x20 && offsetof(RenderResource, drawables) == 0x2C);
static_assert(offsetof(RenderResource, cameraCount) == 0x30 && offsetof(RenderResource, emitters) == 0x3C);
static_assert(offsetof(RenderResource, furtherList) == 0x44 && offsetof(RenderResource, uvTransforms) == 0x48);
static_assert(offsetof(RenderResource, controllerCount) == 0x4C && offsetof(RenderResource, controllers) == 0x50);
static_assert(offsetof(RenderResource, parameterCount) == 0x54 && offsetof(RenderResource, furtherBlock) == 0x60);
static_assert(std::is_trivially_copyable_v<RenderResource>);

// Node flags: a mesh node draws its batch; a level-of-detail node draws
// the batch of the level the camera's distance chooses.
inline constexpr u16 kRenderNodeMesh = kHierarchyNodeSingleObject;
inline constexpr u16 kRenderNodeLevelOfDetail = kHierarchyNodeBranches;

// A node record: the walks' prefix, then the bounding box the level choice
// and the bounds accumulation read.
struct RenderNode {
  HierarchyNode link;      // +0x00: +0x14 mesh batch or level count, +0x18 levels
  be<u32> word1C;          // +0x1C
  be<f32> box[4][4];       // +0x20: three axes and the centre
  be<f32> halfExtents[4];  // +0x60

  static RenderNode& At(u32 node) { return *Translate<RenderNode>(node); }

  // Relocate +0x0C, apply the node's own fix-up table, prepare the mesh
  // batch (a mesh node) or the levels (a level-of-detail node). These are
  // the registry's forms: each checks the node against the allocation
  // that holds the main base and answers the node, 0 when refused.
  static u32 Fixup(u32 node, u32 main_base, u32 physical_base);
  static u32 FixupIfPresent(u32 node, u32 main_base, u32 physical_base);
  static u32 FixupLodEntries(u32 node, u32 main_base, u32 physical_base);
  static u32 FixupMeshBatch(u32 node, u32 main_base, u32 physical_base);
};
inline constexpr u32 kRenderNodeSize = 0x70;
static_assert(sizeof(RenderNode) == kRenderNodeSize);
static_assert(offsetof(HierarchyNode, word0C) == 0x0C && offsetof(HierarchyNode, fixupTable) == 0x10);
static_assert(offsetof(RenderNode, box) == 0x20 && offsetof(RenderNode, halfExtents) == 0x60);
static_assert(std::is_trivially_copyable_v<RenderNode>);

// A level entry: threshold, batch (0 none), node to visit (0xFFFF none).
using RenderLevelEntry = HierarchyBranch;

// An entry of the controller table.
struct ControllerTableEntry {
  be<u32> controller;  // +0: an AnimController
  be<u32> second;      // +4: the controller's second record
  be<u32> id;          // +8: a name identifier
};
static_assert(sizeof(ControllerTableEntry) == 12);

// A texture-coordinate transform entry.
struct UvTransformEntry {
  be<f32> offsetA;  // +0
  be<f32> offsetB;  // +4
  be<f32> angle;    // +8: radians
  be<f32> scaleU;   // +12
  be<f32> scaleV;   // +16
};
static_assert(sizeof(UvTransformEntry) == 20);

// Of a drawable record: its mesh word, and the word of the record that
// one addresses; both relocated when non-zero.
inline constexpr u32 kDrawableMeshOffset = 0x28;
inline constexpr u32 kDrawableMeshDataOffset = 4;
// Of a collision mesh record: its two array words.
inline constexpr u32 kCollisionAttributesOffset = 0x6C;
inline constexpr u32 kCollisionTrianglesOffset = 0x70;
inline constexpr u32 kCollisionMeshExtent = 0x74;
// An emitter definition's extent.
inline constexpr u32 kParticleEmitterDefSize = 244;
// A camera definition's extent (camera.h).
inline constexpr u32 kCameraDefinitionSize = 20;

// The controller table of a render resource (count at +0x4C, entries at
// +0x50). A table that reaches outside its allocation holds nothing.
namespace ResourceTable {
inline constexpr u32 kCountOffset = 0x4C;
inline constexpr u32 kEntriesOffset = 0x50;
inline constexpr u32 kEntrySize = 12;
inline constexpr u32 kEntryIdOffset = 8;
// guest 0x8240C158
// The controller of the first entry with the identifier, or 0 (also for
// owner 0 or an empty table).
u32 FindById(u32 owner, u32 id);
// The second record of entry `index`, 0 when index is not below the count.
u32 GetSecondAt(u32 owner, u32 index);
// The controller of entry 0, 0 for an empty table.
u32 GetFirst(u32 owner);
// The identifier of entry `index`, -1 when index is not below the count.
s32 GetIdAt(u32 owner, u32 index);
}  // namespace ResourceTable

// A list {+8 count, +12 array of record addresses} of records named by
// the identifier at their +8.
namespace IdList {
// The index of the first record with the identifier, or -1 (also when
// the array reaches outside its allocation).
s32 IndexOfId(u32 list, u32 id);
}  // namespace IdList

// The particle emitters' definition (particle_emitters.h), which the fix-up
// prepares.
struct ParticleEmitterDef;
