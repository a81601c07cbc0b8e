#pragma once

// A velocity modifier of an emitter definition: one step applied to the
// velocities of a run of an emitter's particles every frame.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct ParticleModifier {
  be<u32> transformIndex;  // +0: kind 5, the low 26 bits pick a matrix of the owning instance
  be<u32> kind;            // +4
  be<f32> strength;        // +8
  be<f32> parameter;       // +12: kind 5, kept out of a small interval by Validate
  be<f32> vector[4];       // +16: kind 1, the force

  static constexpr u32 kKindConstantForce = 1;
  static constexpr u32 kKindDrag = 3;
  static constexpr u32 kKindPointForce = 5;
  static constexpr u32 kTransformIndexMask = 0x3FFFFFF;

  // By kind over the `count` records from `particles` on; other kinds do
  // nothing.
  static void Apply(u32 modifier, u32 particles, u32 count, u32 instance, f32 dt);
  // Every velocity gains vector * (strength * dt).
  static void ApplyConstantForce(u32 modifier, u32 particles, u32 count, f32 dt);
  // guest 0x824C62D8: every velocity v becomes v + (-v) * (strength * dt),
  // so a factor of 1 stops the particles and one past 1 turns them round.
  static void ApplyDrag(u32 modifier, u32 particles, u32 count, f32 dt);
  // Away from the position of one of the instance's node matrices (the
  // array at +48, which the emitters place their particles by; a positive
  // strength pushes away); a particle too near it gets a random push from
  // the particles' generator instead. An index outside the instance's matrix
  // array, or no instance, leaves the particles alone.
  static void ApplyPointForce(u32 modifier, u32 particles, u32 count, u32 instance, f32 dt);
  // A kind-5 parameter strictly inside the small interval becomes its upper
  // bound.
  static void Validate(u32 modifier);
  // 0 for no modifier.
  static u32 ValidateIfPresent(u32 modifier);
};
static_assert(sizeof(ParticleModifier) == 32);
static_assert(std::is_trivially_copyable_v<ParticleModifier>);

// A particle record is 80 bytes; its velocity is the vector at +16.
inline constexpr u32 kParticleRecordSize = 80;
inline constexpr u32 kParticleVelocityOffset = 16;
