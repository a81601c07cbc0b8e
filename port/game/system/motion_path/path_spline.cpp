/*
 * Blends four control points into one curve point by working out four scalar weights from t once,
 * then applying them to x, y and z.
 */
#include "port/game/system/motion_path/path_spline.h"

#include <cmath>

namespace {

u32 Aligned(u32 address) { return address & ~15u; }
f32 Lane(u32 vector, u32 lane) { return Load<f32>(Aligned(vector) + 4 * lane); }

}  // namespace

// guest 0x824D93E0
void EvaluatePathSpline(u32 out, u32 p0, u32 p1, u32 p2, u32 p3, f32 t) {
  const f32 u = Load<f32>(kPathSplineEnd);
  const f32 s = Load<f32>(kPathSplineTension);
  const f32 c = Load<f32>(kPathSplineBasis);
  const f32 a = ((u - t) * t) * s;
  const f32 b = t * a;
  // Before rounding, the four weights add up to u, since the a, b and m terms cancel.
  const f32 w0 = b - a;
  const f32 w3 = -b;
  // t·t fused onto c·b: one rounding, as the vector unit forms it.
  const f32 m = std::fmaf(t, t, c * b);
  const f32 w1 = u - m;
  const f32 w2 = a + m;
  // A lane is read from the four points before it is stored, so out may share a block with an
  // input.
  for (u32 lane = 0; lane < 3; ++lane) {
    const f32 value = ((w1 * Lane(p1, lane) + w0 * Lane(p0, lane)) + w2 * Lane(p2, lane)) + w3 * Lane(p3, lane);
    Store<f32>(Aligned(out) + 4 * lane, value);
  }
}
GUEST_FUNCTION(0x824D93E0, EvaluatePathSpline);
