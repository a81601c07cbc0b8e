#pragma once

// The vertex data of a mesh batch: the element description, the vertex
// layout made from it, the stride, and the GPU header over the vertex data.
// Loaded records are used in place; Create builds one over caller data.

#include <type_traits>

#include "platform/gpu/gpu_types.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/generated/default/orvendrake_pch.h"

struct Mesh {
  be<u32> elements;         // +0: GpuVertexElement array ended by stream 0xFF
  be<u32> layout;           // +4: GpuCreateVertexLayout of the elements
  be<u32> stride;           // +8: ComputeVertexStride of the elements
  be<u32> size;             // +12: vertex data bytes
  be<u32> data;             // +16
  be<u32> parameterCount;   // +20: extra attribute sets - 1; the per-vertex pass's count (0 after Init)
  be<u32> word24;           // +24: the extra attribute data
  GpuBuffer buffer;         // +28: only filled when the size is non-zero
  be<u32> vertexFlags;      // +60: the attribute mask, kMeshAttribute bits
  be<u32> parameterChunks;  // +64: MaterialParamChunk array
  be<u32> entryCount;       // +68
  be<u32> word72;           // +72
  be<u32> word76;           // +76

  // An 80-byte record from the global allocator run through Init; 0
  // without memory.
  static u32 Create(u32 data, u32 size, u32 elements);
  static void Init(u32 mesh, u32 data, u32 size, u32 elements);
  // One 12-byte record per vertex; 0 when the buffer cannot be made or its
  // size does not fit 32 bits.
  static u32 CreateInstanceBuffer(u32 mesh);
  // Stream 0 is the mesh's buffer header (passed even when never filled),
  // stream 1 the instance buffer when there is one.
  static void BindStreams(u32 mesh, u32 instance_buffer);
  // Relocates a loaded record by the main and physical bases, creates its
  // vertex layout and, with vertex data, its buffer header; answers the
  // mesh. The record, its element list (ended within 64 elements) and its
  // table must lie in the allocation holding the main base, the vertex
  // data in the one holding the physical base: a mesh that does not is
  // left as it is, with a log line, and the answer is 0.
  static u32 FixupAfterLoad(u32 mesh, u32 base, u32 data_base);
  // The same against blocks the caller knows; an empty physical block
  // admits no vertex data.
  static u32 FixupWithin(u32 mesh, u32 base, u32 data_base, const HoldingAllocation& main_block,
                         const HoldingAllocation& physical_block);
  // 0 for no mesh, else FixupAfterLoad.
  static u32 FixupIfPresent(u32 mesh, u32 base, u32 data_base);
  // What the fix-up would refuse a stored mesh for, nullptr when nothing;
  // writes nothing. With `records`, the record and the offset table the
  // fix-up rewrites are claimed there for `owner`, and a mesh over another
  // record of the load is refused.
  static const char* StoredFault(u32 mesh, u32 base, u32 data_base, const HoldingAllocation& main_block,
                                 const HoldingAllocation& physical_block, LoadedRecords* records, u32 owner);
  // ORs the bits of the elements' usages into the attribute mask (not
  // cleared first).
  static void ComputeAttributeMask(u32 mesh);
  // The index of the first position element, -1 without one.
  static s32 FindPositionElement(u32 mesh);
  // Widens the box (x, y, z of the vectors at min and max; their fourth
  // lanes untouched) around every vertex position inside the data.
  static void ComputeBounds(u32 mesh, u32 min, u32 max);
  // (extra sets) x 8 bytes per vertex copied from the extra attribute data
  // into a new buffer; 0 when the size does not fit 32 bits or the buffer
  // cannot be made.
  static u32 CreateExtraAttributeBuffer(u32 mesh);
};
static_assert(sizeof(Mesh) == 80);
static_assert(offsetof(Mesh, parameterCount) == 20 && offsetof(Mesh, buffer) == 28);
static_assert(offsetof(Mesh, vertexFlags) == 60 && offsetof(Mesh, parameterChunks) == 64);
static_assert(offsetof(Mesh, entryCount) == 68 && offsetof(Mesh, word76) == 76);
static_assert(std::is_trivially_copyable_v<Mesh>);

// Bits of the attribute mask by element usage; kMeshAttributeBlendRequest
// is never set from the elements.
inline constexpr u32 kMeshAttributePosition = 0x001;
inline constexpr u32 kMeshAttributeNormal = 0x002;
inline constexpr u32 kMeshAttributeTangent = 0x004;
inline constexpr u32 kMeshAttributeColour = 0x008;
inline constexpr u32 kMeshAttributeTexCoord0 = 0x010;  // index k: 0x010 << k, k 0..3
inline constexpr u32 kMeshAttributeBlendRequest = 0x100;
inline constexpr u32 kMeshAttributeSkinning = 0x200;

// Clears the device's vertex layout and its 15 stream bindings and
// releases the mesh's vertex layout.
void UnbindVertexStreams(u32 mesh);

// The byte size of one element of the type code (the platform's vertex
// declaration formats); 0 for a code it does not know.
u32 VertexTypeSize(u32 type);
// The sum of the element sizes before the end element, streams and offsets
// ignored. At most kGpuMaxVertexElements elements are read: a list without
// an end within them counts those.
u32 ComputeVertexStride(u32 elements);

// The signed value shifted right by 16, sign kept.
s32 HighHalfSigned(s32 value);
// Bits for the 4-byte units a byte range covers, unit 0 = bit 63; 0 for a
// range that starts in the second 256-byte half.
u64 ByteRangeToWordMask(u32 offset, u32 length);
