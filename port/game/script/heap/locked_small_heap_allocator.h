#pragma once

// An allocator of the allocator interface whose memory is a small heap
// embedded in the object, every operation under the object's own critical
// section and each first making sure the object is initialised. Its
// operations are reached through its class table only.

#include <type_traits>

#include "kit/system/critical_section.h"
#include "port/game/script/heap/small_heap.h"
#include "port/generated/default/orvendrake_pch.h"

struct LockedSmallHeapAllocator {
  static constexpr u32 kClassTable = 0x820E40A0;
  static constexpr u32 kHeapClassTable = 0x820E40F8;
  // The class of the local object WalkHeap hands the heap's report.
  static constexpr u32 kWalkReportClass = 0x820E6788;

  be<u32> classTable;                    // +0
  u8 initialised;                        // +4
  u8 padding[3];                         // +5
  SmallHeap heap;                        // +8: free-list head +28, memory +32, size +36
  tol::kernel::RtlCriticalSection lock;  // +40

  // Sets the object up over [region, region + size), laid out when it is
  // first initialised: the port's own construction, the game's is image code.
  static void Construct(u32 self, u32 region, u32 size);

  // guest 0x82148DD8: answers `value` unchanged.
  u32 EnsureInitialised(u32 value);
  // guest 0x82148E30: the heap's hook at byte 8 gets the block when the flag
  // byte is not 0.
  u32 Allocate(u32 size, u32 unused, u32 flag);
  // guest 0x82148F40
  u32 CallHeapSlot16(u32 argument);
  // guest 0x82148F90
  void CallHeapSlot12(u32 argument);
  // guest 0x82149088: `pair` addresses the two words {a, b} passed on.
  u32 CallHeapSlot0(u32 pair);
  // guest 0x821490F0
  u32 CallHeapSlot4(u32 argument, u32 pair);
  // guest 0x82149160: a block outside the heap's memory is left alone.
  void Free(u32 block);
  // guest 0x82148EE8
  u32 Owns(u32 address);
  // guest 0x82148FD8: answers 1.
  u32 GetBlockSize(u32 block, be<u32>* size);
  // guest 0x82149020: the largest free payload, 0 with only the list's head.
  u32 GetLargestFreeBlock();
  // guest 0x82148CE8: the heap's statistics and report operations.
  void WalkHeap();
  // guest 0x82148EC8, 0x82148ED8: the object's own slots 8 and 12, with the
  // allocation arguments as given.
  u32 Slot8Forward(u32 size, u32 second, u32 flag);
  u32 Slot12Forward(u32 size, u32 second, u32 flag);
  // guest 0x82148D80: answers the object; bit 0 of the flags frees it.
  u32 Destroy(u32 flags);

  // Slot 88: the heap laid out over the region Construct kept.
  void Initialise();
  u32 UnsupportedOperation();

  u32 address() const { return tol::memory::HostToGuest(this); }
};
static_assert(offsetof(LockedSmallHeapAllocator, initialised) == 4);
static_assert(offsetof(LockedSmallHeapAllocator, heap) == 8);
static_assert(offsetof(LockedSmallHeapAllocator, heap) + offsetof(SmallHeap, sentinel) == 28);
static_assert(offsetof(LockedSmallHeapAllocator, heap) + offsetof(SmallHeap, regionBase) == 32);
static_assert(offsetof(LockedSmallHeapAllocator, heap) + offsetof(SmallHeap, regionSize) == 36);
static_assert(offsetof(LockedSmallHeapAllocator, lock) == 40);
static_assert(sizeof(LockedSmallHeapAllocator) == 68);
static_assert(std::is_trivially_copyable_v<LockedSmallHeapAllocator>);

// Class-table slots of the allocator, as byte offsets: the allocator
// interface's allocation entries all reach Allocate (its alignment word is
// not read), release at 16, initialisation at 88.
namespace locked_small_heap_slot {
inline constexpr u32 kAllocate = 0;
inline constexpr u32 kAllocateAlignedMask = 8;
inline constexpr u32 kAllocateAligned = 12;
inline constexpr u32 kFree = 16;
inline constexpr u32 kAllocateDefault = 20;         // forwards to slot 8
inline constexpr u32 kAllocateFromTopAligned = 40;  // forwards to slot 12
inline constexpr u32 kOwns = 44;
inline constexpr u32 kWalkHeap = 48;
inline constexpr u32 kGetStatistics = 52;  // heap slot 12
inline constexpr u32 kGetLargestFreeBlock = 56;
inline constexpr u32 kHeapQueryA = 60;  // heap slot 0
inline constexpr u32 kHeapQueryB = 64;  // heap slot 4
inline constexpr u32 kReport = 68;      // heap slot 16
inline constexpr u32 kGetBlockSize = 72;
inline constexpr u32 kInitialise = 88;
inline constexpr u32 kCount = 23;
}  // namespace locked_small_heap_slot
