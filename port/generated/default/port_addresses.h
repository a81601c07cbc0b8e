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
inline constexpr tol::u32 kResolveSelfRelativeEntry = Port(2);
inline constexpr tol::u32 kDispatchByCode16Entry = Port(3);
inline constexpr tol::u32 kScriptVmResumeWithContextEntry = Port(4);
inline constexpr tol::u32 kScriptModuleTreeFindEntry = Port(5);

}  // namespace orv::addr
