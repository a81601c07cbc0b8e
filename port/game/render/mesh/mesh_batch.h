#pragma once

// A mesh batch: one indexed draw with the material part that shades it, the
// mesh that holds its vertices, a world transform and two bound vectors.
// Only the record and the draw's entry are here so far.

#include <type_traits>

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

  static constexpr u32 kFlagHidden = 0x08;
  static constexpr u32 kFlagAlphaTested = 0x20;
  // Set from the part: colour parameters (part +28) and bit 0 of its
  // options (part +76).
  static constexpr u32 kFlagColourParameters = 0x40;
  static constexpr u32 kFlagOption0 = 0x80;
  // Bit 0x100 of the vertex format's flags word sets kFlagAlphaTested when
  // the part's mode word does not.
  static constexpr u32 kVertexFlagAlphaTested = 0x100;

  // Draws the batch with the current transform and material state; a hidden
  // batch draws nothing. Least form: records its call.
  static void Draw(u32 batch);
  // Sets the vertex layout, binds the batch's streams and index buffer and
  // draws with the shaders already bound, without an effect. Least form:
  // records its call.
  static void DrawGeometryOnly(u32 batch);
  // Prepares a node's or a level's loaded batch record in place once its
  // address is relocated. Least form: records its call and answers 0.
  static u32 Prepare(u32 batch, u32 main_base, u32 physical_base);

  // guest 0x824C6C38: the batch's index buffer over the caller's indices,
  // its part and vertex format (a Mesh), the part's draw flags and the
  // batch's render flags.
  static void Init(u32 batch, u32 part, u32 vertex_format, u32 index_data, u32 index_bytes);
  // guest 0x824C67D8: no part, index buffer or vertex format, flags 0 and no
  // table entry (+136..+160 and +168 cleared, +164 -1).
  static void ResetGpuFields(u32 batch);
  // guest 0x824C6DA8: Prepare for a batch that is there; a null batch
  // answers 0 and touches nothing.
  static u32 SetupVertexDataIfPresent(u32 batch, u32 main_base, u32 physical_base);
  // The render-flag word UpdateRenderFlags stores: `flags` with bits 0x20,
  // 0x40 and 0x80 taken from the part and the vertex format. A null part
  // clears the three; a null vertex format reads as flags 0.
  static u32 RenderFlags(u32 batch);

  // The creators (mesh_part.cpp). A batch from allocator A, 0 without
  // memory: every word 0, the instance index -1.
  static u32 Create();
  // The batch's index buffer header (a MeshIndexBuffer from allocator A,
  // in indexBuffer) over `data`: bytes / 2 indices. Without memory the
  // batch keeps the indices and no header.
  static void CreateIndexBuffer(u32 batch, u32 data, u32 bytes);
  // Least forms: record their calls.
  static void UpdateRenderFlags(u32 batch);
  static void CompleteSetup(u32 batch);
};
static_assert(sizeof(MeshBatch) == 176);
static_assert(offsetof(MeshBatch, boxVector) == 64 && offsetof(MeshBatch, sphere) == 80);
static_assert(offsetof(MeshBatch, materialPart) == 136 && offsetof(MeshBatch, flags) == 160);
static_assert(std::is_trivially_copyable_v<MeshBatch>);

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
