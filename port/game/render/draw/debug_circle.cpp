/*
 * Approximates a circle with sixteen chained segments, handing each to AddLine through the same
 * two guest-memory points.
 */
#include "port/game/render/draw/debug_circle.h"

#include <cmath>

#include "port/game/render/draw/debug_draw.h"

void DebugDraw::AddCircle(f32 x, f32 y, f32 z, f32 radius, u32 colour) {
  // The two ends of a segment as 16-byte vectors in this routine's frame.
  GuestStackFrame frame(32);
  u32 start = frame.address();
  u32 end = start + 16;
  f32 angle = kImageZeroConstant;
  f32 px = kImageZeroConstant;
  f32 py = radius;
  for (int i = 0; i < 16; ++i) {
    angle = angle + kDebugCircleAngleStep;
    // Sine drives x and cosine drives y, so the walk starts at (x, y + radius); after four steps
    // the angle is a quarter turn and the end is (x + radius, y).
    f32 ex = static_cast<f32>(static_cast<f64>(radius) * std::sin(static_cast<f64>(angle)));
    f32 ey = static_cast<f32>(static_cast<f64>(radius) * std::cos(static_cast<f64>(angle)));
    Store<f32>(start, x + px);
    Store<f32>(start + 4, y + py);
    Store<f32>(start + 8, z);
    Store<f32>(end, x + ex);
    Store<f32>(end + 4, y + ey);
    Store<f32>(end + 8, z);
    DebugDraw::AddLine(start, end, colour, colour);
    px = ex;
    py = ey;
  }
}
