#pragma once

// A material's float parameters as the draws read them, and the binding of
// one of its texture stages to a sampler.

#include "port/generated/default/orvendrake_pch.h"

// Parameter chunks: 132 bytes each, an override mask (bit n for slot n)
// and 32 slots; parameter i is slot i % 32 of chunk i / 32.
inline constexpr u32 kMaterialParamChunkSize = 132;
inline constexpr u32 kMaterialParamChunkSlots = 32;

namespace MaterialParams {
// Parameter `index` of the chunk array whose address is the word at
// `params`: the slot's float, or with its mask bit set the render
// instance's parameter value at the index the slot holds. An overridden
// slot with no instance or an instance without values answers 0.0.
f32 GetFloat(u32 params, s32 index, u32 instance);
}  // namespace MaterialParams

// Binds a texture stage (a MaterialTextureStage) with its sampler states to
// the sampler. Least form: records its call with the sampler.
void BindMaterialTexture(u32 stage, u32 sampler);
