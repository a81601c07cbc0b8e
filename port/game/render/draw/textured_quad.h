#pragma once

// The draw every full-screen pass ends in. Least form: the full-screen
// draws it belongs to are not built; it does what the quad passes rely on.

#include "port/generated/default/orvendrake_pch.h"

// One rectangle through `pixel_shader`, `texture` (a texture record, or 0)
// on sampler 0 with U and V clamped, unbound again afterwards: the screen
// rectangle (fractions of the target) first, then the texture coordinates
// at its two corners. No other state is changed.
void DrawTexturedQuad(u32 pixel_shader, u32 texture, f32 x0, f32 y0, f32 x1, f32 y1, f32 s0, f32 t0, f32 s1,
                      f32 t1);
