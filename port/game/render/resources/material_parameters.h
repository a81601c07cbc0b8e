#pragma once

// A material's float parameters as the draws read them, the named scalar
// and vector parameters with their global scale, the binding of one of a
// material's texture stages to a sampler, and the device's dirty-mask
// helpers.

#include "port/game/render/mesh/mesh_batch.h"
#include "port/generated/default/orvendrake_pch.h"

// Parameter chunks: 132 bytes each, an override mask (bit n for slot n)
// and 32 slots; parameter i is slot i % 32 of chunk i / 32.
inline constexpr u32 kMaterialParamChunkSize = 132;
inline constexpr u32 kMaterialParamChunkSlots = 32;

// A named scalar or vector parameter; the bytes before +40 are its owner's.
struct MaterialParamDef {
  u8 owner[40];
  be<u32> fillMode;      // +40: non-zero: x, y and z are VectorParamFill
  be<u32> overrideMask;  // +44: 1 w, 2 x, 4 y, 8 z
  be<u32> w;             // +48: f32, or a slot index when overridden
  be<u32> x;             // +52
  be<u32> y;             // +56
  be<u32> z;             // +60
};
static_assert(sizeof(MaterialParamDef) == 64);

// The flags of a MaterialTextureStage that its binding reads.
inline constexpr u32 kStageFilterMask = 0x06000000;
inline constexpr u32 kStageVAddressMask = 0x30000000;
inline constexpr u32 kStageVWrap = 0x10000000;
inline constexpr u32 kStageUAddressMask = 0xC0000000;
inline constexpr u32 kStageUWrap = 0x40000000;
inline constexpr u32 kStageLodBias = 0x4000;

// The global scale of scalar parameters and its switch (0: unscaled); the
// game mode's settings store both.
be<f32>& MaterialParamScale();
u8& MaterialParamScaleEnable();

namespace MaterialParams {
// Parameter `index` of the chunk array whose address is the word at
// `params`: the slot's float, or with its mask bit set the render
// instance's parameter value at the index the slot holds. An overridden
// slot that the instance has no value for (no instance, no values, or an
// index not below its resource's parameter count) reads the stored word
// as a float.
f32 GetFloat(u32 params, s32 index, u32 instance);
// The scalar (w) of a MaterialParamDef, overridden as above, times the
// global scale while its switch is on.
f32 GetScaledFloat(u32 param, u32 instance);
// The vector of a MaterialParamDef into `out` (x, y, z, w): x, y and z the
// record's own (each overridden as above) or all VectorParamFill under a
// fill mode, w the scaled scalar. Answers `out`.
u32 GetVector4(u32 out, u32 param, u32 instance);
}  // namespace MaterialParams

// Binds a MaterialTextureStage to a sampler (0 to 31) of the draw device:
// filters, level-of-detail bias, the texture, then wrap or clamp-to-edge
// addressing in the sampler's fetch constant. A stage without a texture
// unbinds the sampler; samplers 32 and above are refused.
void BindMaterialTexture(u32 stage, u32 sampler);

// 64-bit masks with bits counted from bit 31 (bit 0 is 0x80000000).
u64 MakeBitMask(u32 bit);
u64 MakeBitRangeMask(u32 first, u32 last);
// ORs mask into the big-endian 64-bit word table[index].
void OrMask64(u32 table, u32 index, u64 mask);
