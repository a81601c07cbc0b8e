#pragma once

#include "kit/core/guest_layout.h"
#include "kit/core/types.h"

// Guest addresses the port gives to functions that sit in the game's
// dispatch tables but whose own address is not known: one table, so no two
// functions share an address. Kept in the kit's range for port functions.
namespace orv::addr {

inline constexpr tol::u32 Port(tol::u32 index) { return tol::layout::kPortFunctionStart + index * 4; }

// Core utilities
inline constexpr tol::u32 kRandomSeedEntry = Port(0);
inline constexpr tol::u32 kRandomNextEntry = Port(1);

// Script machine: the container descriptors' start-up and exit routines
inline constexpr tol::u32 kInitArrayDescriptor = Port(0x100);
inline constexpr tol::u32 kInitTableDescriptor = Port(0x101);
inline constexpr tol::u32 kDestroyArrayDescriptor = Port(0x102);
inline constexpr tol::u32 kDestroyTableDescriptor = Port(0x103);

}  // namespace orv::addr
