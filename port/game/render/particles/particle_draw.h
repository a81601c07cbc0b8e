#pragma once

// The pieces of the emitter draw that tests and benchmarks reach: the
// half-float encoding of the vertex records, the record writer and the
// draw-state word.

#include "port/generated/default/orvendrake_pch.h"

// IEEE half precision, truncated: magnitudes above 65504, infinities and
// NaNs become 0x7FFF with the source's sign; below the smallest denormal a
// signed zero.
u16 ToHalfTruncated(f32 value);
// The 5-bit selector of the record writer: bit 0 from flag 0x02, 1 from
// 0x08, 2 from 0x04, 3 from 0x01, 4 from 0x10.
u32 ParticleVertexSelector(u32 flags);
// Writes the records of the `n` pool indices (u16) of `list` at `at` for the
// feature flags; answers the address after the last. The common component
// sets have loops of their own; `general` takes the one that tests each
// flag for every set.
u32 WriteParticleVertices(u32 at, u32 flags, u32 list, u32 n, bool general = false);
// The draw-state word handed to the material draw and the sort's cull
// switch, from the feature flags and the definition's option bits.
u32 ParticleDrawState(u32 flags, u32 options, u8* cull);
