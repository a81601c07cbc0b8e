#pragma once

// A mesh batch: one indexed draw with the material part that shades it, the
// mesh that holds its vertices, a world transform and two bound vectors.
// Loaded batches are used in place: their offsets become addresses once,
// when their node is set up.

#include <string>
#include <type_traits>

#include "port/game/core/memory/loaded_block.h"
#include "port/generated/default/orvendrake_pch.h"

struct alignas(16) MeshBatch {
  be<f32> transform[16];  // +0: rows of four; row 3 is the translation
  be<f32> boxVector[4];   // +64: box extents along the transform's rows
  be<f32> sphere[4];      // +80: centre x, y, z and radius
  u8 materialTable[40];   // +96
  be<u32> materialPart;   // +136: the MeshPart
  be<u32> indexCount;     // +140
  be<u32> indexData;      // +144
  be<u32> indexBuffer;    // +148
  be<u32> mesh;           // +152: the vertex buffer record
  be<u32> reserved;       // +156
  be<u32> flags;          // +160
  be<s32> instanceIndex;  // +164
  be<u32> word168;        // +168
  be<u32> word172;        // +172

  static constexpr u32 kFlagSimple = 0x01;
  static constexpr u32 kFlagShadow = 0x02;
  static constexpr u32 kFlagNoLastPass = 0x04;
  static constexpr u32 kFlagHidden = 0x08;
  static constexpr u32 kFlagIndex32 = 0x10;
  static constexpr u32 kFlagAlphaTested = 0x20;
  // Set from the part: colour parameters (part +28) and bit 0 of its
  // options (part +76).
  static constexpr u32 kFlagColourParameters = 0x40;
  static constexpr u32 kFlagOption0 = 0x80;
  // Bit 0x100 of the vertex format's flags word sets kFlagAlphaTested when
  // the part's mode word does not.
  static constexpr u32 kVertexFlagAlphaTested = 0x100;

  // The three draws of a ready batch with the transform, camera and bone
  // palette the caller has set: each binds the mesh's streams (with the
  // current render instance's per-instance data for the batch) and its
  // index buffer and makes one indexed triangle-list draw when its material
  // set-up agrees. A batch without part, mesh or index header is never
  // drawn. Draw skips hidden batches and first offers the batch to the
  // current render sink; DrawPostScene clears the bound vertex layout;
  // DrawSimple draws only batches with kFlagSimple.
  static void Draw(u32 batch);
  static void DrawPostScene(u32 batch);
  static void DrawSimple(u32 batch);
  // The per-instance vertex data for the batch's instance index: 0 for a
  // negative index, no current render instance or an index not below its
  // entry count.
  static u32 InstanceData(u32 batch);
  // Turns a loaded batch's offsets into addresses (part and mesh by the
  // base, index data by the data base), builds its index header and
  // derives its draw flags. The part and mesh must lie in the allocation
  // holding the base and the index data in the one holding the data base:
  // a batch that does not is left inert (no header, triangle count 0) with
  // a log line. So is one whose index data no header can describe (none,
  // or above the header's size limit), but its part and mesh are set up.
  // Answers 0.
  static u32 SetupVertexData(u32 batch, u32 base, u32 data_base);
  // The same against blocks the caller knows; an empty data block admits
  // no index data. The batch itself must lie in the main block on its
  // 16-byte boundary, and its part and mesh (each checked as their own
  // set-ups check them) must not lie over another record the live setup
  // scope has met.
  static u32 SetupVertexDataWithin(u32 batch, u32 base, u32 data_base, const HoldingAllocation& main_block,
                                   const HoldingAllocation& data_block);
  // What SetupVertexDataWithin would refuse a stored batch for, empty for
  // nothing; writes nothing. With `records`, the batch and the records its
  // set-up writes are claimed there for `owner`.
  static std::string StoredFault(u32 batch, u32 base, u32 data_base, const HoldingAllocation& main_block,
                                 const HoldingAllocation& data_block, LoadedRecords* records, u32 owner);
  // A 176-byte record from allocator A with no part, mesh, header or
  // flags and instance index -1; 0 without memory.
  static u32 Allocate();
  // Transform, box vector and sphere fitted around the mesh's positions.
  static void FitToMesh(u32 batch);
  // The eight corners (16 bytes each) of the batch's box under
  // transform x `matrix`.
  static void ComputeBoxCorners(u32 batch, u32 matrix, u32 corners);
  // Unbinds the index buffer, the eight textures and the mesh's streams
  // and frees the index header.
  static void ReleaseGpuState(u32 batch);

  // guest 0x824C6C38: the batch's index buffer over the caller's indices,
  // its part and vertex format (a Mesh), the part's draw flags and the
  // batch's render flags.
  static void Init(u32 batch, u32 part, u32 vertex_format, u32 index_data, u32 index_bytes);
  // guest 0x824C67D8: no part, index buffer or vertex format, flags 0 and no
  // table entry (+136..+160 and +168 cleared, +164 -1).
  static void ResetGpuFields(u32 batch);
  // guest 0x824C6DA8: SetupVertexData for a batch that is there; a null batch
  // answers 0 and touches nothing.
  static u32 SetupVertexDataIfPresent(u32 batch, u32 main_base, u32 physical_base);
  // The render-flag word UpdateRenderFlags stores: `flags` with bits 0x20,
  // 0x40 and 0x80 taken from the part and the vertex format. A null part
  // clears the three; a null vertex format reads as flags 0.
  static u32 RenderFlags(u32 batch);
  // guest 0x824C6740: stores RenderFlags; every other bit is kept.
  static void UpdateRenderFlags(u32 batch);

  // The creators (mesh_part.cpp). A batch from allocator A, 0 without
  // memory: every word 0, the instance index -1.
  static u32 Create();
  // The batch's 16-bit index header (a 32-byte buffer header from
  // allocator A, in indexBuffer) over `data`: bytes / 2 indices, then the
  // triangle count in indexCount. Fewer than 2 bytes make no header and
  // triangle count 0, with a log line.
  static void CreateIndexBuffer(u32 batch, u32 data, u32 bytes);
  // Least form: records its call.
  static void CompleteSetup(u32 batch);
};
static_assert(sizeof(MeshBatch) == 176);
static_assert(offsetof(MeshBatch, boxVector) == 64 && offsetof(MeshBatch, sphere) == 80);
static_assert(offsetof(MeshBatch, materialPart) == 136 && offsetof(MeshBatch, flags) == 160);
static_assert(std::is_trivially_copyable_v<MeshBatch>);

// The records of a load that are set up once however many batches share
// them.
enum class SetupKind : u8 { kBatch, kPart, kMesh, kTextureStage };

// While one is alive (the outermost of nested ones holds the set), each
// part and mesh is set up by SetupVertexData only the first time a batch of
// the load reaches it: batches share them. Batches named by several
// entries and texture stages, which parts share, use First the same way.
class MeshBatchSetupScope {
 public:
  MeshBatchSetupScope();
  ~MeshBatchSetupScope();
  MeshBatchSetupScope(const MeshBatchSetupScope&) = delete;
  MeshBatchSetupScope& operator=(const MeshBatchSetupScope&) = delete;
  // True the first time the record of that kind is named while a scope is
  // alive, and always without one.
  static bool First(SetupKind kind, u32 record);
  // Whether First has named the record in the live scope.
  static bool SetUp(SetupKind kind, u32 record);
  // The extents of the records the live scope's set-ups reach; null
  // without a scope.
  static LoadedRecords* Records();

 private:
  bool owner_;
};

// The material part's words that the material visitors read: its blend
// mode (0..6; 6 selects the seventh blend set-up of the material draw), its
// texture stage count and the address of its list of stage addresses.
inline constexpr u32 kMeshPartBlendModeOffset = 0x64;
inline constexpr u32 kMeshPartStageCountOffset = 0x74;
inline constexpr u32 kMeshPartStageListOffset = 0x78;
// The material part's name word: a zero-terminated text, 0 for none.
inline constexpr u32 kMeshPartNameOffset = 0x7C;

// One texture stage of a material: its sampler flags, the texture record it
// binds and a level-of-detail bias.
struct MaterialTextureStage {
  be<u32> flags;    // +0
  be<u32> texture;  // +4: a 60-byte texture record, 0 for none
  be<f32> lodBias;  // +8
};
static_assert(sizeof(MaterialTextureStage) == 12);
static_assert(offsetof(MaterialTextureStage, texture) == 4);

// A texture record's first word, read as the address of its zero-terminated
// name (0 for none) by the code that swaps textures by name.
inline constexpr u32 kTextureRecordNameOffset = 0;
