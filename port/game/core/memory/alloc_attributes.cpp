/*
 * Routes an allocation by its attribute word to allocator A, allocator B or the platform, and
 * sends a block back by asking the allocators who owns it. The word 0x248C8000, for example, has
 * kind 2, identifier 140 and code 4: allocator A, from the bottom, aligned to 16.
 */
#include "port/game/core/memory/alloc_attributes.h"

#include "kit/system/kernel_memory.h"
#include "platform/os/process_heap.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/system_memory.h"

namespace {
GuestGlobal<be<u32>> g_last_alloc_attributes("LastAllocAttributes");
}  // namespace

GuestGlobal<be<u32>>& LastAllocAttributes() { return g_last_alloc_attributes; }

// guest 0x824BDFF8
u32 AllocateWithAttributes(u32 size, u32 word) {
  const AllocAttributes attributes{word};
  be<u32> stored = word;
  const u32 alignment = DecodeAllocAlignment(&stored);
  // Recorded before routing, so platform requests and failed ones are remembered too.
  g_last_alloc_attributes.get() = word;
  if (!attributes.forGameAllocators()) {
    return AllocateSystemMemory(size, word);
  }
  u32 block;
  if (attributes.forAllocatorA()) {
    GlobalAllocatorA& a = AllocatorA();
    // The allocators take a mask, not an alignment: 16 becomes 15.
    block = attributes.fromTop() ? a.AllocateFromTopAlignedMask(size, alignment - 1, 0)
                                 : a.AllocateAlignedMask(size, alignment - 1, 0);
  } else {
    GlobalAllocatorB& b = AllocatorB();
    block = attributes.fromTop() ? b.AllocateFromTopAlignedMask(size, alignment - 1, 0)
                                 : b.AllocateAlignedMask(size, alignment - 1, 0);
  }
  // A failed request answers 0, and filling there would write to guest address 0.
  if (block != 0 && attributes.zeroFill()) {
    tol::memory::Fill(block, 0, size);
  }
  return block;
}
GUEST_FUNCTION(0x824BDFF8, AllocateWithAttributes);

void FreeWithAttributes(u32 block, u32 word) {
  // Returning here keeps a null free from creating the allocators.
  if (block == 0) {
    return;
  }
  GlobalAllocatorB& b = AllocatorB();
  if (b.Owns(block)) {
    b.Free(block);
    return;
  }
  GlobalAllocatorA& a = AllocatorA();
  if (a.Owns(block)) {
    a.Free(block);
    return;
  }
  FreeSystemMemory(block, word);
}

u32 GetAllocationSize(u32 block, u32 word) {
  if (AllocAttributes{word}.physical()) {
    return tol::kernel::MmQueryAllocationSize(block);
  }
  return PlatformHeapSize(PlatformGetProcessHeap(), 0, block);
}
