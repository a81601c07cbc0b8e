#include "port/game/render/draw/texture_binding.h"

#include <array>

#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/render/draw/draw_state.h"

namespace {

constexpr u32 kAddressModeMask = 7;
constexpr u32 kTextureHeaderOffset = 4;

// The texture object each stage was last given through SetTextureCached.
GuestGlobal<std::array<be<u32>, kGpuFetchSlotCount>> g_cached_textures("CachedStageTextures");

void SetAddressMode(be<u32>& word, u32 shift, u32 mode) {
  word = (word & ~(kAddressModeMask << shift)) | ((mode & kAddressModeMask) << shift);
}

}  // namespace

void BindTextureClamped(u32 texture_object, u32 sampler) {
  // Samplers 0 to 31 have fetch constants; a larger index would edit
  // whatever follows them in the device record.
  if (!GuestCheck(sampler < kGpuFetchSlotCount)) {
    return;
  }
  u64 mask = 0x8000000000000000ull >> (sampler + 32);
  u32 device = DrawDevice();
  // No texture object binds none, rather than a header at address 4.
  u32 header = texture_object != 0 ? texture_object + kTextureHeaderOffset : 0;
  GpuSetTexture(device, sampler, header, mask);
  SetSamplerAddressFields(device, sampler, kFetchAddressClampToEdge, kFetchAddressClampToEdge);
}

void SetSamplerAddressFields(u32 device, u32 sampler, u32 clamp_x, u32 clamp_y) {
  if (device == 0 || sampler >= kGpuFetchSlotCount) {
    return;
  }
  GpuDevice& record = *Translate<GpuDevice>(device);
  be<u32>& word = record.fetchConstants[sampler].words[0];
  SetAddressMode(word, gpu_fetch::kClampXShift, clamp_x);
  SetAddressMode(word, gpu_fetch::kClampYShift, clamp_y);
  record.fetchConstantDirty = record.fetchConstantDirty | (0x8000000000000000ull >> (sampler + 32));
}

void SetTextureCached(u32 texture_object, u32 stage) {
  if (!GuestCheck(stage < kGpuFetchSlotCount)) {
    return;
  }
  be<u32>& cached = g_cached_textures.get()[stage];
  if (cached == texture_object) {
    return;
  }
  cached = texture_object;
  const u32 header = texture_object != 0 ? texture_object + kTextureHeaderOffset : 0;
  GpuSetTexture(DrawDevice(), stage, header, 0x8000000000000000ull >> (stage + 32));
}
