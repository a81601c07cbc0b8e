#pragma once

// Small number services of the online code: the system time as one 64-bit
// value, the wrap-around difference of sequence numbers, an unsigned 64-bit
// comparison, and the expected-score rating change between two sides.

#include "port/generated/default/orvendrake_pch.h"

// The platform's system time: 100-ns units since 1601.
u64 GetSystemTimeU64();

// a - b for k-bit counters: a difference below minus half the range wraps
// forward (+2^k); one above half the range answers -2^k, a value outside
// [-2^(k-1), 2^(k-1)] that callers recognise. 2^k is 0 when bit 5 of k is
// set.
s32 WrapDifference(u32 a, u32 b, u32 bits);

u32 IsBelowUnsigned(u64 a, u64 b);

// The constants of the rating change, with the weight the grouped record
// table divides by a group's record count. With won = 1 and lost = 0 the
// formula is the usual expected-score update: expected = 1 / (1 + 10^((B -
// A) / 400)).
namespace rating {
inline constexpr f64 kScale = 1.0;                  // c1: values are ratings as stored
inline constexpr f64 kExponentScale = 1.0 / 400.0;  // c2
inline constexpr f64 kBase = 10.0;                  // c3
inline constexpr f64 kWon = 1.0;                    // c4
inline constexpr f64 kLost = 0.0;                   // c5
inline constexpr f32 kFewPlayersWeight = 0.5f;      // c6: a side of one player moves fastest
inline constexpr f64 kSettledRating = 2400.0;       // c7: above it a side moves slowest
inline constexpr f64 kCapScale = -2.0;              // c8: the change stays within 2 K times the other side's weight
inline constexpr f64 kResultScale = 1.0;            // c9
inline constexpr f32 kGroupWeight = 1.0f;           // divided by a group's record count
}  // namespace rating

// The signed change to add to the own side's value after a game against the
// other side: won non-zero for a win. Never below minus the own value.
s32 ComputeRatingChange(u64 own, u64 other, u8 won, f32 own_weight, f32 other_weight);

// 0 only when the game's session is active and the 36-byte host address at
// `record` + 16 is its host's address; 1 otherwise (an invitation names
// another session).
u32 IsOtherSessionHost(u32 record);
