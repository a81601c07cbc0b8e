#pragma once

// Four float lanes in host registers, for the routines that work a whole
// vector of the guest's vector unit at a time, and the unit's rules on
// them: denormals read and written as zero with their sign kept.

#include <bit>

#include "port/generated/default/orvendrake_pch.h"

namespace vector_lanes {

using Lanes = f32 __attribute__((vector_size(16)));
using LaneBits = u32 __attribute__((vector_size(16)));
using SignedLaneBits = s32 __attribute__((vector_size(16)));

// Each lane keeps all its bits when its exponent is non-zero, else only
// the sign.
[[gnu::always_inline]] inline Lanes FlushDenormals(Lanes value) {
  const LaneBits bits = std::bit_cast<LaneBits>(value);
  // The exponent field read as a signed word is positive unless it is zero.
  const SignedLaneBits exponent = reinterpret_cast<SignedLaneBits>(bits & 0x7F800000u);
  const LaneBits normal = reinterpret_cast<LaneBits>(exponent > 0);
  return std::bit_cast<Lanes>(bits & (normal | 0x80000000u));
}

// Lanes whose magnitude lies strictly between zero and 2^-50. Products of
// values outside that range are zero, at least 2^-100 or not finite, so
// every rounded product and partial sum of a product or transform over
// them is a multiple of 2^-123: zero or normal. With no such lane among
// the operands no flush can change a bit, and the flushes may be skipped.
[[gnu::always_inline]] inline SignedLaneBits Tiny(Lanes value) {
  const LaneBits magnitude = std::bit_cast<LaneBits>(value) & 0x7FFFFFFFu;
  // 0 < magnitude < bits of 2^-50 as one signed compare: adding 2^31 - 1
  // moves 1 to the lowest signed value and keeps 0 at the highest.
  constexpr u32 kLimit = 0x26800000u;  // 2^-50
  const SignedLaneBits moved = reinterpret_cast<SignedLaneBits>(magnitude + 0x7FFFFFFFu);
  return moved < static_cast<s32>(kLimit - 1u + 0x80000000u);
}

// Lane shuffles with the lanes fixed when compiling: lane k of the result
// is lane I[k] of `a`, or lane I[k] - N of `b` (N lanes each). This is the
// one spelling of a shuffle in the project: GCC's mask-vector builtin is
// GCC's alone, while this builtin (GCC 12 and clang) takes the lanes as
// constants and GCC compiles it to the very instructions of the other.
template <int... I, typename V>
[[gnu::always_inline]] inline V Shuffle(V a, V b) {
  return __builtin_shufflevector(a, b, I...);
}
template <int... I, typename V>
[[gnu::always_inline]] inline V Permute(V a) {
  return __builtin_shufflevector(a, a, I...);
}

// Each 32-bit word of a 16-byte vector with its bytes reversed: one byte
// shuffle where the caller is compiled for SSSE3 or later, a longer
// sequence elsewhere.
template <typename V>
[[gnu::always_inline]] inline V ReverseWordBytes(V v) {
  static_assert(sizeof(V) == 16);
  using Bytes = u8 __attribute__((vector_size(16)));
  return std::bit_cast<V>(Permute<3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12>(std::bit_cast<Bytes>(v)));
}

// True when any lane of a compare's mask is set.
[[gnu::always_inline]] inline bool AnyLane(SignedLaneBits mask) {
#if defined(__SSE__) && !defined(__clang__)
  // The lanes' sign bits in one instruction.
  return __builtin_ia32_movmskps(reinterpret_cast<Lanes>(mask)) != 0;
#else
  using Halves = u64 __attribute__((vector_size(16)));
  const Halves h = reinterpret_cast<Halves>(mask);
  return (h[0] | h[1]) != 0;
#endif
}

}  // namespace vector_lanes
