#pragma once

// The game's allocator of small script blocks (strings, global-value nodes,
// containers and table nodes, the machines' value stacks): one instance in
// static storage, created on first use, never destroyed. It keeps a 1 MiB
// region from allocator A in a small-block heap and guards every allocation
// and release with its own recursive critical section.

#include <type_traits>

#include "kit/system/critical_section.h"
#include "port/game/script/heap/small_heap.h"
#include "port/generated/default/orvendrake_pch.h"

struct SmallBlockAllocator {
  static constexpr u32 kInstanceAddress = 0x8267C9C0;
  static constexpr u32 kPointerWord = 0x8267D784;
  static constexpr u32 kRegionWord = kSmallBlockRegionWord;
  static constexpr u32 kRegionSize = kSmallBlockRegionSize;
  static constexpr u32 kRegionAlignment = 0x80;
  // The class tables the constructor stores: the base class's first, then
  // the allocator's own.
  static constexpr u32 kBaseClassTableAddress = 0x820F3640;
  static constexpr u32 kClassTableAddress = 0x82000DA0;

  be<u32> classTable;                    // +0x00
  u8 initialised;                        // +0x04
  u8 padding[3];                         // +0x05
  SmallHeap heap;                        // +0x08
  tol::kernel::RtlCriticalSection lock;  // +0x28

  // The class operations; the table's slot 0 allocates, 4 frees, 22 initialises.
  u32 AllocateLocked(u32 size, u32 flag);
  void FreeLocked(u32 payload);
  void Initialise();
  u32 UnsupportedOperation();

  static void CreateInstance();
  // The instance, created when the pointer word is still 0.
  static u32 GetInstance();
  static SmallBlockAllocator& Instance() { return *Translate<SmallBlockAllocator>(GetInstance()); }
  // The allocator's class table (the image's 0x82000DA0).
  static u32 ClassTable();

  u32 address() const { return tol::memory::HostToGuest(this); }
};
static_assert(offsetof(SmallBlockAllocator, initialised) == 0x04);
static_assert(offsetof(SmallBlockAllocator, heap) == 0x08);
static_assert(offsetof(SmallBlockAllocator, lock) == 0x28);
static_assert(sizeof(SmallBlockAllocator) == 0x44);
static_assert(std::is_trivially_copyable_v<SmallBlockAllocator>);

// Class-table slots of the allocator, as byte offsets.
namespace small_block_allocator_slot {
inline constexpr u32 kAllocate = 0;
inline constexpr u32 kFree = 16;
inline constexpr u32 kInitialise = 88;
}  // namespace small_block_allocator_slot

// A block of at least n bytes from the small-block allocator (flag 0), or 0.
u32 SmallBlockAlloc(u32 n);
// Returns a block; 0 is ignored.
void SmallBlockFree(u32 block);
