#pragma once

#include "kit/core/types.h"

// Where the kit places things in the guest address space. The image and its
// indirect-call table sit where the title's description puts them; the rest
// are the kit's own choices, kept apart so a stray pointer into one range is
// easy to spot.
namespace tol::layout {

// Host reservation: 4 GiB plus the 4 KiB shift of the top range, rounded to 64 KiB.
inline constexpr u64 kReserveSize = 0x100000000ull + 0x10000ull;
inline constexpr u32 kHighRangeStart = 0xE0000000u;
inline constexpr u32 kHighRangeShift = 0x1000u;

inline constexpr u32 kVirtualStart = 0x40000000u;  // general virtual allocations
inline constexpr u32 kVirtualEnd = 0x70000000u;
inline constexpr u32 kStackStart = 0x70000000u;  // guest thread stacks
inline constexpr u32 kStackEnd = 0x7F000000u;
inline constexpr u32 kGlobalsStart = 0x7F000000u;  // the port's globals block
inline constexpr u32 kGlobalsEnd = 0x7FC00000u;
inline constexpr u32 kDeviceStart = 0x7FC00000u;  // device registers
inline constexpr u32 kDeviceEnd = 0x80000000u;
// Host functions that sit in dispatch tables without a guest address of their
// own: the port's fixed assignments, then those handed out at run time.
inline constexpr u32 kPortFunctionStart = 0x8F000000u;
inline constexpr u32 kAssignedFunctionStart = 0x8F800000u;
inline constexpr u32 kAssignedFunctionEnd = 0x90000000u;
inline constexpr u32 kPhysicalStart = 0xA0000000u;  // physical allocations
inline constexpr u32 kPhysicalEnd = 0xE0000000u;

}  // namespace tol::layout
