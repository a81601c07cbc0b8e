/*
 * Resolves material parameters to floats, binds texture stages to samplers and builds bit masks. A
 * parameter word is either a float's bits or, with its mask bit set, an index into the render
 * instance's values; GetFloat and, through DefValue, the named-parameter readers leave that choice
 * to OverrideOrStored. GetVector4 takes w from GetScaledFloat, so the global scale reaches w but
 * not x, y or z.
 */
#include "port/game/render/resources/material_parameters.h"

#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/texture_binding.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/resources/node_hierarchy.h"

namespace {

constexpr u32 kFilterLinear = 1;
constexpr u32 kFilterAnisotropic = 4;
constexpr u32 kMaxAnisotropy = 4;
constexpr u32 kTextureHeaderOffset = 4;

// The instance's value for an overridden slot, or the stored word read as a
// float when the instance holds none for it.
f32 OverrideOrStored(u32 stored, u32 instance) {
  if (instance == 0) {
    return std::bit_cast<f32>(stored);
  }
  const RenderInstance& r = RenderInstance::At(instance);
  // The zero test on definition has to come before the Translate that reads parameterCount. An
  // index equal to the count already falls back: with two parameters, 1 is the last one looked up.
  if (r.parameterValues == 0u || r.definition == 0u ||
      stored >= Translate<RenderResource>(r.definition)->parameterCount) {
    return std::bit_cast<f32>(stored);
  }
  return Load<f32>(r.parameterValues + 4 * stored);
}

f32 DefValue(u32 word, u32 mask, u32 bit, u32 instance) {
  return (mask & bit) != 0 ? OverrideOrStored(word, instance) : std::bit_cast<f32>(word);
}

}  // namespace

// The frame passes' material scale is the same global pair.
be<f32>& MaterialParamScale() { return MaterialScale(); }
u8& MaterialParamScaleEnable() { return MaterialScaleEnabled(); }

f32 MaterialParams::GetFloat(u32 params, s32 index, u32 instance) {
  const s32 k = index / static_cast<s32>(kMaterialParamChunkSlots);
  const u32 n = static_cast<u32>(index - k * static_cast<s32>(kMaterialParamChunkSlots));
  const u32 chunk = Load<u32>(params) + static_cast<u32>(k) * kMaterialParamChunkSize;
  // The 4 skips the chunk's mask word. Index 33 gives k 1 and n 1, so its slot lies at byte 132 +
  // 4 + 4 = 140 of the array.
  const u32 slot = Load<u32>(chunk + 4 + 4 * n);
  if ((Load<u32>(chunk) & (1u << n)) == 0) {
    return std::bit_cast<f32>(slot);
  }
  return OverrideOrStored(slot, instance);
}

f32 MaterialParams::GetScaledFloat(u32 param, u32 instance) {
  const MaterialParamDef& d = *Translate<MaterialParamDef>(param);
  const f32 v = DefValue(d.w, d.overrideMask, 1, instance);
  return MaterialParamScaleEnable() != 0 ? v * static_cast<f32>(MaterialParamScale()) : v;
}

// guest 0x82126698
u32 MaterialParams::GetVector4(u32 out, u32 param, u32 instance) {
  const MaterialParamDef& d = *Translate<MaterialParamDef>(param);
  f32 x = kVectorParamFill;
  f32 y = kVectorParamFill;
  f32 z = kVectorParamFill;
  if (d.fillMode == 0u) {
    const u32 mask = d.overrideMask;
    z = DefValue(d.z, mask, 8, instance);
    y = DefValue(d.y, mask, 4, instance);
    x = DefValue(d.x, mask, 2, instance);
  }
  // Outside the fill branch, so w keeps its override and its scale in either mode.
  const f32 w = GetScaledFloat(param, instance);
  Store<f32>(out, x);
  Store<f32>(out + 4, y);
  Store<f32>(out + 8, z);
  Store<f32>(out + 12, w);
  return out;
}
GUEST_FUNCTION(0x82126698, MaterialParams::GetVector4);

void BindMaterialTexture(u32 stage, u32 sampler) {
  // Samplers 0 to 31 have fetch constants; a larger index would edit
  // whatever follows them in the device record.
  if (!GuestCheck(sampler < kGpuFetchSlotCount)) {
    return;
  }
  const MaterialTextureStage& s = *Translate<MaterialTextureStage>(stage);
  const u32 flags = s.flags;
  const u32 device = DrawDevice();
  GpuSetSamplerMagFilter(device, sampler, kFilterLinear);
  if ((flags & kStageFilterMask) == 0) {
    GpuSetSamplerMinFilter(device, sampler, kFilterLinear);
  } else {
    GpuSetSamplerMinFilter(device, sampler, kFilterAnisotropic);
    GpuSetSamplerMaxAnisotropy(device, sampler, kMaxAnisotropy);
  }
  if ((flags & kStageLodBias) != 0) {
    GpuSetSamplerLodBias(device, sampler, std::bit_cast<u32>(static_cast<f32>(s.lodBias)));
  }
  const u32 texture = s.texture;
  // The offset is added for a non-zero record alone; 0 + 4 would reach the call as a texture
  // address instead of an unbind.
  GpuSetTexture(device, sampler, texture != 0 ? texture + kTextureHeaderOffset : 0, MakeBitMask(sampler));
  // Setting the texture replaces the sampler's fetch constant, address bits included, so these
  // fields go in afterwards. One code per axis wraps: flags 0x50000000 wrap both, 0xC0000000 clamp
  // both.
  const u32 clamp_x = (flags & kStageUAddressMask) == kStageUWrap ? kFetchAddressWrap : kFetchAddressClampToEdge;
  const u32 clamp_y = (flags & kStageVAddressMask) == kStageVWrap ? kFetchAddressWrap : kFetchAddressClampToEdge;
  SetSamplerAddressFields(device, sampler, clamp_x, clamp_y);
}

u64 MakeBitMask(u32 bit) {
  // Widened before the addition: in 32 bits 0xFFFFFFE0 + 32 would wrap to 0 and yield a set bit.
  const u64 shift = u64{bit} + 32;
  return shift >= 64 ? 0 : 0x8000000000000000ull >> shift;
}

u64 MakeBitRangeMask(u32 first, u32 last) {
  const u32 run = (last - first) & 0x7F;
  // The arithmetic shift copies the top bit down, leaving run + 1 ones. For 4 to 7, run is 3 and
  // the later shift by 36 gives 0x0F000000. For 5 to 3, run is 126, capped at 63, so the mask
  // extends down to bit 31.
  const u64 ones = static_cast<u64>(static_cast<s64>(0x8000000000000000ull) >> (run > 63 ? 63 : run));
  const u64 shift = u64{first} + 32;
  return shift >= 64 ? 0 : ones >> shift;
}

void OrMask64(u32 table, u32 index, u64 mask) {
  const u32 at = table + 8 * index;
  Store<u64>(at, Load<u64>(at) | mask);
}
