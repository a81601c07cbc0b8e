// The wobble effect's transform: a rotation by K sin a and a scale of
// L sin a and L cos a, for the running angle a.

#include <cmath>

#include "port/game/core/ui/frame_effects.h"

namespace {

// Constants of the game image; the values are the port's.
constexpr f32 kWobbleRotationAmplitude = 0.05f;  // K
constexpr f32 kWobbleScaleAmplitude = 0.05f;     // L

f32 Sin(f32 x) { return static_cast<f32>(std::sin(static_cast<f64>(x))); }
f32 Cos(f32 x) { return static_cast<f32>(std::cos(static_cast<f64>(x))); }

}  // namespace

f32 WobbleEffect::GetInitialAngle() { return kWobbleInitialAngle; }

void WobbleEffect::Evaluate(u32 effect, u32 matrix, s32 mode) {
  WobbleEffect& e = *Translate<WobbleEffect>(effect);
  if (mode == 1) {
    e.angle = e.startAngle;
  }
  const f32 a = e.angle;
  const f32 sin_a = Sin(a);
  const f32 cos_a = Cos(a);
  const f32 theta = kWobbleRotationAmplitude * sin_a;
  const f32 sin_t = Sin(theta);
  const f32 cos_t = Cos(theta);
  // Row-major 4x4: only the upper left 2x2 is written.
  Store<f32>(matrix + 0, std::fmaf(kWobbleScaleAmplitude, sin_a, cos_t));
  Store<f32>(matrix + 4, sin_t);
  Store<f32>(matrix + 16, -sin_t);
  Store<f32>(matrix + 20, std::fmaf(kWobbleScaleAmplitude, cos_a, cos_t));
  f32 next = a + kWobbleAngleStep;
  if (next > kWobbleWrapLimit) {
    next = next - kWobbleWrapAmount;
  }
  e.angle = next;
}
