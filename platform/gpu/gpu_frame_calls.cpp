/*
 * Calls are logged by name and arguments in the shared graphics state, through one helper that
 * takes its lock; the fence and idle calls do no waiting of their own, and the texture header call
 * also computes a row pitch.
 */
#include "platform/gpu/gpu_frame_calls.h"

#include "kit/core/guest_memory.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_state.h"
#include "platform/gpu/gpu_types.h"

namespace {

// The lock is released on return, so what a caller does afterwards runs outside it.
template <typename... A>
void Record(const char* name, A... args) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  gpu_state::Record(s, name, args...);
}

}  // namespace

void GpuSetShaderSetup(u32 device, u32 flags) { Record("GpuSetShaderSetup", device, flags); }
void GpuWaitForFence(u32 device, u32 fence) { Record("GpuWaitForFence", device, fence); }

u32 GpuInitResourceHeaderDefault(u32 header) {
  // Logged before the null check, so a call with header 0 still leaves an entry.
  Record("GpuInitResourceHeaderDefault", header);
  if (header == 0) {
    return 0;
  }
  const auto* h = tol::memory::Translate<GpuTextureHeader>(header);
  // The fetch constant keeps the pitch in texels / 32.
  const u32 texels = (h->fetch.words[0] >> 22) * 32;
  // Multiplying before dividing keeps formats under 8 bits per pixel exact. A pitch field of 40
  // gives 1280 texels, and at 32 bits each 5120 bytes.
  return texels * GpuFormatBitsPerPixel(h->fetch.words[1]) / 8;
}

void GpuTextureReleaseData(u32 data, u32 size) { Record("GpuTextureReleaseData", data, size); }

void GpuSubmitAndWaitIdle(u32 device, u32 flags) { Record("GpuSubmitAndWaitIdle", device, flags); }
void GpuWriteEventPacket(u32 device, u32 argument) { Record("GpuWriteEventPacket", device, argument); }

void GpuReleaseDeviceOwnership(u32 device) { Record("GpuReleaseDeviceOwnership", device); }
void GpuTakeDeviceOwnership(u32 device) { Record("GpuTakeDeviceOwnership", device); }
