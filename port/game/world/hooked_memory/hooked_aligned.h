#pragma once

// The movie library's memory: blocks aligned to 32 bytes that remember where
// they came from, taken from the replaceable allocation hooks when the image
// installs them, else from the run-time library's heap. A few header bytes in
// front of each block tell the free routine where to send it back.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The image's hook pair; both 0 means every block comes from the heap.
// Nothing in the game writes it.
struct MemoryHooks {
  be<u32> allocate;  // +0: (size) -> address; 0 = none, 0xFFFFFFFF = refused
  be<u32> free;      // +4: (address)
};
static_assert(sizeof(MemoryHooks) == 8);
static_assert(std::is_trivially_copyable_v<MemoryHooks>);

MemoryHooks& GetMemoryHooks();

// Header bytes relative to the address handed out.
inline constexpr u32 kHookedFreeHookOffset = 12;  // A - 12: the free hook (hook blocks only)
inline constexpr u32 kHookedOriginOffset = 2;     // A - 2: origin byte
inline constexpr u32 kHookedDistanceOffset = 1;   // A - 1: distance back to the allocation
inline constexpr u8 kHookedOriginHeap = 0;
inline constexpr u8 kHookedOriginHook = 3;
inline constexpr u32 kHookedAlignment = 32;
inline constexpr u32 kHookedOverhead = 64;

// A 32-byte aligned block of `size` bytes, or 0.
u32 AllocateHookedAligned(u32 size);
// Gives a block back to where it came from; 0 is ignored.
void FreeHookedAligned(u32 address);
