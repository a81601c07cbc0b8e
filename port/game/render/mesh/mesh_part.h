#pragma once

// The material part a mesh batch is shaded with, the vertex buffer record
// over a mesh's vertex data, and the vertex-input list of a batch: the
// creators the avatar build uses. The landed parts of the record are the
// words the material visitors and the loaders read (mesh_batch.h).
//
// Least forms: the drawing code is not here yet, so the draw flags, the
// vertex-input keys, the batch's render flags and its final set-up are
// plain placements that record their calls.

#include <type_traits>

#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/mesh/mesh_definition.h"
#include "port/game/render/shaders/shader_cache_key.h"
#include "port/generated/default/orvendrake_pch.h"

struct MeshPart {
  be<u32> word0;          // +0
  be<u32> data;           // +4: relocated by the loaders
  be<u32> flags;          // +8
  be<u32> mode;           // +12
  GeometryBlock block;    // +16: the shader parameter block
  be<u32> blendMode;      // +100: the word after the block
  be<u32> secondMode;     // +104
  u8 byte108;             // +108
  u8 drawFlags;           // +109
  u8 modeByte;            // +110
  u8 byte111;             // +111
  be<u32> word112;        // +112
  be<u32> textureCount;   // +116
  be<u32> textures;       // +120: textureCount words
  be<u32> name;           // +124: a zero-terminated text

  // A part from allocator A, 0 without memory: every word 0, the four bytes
  // 255, 3, 0, 0 and the name the created parts share (CreatedName).
  static u32 Create();
  // The draw-flag byte from the second mode word and the vertex format.
  static void ComputeDrawFlags(u32 part, u32 vertex_format);
  // The text every created part is named by, in guest memory.
  static u32 CreatedName();
};
inline constexpr u32 kMeshPartSize = 128;
static_assert(sizeof(MeshPart) == kMeshPartSize);
static_assert(offsetof(MeshPart, data) == kMeshPartDataOffset);
static_assert(offsetof(MeshPart, blendMode) == kMeshPartBlendModeOffset);
static_assert(offsetof(MeshPart, textureCount) == kMeshPartStageCountOffset);
static_assert(offsetof(MeshPart, textures) == kMeshPartStageListOffset);
static_assert(offsetof(MeshPart, name) == kMeshPartNameOffset);
static_assert(std::is_trivially_copyable_v<MeshPart>);
inline constexpr char kCreatedMeshPartName[] = "AvatarMeshPart";

// A vertex buffer record over the caller's vertex data.
struct MeshVertexBuffer {
  be<u32> data;    // +0
  be<u32> size;    // +4
  be<u32> layout;  // +8: the vertex layout (declaration) word
  be<u32> format;  // +12: the vertex-format word the draw flags read

  // A record from allocator A, 0 without memory.
  static u32 Create(u32 data, u32 size, u32 layout);
};
static_assert(sizeof(MeshVertexBuffer) == 16);

// A batch's 16-bit index buffer header over the caller's indices.
struct MeshIndexBuffer {
  be<u32> data;           // +0
  be<u32> size;           // +4
  be<u32> indexCount;     // +8
  be<u32> triangleCount;  // +12
};
static_assert(sizeof(MeshIndexBuffer) == 16);

// The 40-byte vertex-input list of a batch: 3-byte entries from byte 8,
// ended by 0xFF, at most 8; its last two words are its keys.
namespace VertexInputList {
inline constexpr u32 kSize = 40;
inline constexpr u32 kEntriesOffset = 8;
inline constexpr u32 kMaxEntries = 8;
inline constexpr u32 kKeysOffset = 32;
void ComputeKeys(u32 list);
}  // namespace VertexInputList
