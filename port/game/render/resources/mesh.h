#pragma once

// The vertex data of a mesh batch: the element description, the vertex
// layout made from it, the stride, and the GPU header over the vertex data.
// Loaded records are used in place; Create builds one over caller data.

#include <type_traits>

#include "platform/gpu/gpu_types.h"
#include "port/generated/default/orvendrake_pch.h"

struct Mesh {
  be<u32> elements;         // +0: GpuVertexElement array ended by stream 0xFF
  be<u32> layout;           // +4: GpuCreateVertexLayout of the elements
  be<u32> stride;           // +8: ComputeVertexStride of the elements
  be<u32> size;             // +12: vertex data bytes
  be<u32> data;             // +16
  be<u32> parameterCount;   // +20: read by the per-vertex pass (0 after Init)
  be<u32> word24;           // +24: relocated by FixupAfterLoad
  GpuBuffer buffer;         // +28: only filled when the size is non-zero
  be<u32> vertexFlags;      // +60: bits from the element usages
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
  // Relocates a loaded record. Least form: records its call, answers 0.
  static u32 FixupAfterLoad(u32 mesh, u32 base, u32 data_base);
  // 0 for no mesh, else FixupAfterLoad.
  static u32 FixupIfPresent(u32 mesh, u32 base, u32 data_base);
  // Sets flag-word bits by element usage. Least form: records its call.
  static void ComputeVertexFlags(u32 mesh);
};
static_assert(sizeof(Mesh) == 80);
static_assert(offsetof(Mesh, parameterCount) == 20 && offsetof(Mesh, buffer) == 28);
static_assert(offsetof(Mesh, vertexFlags) == 60 && offsetof(Mesh, parameterChunks) == 64);
static_assert(offsetof(Mesh, entryCount) == 68 && offsetof(Mesh, word76) == 76);
static_assert(std::is_trivially_copyable_v<Mesh>);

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
