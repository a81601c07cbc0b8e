#pragma once

// Material parameter chunks, loaded in place with the material data: each
// parameter's default values, a mask of the values a material instance
// overrides from its own table, and an optional bound resource. A falloff
// parameter (falloff_desc.h) puts its mode and kind in the chunk's first
// words.

#include <type_traits>

#include "port/game/core/memory/loaded_block.h"
#include "port/generated/default/orvendrake_pch.h"

struct MaterialParamChunk {
  be<u32> head[10];      // +0: the falloff fields, when the chunk is one
  be<u32> resource;      // +40: bound-resource record, 0 for none
  be<u32> overrideMask;  // +44: bit k: value k comes from the instance's table
  be<u32> values[5];     // +48: a float, or an override index where the bit is set
};
static_assert(offsetof(MaterialParamChunk, resource) == 40 && offsetof(MaterialParamChunk, overrideMask) == 44);
static_assert(offsetof(MaterialParamChunk, values) == 48);
static_assert(std::is_trivially_copyable_v<MaterialParamChunk>);

// The bound-resource record: a further offset that relocation turns into
// an address.
inline constexpr u32 kBoundResourceRecordSize = 8;
inline constexpr u32 kBoundResourceInnerOffset = 4;

// The material instance's override table (floats), 0 for none.
inline constexpr u32 kMaterialInstanceTableOffset = 72;

// The fourth element of a three-component parameter: a constant of the image.
inline constexpr u32 kMaterialVector3W = 0x820E3A40;

namespace MaterialParams {
// guest 0x824D4F90: (value 1, value 2, value 3, the image's constant), each
// value from the instance's table where the mask says so; (1, 1, 1, 1) when
// a resource is bound. `out` is 16-byte aligned.
void GetVector3(u32 out, u32 chunk, u32 instance);
// guest 0x824D4F50: the bound-resource address and the record's inner
// offset relocated by `load`; 0 stays 0. An address that leaves the
// allocation holding the chunk is stored as 0.
void RelocateResource(u32 chunk, u32 load);
// guest 0x824D5050: the same for a chunk, nothing for 0.
void RelocateResourceIfPresent(u32 chunk, u32 load);
// RelocateResource within the given bounds of the loaded block.
void RelocateResourceWithin(u32 chunk, u32 load, const HoldingAllocation& block);
}  // namespace MaterialParams
