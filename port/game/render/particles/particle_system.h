#pragma once

// The particle system's lifetime tables, which the emitter update runs over
// its live particles every frame.

#include "port/generated/default/orvendrake_pch.h"

namespace ParticleSystem {
// Gives each of the `count` records from `particles` on its colour and two
// sizes for its age, looked up in the tables that are not 0 (a table entry
// per age >> the shift in its header's low six bits). The colour factor
// fades the looked-up alpha unless it is exactly 1; the size factor scales
// the sizes unless the variance is below a small threshold and the size
// scale exactly 1. Ages past a table's end read its last entry.
void ApplyLifetimeTables(u32 particles, s32 count, u32 colour_table, u32 first_size_table, u32 second_size_table,
                         f32 default_first_size, f32 default_second_size, f32 size_variance, f32 size_scale,
                         f32 colour_factor);
// true: the pass built for any CPU even where a faster build can run.
void UseBaselinePassForTesting(bool baseline);
}  // namespace ParticleSystem
