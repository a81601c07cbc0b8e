#pragma once

// What the emitters use of the particle system's own routines: the force
// records, the lifetime tables and the path evaluation. Least forms until
// that system is built: the drag force runs (ParticleAffector::ApplyDrag),
// every other call records itself in the kit's call log.

#include "port/generated/default/orvendrake_pch.h"

namespace ParticleForces {
// One force record over `count` consecutive particle records.
void Apply(u32 force, u32 first, u32 count, u32 instance, f32 dt);
}  // namespace ParticleForces

namespace ParticleSystem {
void ApplyLifetimeTables(u32 first, u32 count, u32 colour_table, u32 size_table_a, u32 size_table_b, f32 size_base_a,
                         f32 size_base_b, f32 variance, f32 size_scale, f32 opacity_scale);
}  // namespace ParticleSystem

namespace ParticlePath {
// The four-lane point of the path at the parameter into `out`. Least form:
// the path's first control point (a zero point for a path without one).
void Evaluate(f32 out[4], u32 path, f32 parameter, u32 instance);
}  // namespace ParticlePath
