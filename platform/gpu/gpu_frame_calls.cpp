#include "platform/gpu/gpu_frame_calls.h"

#include <bit>

#include "kit/core/guest_memory.h"
#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_state.h"
#include "platform/gpu/gpu_types.h"

namespace {

template <typename... A>
void Record(const char* name, A... args) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  gpu_state::RecordCall(s, {name, {static_cast<tol::u64>(args)...}});
  tol::system::CallLog::Record(name);
}

}  // namespace

void GpuSetStencilEnable(u32 device, u32 value) { Record("GpuSetStencilEnable", device, value); }
void GpuSetBlendEnable(u32 device, u32 value) { Record("GpuSetBlendEnable", device, value); }
void GpuSetBlendFactors(u32 device, u32 source, u32 destination) {
  Record("GpuSetBlendFactors", device, source, destination);
}
void GpuSetSamplerAddress(u32 device, u32 sampler, u32 u, u32 v, u32 w) {
  Record("GpuSetSamplerAddress", device, sampler, u, v, w);
}
void GpuSetPixelShaderConstantF(u32 device, u32 first, u32 data, u32 count) {
  Record("GpuSetPixelShaderConstantF", device, first, data, count);
}
void GpuSetShaderSetup(u32 device, u32 flags) { Record("GpuSetShaderSetup", device, flags); }
void GpuDrawVerticesUP(u32 device, u32 primitive, u32 vertex_count, u32 data, u32 stride) {
  Record("GpuDrawVerticesUP", device, primitive, vertex_count, data, stride);
}
void GpuWaitForFence(u32 device, u32 fence) { Record("GpuWaitForFence", device, fence); }

u32 GpuInitResourceHeaderDefault(u32 header) {
  Record("GpuInitResourceHeaderDefault", header);
  if (header == 0) {
    return 0;
  }
  const auto* h = tol::memory::Translate<GpuTextureHeader>(header);
  // The fetch constant keeps the pitch in texels / 32.
  const u32 texels = (h->fetch.words[0] >> 22) * 32;
  return texels * GpuFormatBitsPerPixel(h->fetch.words[1]) / 8;
}

void GpuTextureReleaseData(u32 data, u32 size) { Record("GpuTextureReleaseData", data, size); }

void GpuReleaseDeviceOwnership(u32 device) { Record("GpuReleaseDeviceOwnership", device); }
void GpuTakeDeviceOwnership(u32 device) { Record("GpuTakeDeviceOwnership", device); }
