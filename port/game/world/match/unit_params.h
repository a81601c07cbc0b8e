#pragma once

// The units' parameter records and the placement test both sides ask
// before they place a unit.

#include "port/generated/default/orvendrake_pch.h"

// Every unit record holds its cost and cooldown (f32, seconds) here.
namespace unit_record {
inline constexpr u32 kCost = 12;
inline constexpr u32 kCooldown = 16;
}  // namespace unit_record

namespace TypeParamTable {
// The record of a variant (0 or 1) of a kind (0 to 3) for a side flag (any
// non-zero flag is the first side), or 0.
u32 GetRecord(u8 side, s32 kind, s32 variant);
// The second side's kind-3 records, which no node class of the family
// binds.
u32 SecondSideKind3Records();
inline constexpr u32 kSecondSideKind3RecordSize = 100;
}  // namespace TypeParamTable
