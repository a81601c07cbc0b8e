/*
 * Forwards the game's allocation and release entries to the two global allocators. Objects,
 * strictly aligned blocks and load buffers use A, page-aligned blocks use B, and only crt::free
 * checks ownership before it releases.
 */
#include "port/game/core/memory/allocation_wrappers.h"

#include "platform/os/process_heap.h"
#include "port/game/core/memory/global_allocator.h"

// guest 0x824BE308
u32 AllocateMemory(u32 size) { return AllocatorA().Allocate(size, 0); }
GUEST_FUNCTION(0x824BE308, AllocateMemory);

// guest 0x824BE2A8
u32 AllocateMemoryAlt(u32 size) { return AllocatorA().Allocate(size, 0); }
GUEST_FUNCTION(0x824BE2A8, AllocateMemoryAlt);

// guest 0x824BE248
void FreeMemory(u32 block) { AllocatorA().Free(block); }
GUEST_FUNCTION(0x824BE248, FreeMemory);

// guest 0x824BE1E8
void FreeMemoryArray(u32 block) { AllocatorA().Free(block); }
GUEST_FUNCTION(0x824BE1E8, FreeMemoryArray);

void FreeMemoryAlt(u32 block) { AllocatorA().Free(block); }

// guest 0x824BF608
void FreeAligned(u32 block) { AllocatorA().Free(block); }
GUEST_FUNCTION(0x824BF608, FreeAligned);

void FreeLoadBuffer(u32 block) { AllocatorA().Free(block); }

// Size comes first here, as in the allocator's own call.
u32 AllocateLoadBuffer(u32 size, u32 alignment) { return AllocatorA().AllocateAligned(size, alignment, 0); }

u32 AllocateAlignedBlock(u32 size, u32 alignment) { return AllocatorA().AllocateAligned(size, alignment, 0); }

// guest 0x824BF668
u32 AllocateAligned(u32 alignment, u32 size) { return AllocatorA().AllocateFromTopAligned(size, alignment, 0); }
GUEST_FUNCTION(0x824BF668, AllocateAligned);

// The arguments are swapped on the way: alignment 64 and size 300 arrive as AllocateAligned(300,
// 64, 0).
u32 AllocateAlignedFromBottom(u32 alignment, u32 size) { return AllocatorA().AllocateAligned(size, alignment, 0); }

// 4096 is the alignment; the size is passed on without rounding.
u32 AllocateSecondaryPages(u32 size) { return AllocatorB().AllocateAligned(size, 4096, 0); }

u32 AllocateSecondaryPagesFromTop(u32 size) { return AllocatorB().AllocateFromTopAligned(size, 4096, 0); }

// Goes straight to B without asking who owns the block, so a block from A must not come here.
void FreeSecondary(u32 block) { AllocatorB().Free(block); }

u32 GetGlobalAllocatorA() { return AllocatorA().address(); }

u32 GetGlobalAllocatorB() { return AllocatorB().address(); }

namespace crt {

// guest 0x824BE4C0
u32 malloc(u32 size) { return AllocatorA().Allocate(size, 0); }

// guest 0x824BE418
void free(u32 block) {
  GlobalAllocatorA& a = AllocatorA();
  // The process heap also gives out blocks that can end up here, so ownership is settled before
  // anything is freed.
  if (a.Owns(block)) {
    a.Free(block);
  } else {
    PlatformHeapFree(PlatformGetProcessHeap(), 0, block);
  }
}

}  // namespace crt

GUEST_FUNCTION(0x824BE4C0, crt::malloc);
GUEST_FUNCTION(0x824BE418, crt::free);
