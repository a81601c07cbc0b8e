#pragma once

// A particle affector of an emitter definition: one step applied to the
// velocities of an emitter part's particles.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct ParticleAffector {
  be<u32> word0;       // +0
  be<u32> kind;        // +4: 1 a push along the vector, 3 drag, 5 the kind-5 step
  be<f32> strength;    // +8
  be<f32> parameter;   // +12
  be<f32> vector[4];   // +16

  static constexpr u32 kKindDrag = 3;

  // guest 0x824C62D8: every velocity v becomes v + (-v) * (strength * dt),
  // so a factor of 1 stops the particles and one past 1 turns them round.
  static void ApplyDrag(u32 affector, u32 particles, u32 count, f32 dt);
};
static_assert(sizeof(ParticleAffector) == 32);
static_assert(std::is_trivially_copyable_v<ParticleAffector>);

// A particle record is 80 bytes; its velocity is the vector at +16.
inline constexpr u32 kParticleRecordSize = 80;
inline constexpr u32 kParticleVelocityOffset = 16;
