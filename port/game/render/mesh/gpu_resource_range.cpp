#include "port/game/render/mesh/gpu_resource_range.h"

#include "platform/gpu/gpu_runtime.h"

namespace {

// The runtime's range kind for a whole-resource lock, and its last word.
constexpr u32 kLockKindRange = 10;
constexpr u32 kLockLastWord = 0x3000000;

u32 DataAddress(u32 resource) { return Translate<GpuBuffer>(resource)->fetch0 & ~3u; }

}  // namespace

// guest 0x82126C98
u32 GpuResourceApplyRange(u32 resource, u32 /*reserved1*/, u32 /*reserved2*/, u32 flags) {
  const u32 base = DataAddress(resource);
  const u32 size = Translate<GpuBuffer>(resource)->fetch1 & kGpuBufferSizeMask;
  return GpuLockedUpdate64(resource, 0, kLockKindRange, 0, base, 0, base, size, flags, kLockLastWord);
}
GUEST_FUNCTION(0x82126C98, GpuResourceApplyRange);

void GpuResourceReleaseData(u32 resource) { GpuUnlockResourceRange(resource, DataAddress(resource), 0); }
