#pragma once

// A B-spline of an emitter definition: four-lane control points and an
// explicit knot vector, read in place. Emitters of spawn kind 3 place their
// particles on it, carried through one of the owner's matrices.

#include "port/generated/default/orvendrake_pch.h"

struct SplineCurve {
  be<u32> transformIndex;  // +0: index * 64 in 32 bits, so bits 26 and up drop out
  be<u32> degree;          // +4: the basis has degree degree + 1
  be<u32> pointCount;      // +8
  be<u32> word12;          // +12
  // +16: the control points, 16 bytes each, then pointCount + degree + 2 knots.

  static constexpr u32 kMaxBasisDegree = 8;

  // The point at t into the 16-byte vector at `out` (its low four bits
  // ignored); answers `out`. t from 1 up, or not a number, reads the curve's
  // end. With an owner the point (w forced to 1) goes through the owner's
  // matrix. A curve too deep or not inside its allocation gives the zero
  // point (with an owner, the matrix's translation row).
  static u32 EvaluatePoint(u32 out, u32 curve, u32 unused, u32 owner, f32 t);
  // The same into a host vector.
  static void Evaluate(f32 out[4], u32 curve, u32 owner, f32 t);
  // Basis function i of degree p at t by the Cox-de Boor recursion over the
  // knots at `knots`; `curve` is only passed on.
  static f32 BasisValue(u32 curve, s32 i, s32 p, u32 knots, f32 t);
};
static_assert(sizeof(SplineCurve) == 16);
