/*
 * Keeps a running angle in a fixed guest-memory instance and turns it into a small rotation and
 * scale. The instance is filled before main by a registered static initialiser, which also gives
 * it the class table that slot calls go through. Evaluate writes the transform of the current
 * angle and then lets Update advance it for the next call.
 */
#include "port/game/world/ui/wobble_effect.h"

#include <cmath>

#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/generated/default/port_addresses.h"

namespace {

f32 Sin(f32 x) { return static_cast<f32>(std::sin(static_cast<f64>(x))); }
f32 Cos(f32 x) { return static_cast<f32>(std::cos(static_cast<f64>(x))); }

// Reached only through the class table.
void EmptyOperation(u32 /*effect*/) {}
u32 AnswerZero(u32 /*effect*/) { return 0; }

// The order of entries is the slot order. Update has to stay third, at byte offset 8, because
// callers reach it by position.
const GuestClassTable<3> kWobbleClass("WobbleEffect class table",
                                      {GUEST_CLASS_ENTRY(EmptyOperation), GUEST_CLASS_ENTRY(AnswerZero),
                                       GUEST_CLASS_ENTRY(WobbleEffect::Update)});

// Runs before main; it has no address of its own in the image.
void ConstructWobbleEffect() { WobbleEffect::Construct(); }
const StaticInitialiserRegistrar kWobbleInit(orv::addr::kWobbleEffectConstructEntry, &ConstructWobbleEffect);

}  // namespace

GUEST_FUNCTION(orv::addr::kWobbleEffectConstructEntry, ConstructWobbleEffect);

u32 WobbleEffect::Construct() {
  WobbleEffect& e = *Translate<WobbleEffect>(kInstance);
  e.classTable = kWobbleClass.address();
  e.startAngle = kWobbleInitialAngle;
  e.angle = kWobbleInitialAngle;
  return kInstance;
}

f32 WobbleEffect::Update(u32 effect) {
  WobbleEffect& e = *Translate<WobbleEffect>(effect);
  f32 angle = e.angle + kWobbleAngleStep;
  // An angle equal to the limit is kept. One subtraction is enough because the step is far smaller
  // than the wrap: 6.27 + 0.05 = 6.32 becomes about 0.037.
  if (angle > kWobbleWrapLimit) {
    angle = angle - kWobbleWrapAmount;
  }
  e.angle = angle;
  return angle;
}

std::array<f32, 4> WobbleTransform(f32 angle, f32 rotation_amplitude, f32 scale_amplitude) {
  const f32 sin_a = Sin(angle);
  const f32 cos_a = Cos(angle);
  const f32 theta = rotation_amplitude * sin_a;
  const f32 sin_t = Sin(theta);
  const f32 cos_t = Cos(theta);
  // Each fused multiply-add rounds once. At angle 0 with the port's amplitudes the diagonal is 1
  // and 1.05, and the other two elements are zero.
  return {std::fmaf(scale_amplitude, sin_a, cos_t), sin_t, -sin_t, std::fmaf(scale_amplitude, cos_a, cos_t)};
}

f32 WobbleEffect::GetInitialAngle() { return kWobbleInitialAngle; }

void WobbleEffect::Evaluate(u32 effect, u32 matrix, s32 mode) {
  WobbleEffect& e = *Translate<WobbleEffect>(effect);
  if (mode == 1) {
    e.angle = e.startAngle;
  }
  // Read before the step, so in mode 1 the matrix shows the start angle while the instance is left
  // one step past it.
  const f32 a = e.angle;
  const std::array<f32, 4> t = WobbleTransform(a, kWobbleRotationAmplitude, kWobbleScaleAmplitude);
  // Row-major 4x4: only the upper left 2x2 is written.
  Store<f32>(matrix + 0, t[0]);
  Store<f32>(matrix + 4, t[1]);
  Store<f32>(matrix + 16, t[2]);
  Store<f32>(matrix + 20, t[3]);
  Update(effect);
}
