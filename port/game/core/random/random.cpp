/*
 * Produces random numbers from one shared state: seeding fills 624 words, drawing tempers them one
 * by one, and a used-up block is renewed in place.
 */
#include "port/game/core/random/random.h"

#include "port/generated/default/port_addresses.h"

namespace {

constexpr u32 kN = 624;
constexpr u32 kM = 397;
constexpr u32 kMatrix = 0x9908B0DF;
constexpr u32 kUpper = 0x80000000;
constexpr u32 kLower = 0x7FFFFFFF;
constexpr u32 kNeverSeeded = 625;

RandomState InitialRandomState() {
  RandomState s{};
  s.index = kNeverSeeded;
  return s;
}

const GuestGlobal<RandomState> g_random("GameRandom", InitialRandomState());

void Twist(RandomState& r) {
  // Rising order matters, as later words mix already renewed ones: i = 623 reads the new words 0
  // and 396.
  for (u32 i = 0; i < kN; ++i) {
    u32 y = (r.state[i] & kUpper) | (r.state[(i + 1) % kN] & kLower);
    u32 next = r.state[(i + kM) % kN] ^ (y >> 1);
    if (y & 1) {
      next ^= kMatrix;
    }
    r.state[i] = next;
  }
}

}  // namespace

RandomState& GameRandom() { return g_random.get(); }

void RandomSeed(u32 seed) {
  RandomState& r = GameRandom();
  r.state[0] = seed;
  for (u32 i = 1; i < kN; ++i) {
    u32 prev = r.state[i - 1];
    r.state[i] = 1812433253u * (prev ^ (prev >> 30)) + i;
  }
  // Marks the block as used up, so the next draw twists before handing anything out.
  r.index = kN;
}

u32 RandomNext() {
  RandomState& r = GameRandom();
  // Has to precede the refill test: 625 passes that too, and twisting the zeroed state would yield
  // nothing but zeros.
  if (r.index == kNeverSeeded) {
    RandomSeed(kRandomDefaultSeed);
  }
  if (r.index >= kN) {
    Twist(r);
    r.index = 0;
  }
  u32 y = r.state[r.index];
  r.index = r.index + 1;
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

void RandomSeedEntry(u32 seed) { RandomSeed(seed); }
u32 RandomNextEntry() { return RandomNext(); }

GUEST_FUNCTION(orv::addr::kRandomSeedEntry, RandomSeedEntry);
GUEST_FUNCTION(orv::addr::kRandomNextEntry, RandomNextEntry);
GUEST_FUNCTION(0x82488E58, RandomNext);
