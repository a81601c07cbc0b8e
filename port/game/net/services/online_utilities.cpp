/*
 * Independent helpers for time, wrapping counters, ratings and host addresses. They keep no state
 * of their own; IsOtherSessionHost alone reads the global online state.
 */
#include "port/game/net/services/online_utilities.h"

#include <cmath>
#include <cstring>

#include "platform/os/system_time.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"

u64 GetSystemTimeU64() { return PlatformGetSystemTime(); }

s32 WrapDifference(u32 a, u32 b, u32 bits) {
  // A 32-bit shift by 32 or more is undefined in C++, hence the separate case.
  const u32 range = (bits & 32) != 0 ? 0u : 1u << (bits & 31);
  const s32 half = static_cast<s32>(range / 2);
  const s32 diff = static_cast<s32>(a - b);
  if (diff < -half) {
    // For 5 - 1020 with 10 bits, -1015 is below -512 and becomes 9.
    return static_cast<s32>(static_cast<u32>(diff) + range);
  }
  if (diff > half) {
    return static_cast<s32>(0u - range);
  }
  return diff;
}

u32 IsBelowUnsigned(u64 a, u64 b) { return a < b ? 1 : 0; }

s32 ComputeRatingChange(u64 own, u64 other, u8 won, f32 own_weight, f32 other_weight) {
  using namespace rating;
  const f64 a = static_cast<f64>(own);
  const f64 b = static_cast<f64>(other);
  const f64 scaled_own = kScale * a;
  const f64 d = std::fma(kScale, b, -scaled_own);
  const f64 p = std::pow(kBase, d * kExponentScale);
  // Equal ratings give p = 1 and an expected score of 0.5.
  const f64 expected = kWon / (p + kWon);
  const f64 actual = won != 0 ? kWon : kLost;
  f64 k = 10.0;
  if (own_weight > kFewPlayersWeight) {
    k = 25.0;
  } else if (scaled_own > kSettledRating) {
    k = 15.0;
  }
  f64 r = k * (actual - expected);
  // Two negative factors make a positive limit on gains: k 10 and weight 0.25 give 5.
  const f64 cap = (-k) * (kCapScale * static_cast<f64>(other_weight));
  if (r > cap) {
    r = cap;
  }
  s32 change = TruncateToS32(r * kResultScale);
  // Never take more than the side holds.
  if (change < 0 && static_cast<u64>(-static_cast<s64>(change)) > own) {
    // Fits in s32, because own is below the size of change here.
    change = static_cast<s32>(-static_cast<s64>(own));
  }
  return change;
}

u32 IsOtherSessionHost(u32 record) {
  const u32 session = OnlineState::GetNetSession();
  if (session == 0) {
    return 1;
  }
  const NetSessionRecord& s = *Translate<NetSessionRecord>(session);
  if (s.state != NetSessionState::kActive) {
    return 1;
  }
  constexpr u32 kHostAddress = 8;
  constexpr u32 kAddressBytes = 36;
  return std::memcmp(Translate<u8>(record + 16), s.platform.task.description + kHostAddress, kAddressBytes) == 0 ? 0
                                                                                                                 : 1;
}
