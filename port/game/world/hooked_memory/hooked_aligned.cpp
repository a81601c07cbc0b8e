#include "port/game/world/hooked_memory/hooked_aligned.h"

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/generated/default/port_addresses.h"

namespace {

GuestGlobal<MemoryHooks> g_memory_hooks("MemoryHooks");

constexpr u32 kRefused = 0xFFFFFFFF;

}  // namespace

MemoryHooks& GetMemoryHooks() { return g_memory_hooks.get(); }

u32 AllocateHookedAligned(u32 size) {
  // Sizes whose padded request would wrap are refused too, not only
  // 0xFFFFFFFF: a wrapped request would hand out a block smaller than asked.
  if (size == 0 || size > kRefused - kHookedOverhead) {
    return 0;
  }
  const u32 request = size + kHookedOverhead;
  const MemoryHooks hooks = GetMemoryHooks();
  u32 block = 0;
  u8 origin = kHookedOriginHeap;
  if (hooks.allocate != 0) {
    block = GuestCall<u32>(hooks.allocate, request);
    if (block == kRefused) {
      return 0;  // a refusal does not fall back to the heap
    }
    if (block != 0) {
      origin = kHookedOriginHook;
    }
  }
  if (block == 0) {
    block = crt::malloc(request);
    if (block == 0) {
      return 0;
    }
  }
  const u32 distance = kHookedOverhead - block % kHookedAlignment;
  const u32 address = block + distance;
  Store<u8>(address - kHookedDistanceOffset, static_cast<u8>(distance));
  Store<u8>(address - kHookedOriginOffset, origin);
  if (origin == kHookedOriginHook) {
    // The block keeps its own free hook, so a later change of the pair
    // cannot send it to the wrong place.
    Store<u32>(address - kHookedFreeHookOffset, hooks.free);
  }
  return address;
}

void FreeHookedAligned(u32 address) {
  if (address == 0) {
    return;
  }
  const u32 block = address - Load<u8>(address - kHookedDistanceOffset);
  if (Load<u8>(address - kHookedOriginOffset) == kHookedOriginHook) {
    GuestCall<void>(Load<u32>(address - kHookedFreeHookOffset), block);
  } else {
    crt::free(block);
  }
}

GUEST_FUNCTION(orv::addr::kAllocateHookedAlignedEntry, AllocateHookedAligned);
GUEST_FUNCTION(orv::addr::kFreeHookedAlignedEntry, FreeHookedAligned);
