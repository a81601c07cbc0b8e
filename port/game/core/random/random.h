#pragma once

#include "port/generated/default/orvendrake_pch.h"

// The game's one generator for its logic: MT19937 in its published 32-bit
// form, in guest memory like the rest of the game's data.
struct RandomState {
  be<u32> state[624];
  be<u32> index;  // next word to hand out; 624 used up, 625 never seeded
};
static_assert(sizeof(RandomState) == 625 * 4);

inline constexpr u32 kRandomDefaultSeed = 5489;

RandomState& GameRandom();

void RandomSeed(u32 seed);
u32 RandomNext();

// The forwarding entries the game's function tables point to.
void RandomSeedEntry(u32 seed);
u32 RandomNextEntry();
