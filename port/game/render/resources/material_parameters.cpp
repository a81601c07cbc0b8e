#include "port/game/render/resources/material_parameters.h"

#include <string>

#include "kit/system/call_log.h"
#include "port/game/render/instance/render_instance.h"

f32 MaterialParams::GetFloat(u32 params, s32 index, u32 instance) {
  const s32 k = index / static_cast<s32>(kMaterialParamChunkSlots);
  const u32 n = static_cast<u32>(index - k * static_cast<s32>(kMaterialParamChunkSlots));
  const u32 chunk = Load<u32>(params) + static_cast<u32>(k) * kMaterialParamChunkSize;
  const u32 slot = Load<u32>(chunk + 4 + 4 * n);
  if ((Load<u32>(chunk) & (1u << n)) == 0) {
    return std::bit_cast<f32>(slot);
  }
  // The stored index reads the instance's values; without them there is
  // nothing to read.
  const u32 values = instance != 0 ? u32{RenderInstance::At(instance).parameterValues} : 0u;
  if (values == 0) {
    return 0.0f;
  }
  return Load<f32>(values + 4 * slot);
}

void BindMaterialTexture(u32, u32 sampler) {
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record("BindMaterialTexture " + std::to_string(sampler));
  }
}
