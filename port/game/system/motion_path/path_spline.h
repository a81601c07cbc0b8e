#pragma once

// One point of a four-point cubic segment for the motion paths: the segment
// runs from P1 (t at its start) to P2 (t at the end value u), P0 and P3 only
// shape the tangents. The tension and the basis constant are words of the
// image, read on every call, so data decides the curve family.

#include "port/generated/default/orvendrake_pch.h"

// The parameter's end value u, the tension s (a writable data word) and the
// basis constant c.
inline constexpr u32 kPathSplineEnd = 0x820BF7A4;
inline constexpr u32 kPathSplineTension = 0x8252C92C;
inline constexpr u32 kPathSplineBasis = 0x820E3A80;

// guest 0x824D93E0: replaces x, y and z of the 16-byte vector at `out` with
// the curve point at `t`; its w is kept. Vectors are addressed as aligned
// blocks (the low four address bits are ignored).
void EvaluatePathSpline(u32 out, u32 p0, u32 p1, u32 p2, u32 p3, f32 t);
