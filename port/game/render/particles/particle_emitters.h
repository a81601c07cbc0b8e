#pragma once

// The particle emitters a render instance owns: a 224-byte block each, and
// the shared particle buffer's byte counters. Least forms until the
// particle system is built: Init and Update record their calls in the
// kit's call log and do none of the emitters' work.

#include "port/generated/default/orvendrake_pch.h"

struct GuestVector4;

namespace ParticleEmitter {
// Of an emitter block: the bytes it holds in the shared particle buffer,
// its own buffer (0 for none) and its visible byte.
inline constexpr u32 kReservedBytesOffset = 52;
inline constexpr u32 kBufferOffset = 56;
inline constexpr u32 kVisibleOffset = 92;
// Readies a freshly allocated emitter from its definition for the
// instance. Least form: records its call.
void Init(u32 emitter, u32 definition, u32 emitter_definition, u32 instance);
// One frame of the emitter. Least form: records its call.
void Update(u32 emitter, const GuestVector4& origin);
}  // namespace ParticleEmitter

// Draws the live particles of one emitter in one inline draw. Least form:
// records its call with the emitter.
void DrawParticleEmitter(u32 emitter);

// The shared particle buffer's free bytes and the bytes released emitters
// gave back since the last fold.
struct ParticleBufferCounters {
  be<u32> freeBytes;
  be<u32> returnedBytes;
};
static_assert(sizeof(ParticleBufferCounters) == 8);
ParticleBufferCounters& ParticleCounters();
