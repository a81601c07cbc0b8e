// Free travel: one frame forward along x and across y within the track's
// lateral limits; and the rail hold test, which runs the same step on
// copies and lets the racer go when the predicted point leaves the rail.

#include <cmath>

#include "port/game/core/maths/float_to_int.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene/scene_polygon.h"

namespace {

// The tuning record's values of the free step.
constexpr u32 kTuningForwardBonus = 0x04;
constexpr u32 kTuningLateralFactor = 0x0C;
constexpr u32 kTuningBlockedSpeed = 0x18;

Racer& R(u32 racer) { return Racer::At(racer); }

f32 TuningFloat(const Racer& r, u32 offset) { return r.tuning != 0u ? Load<f32>(r.tuning + offset) : SceneZero(); }

void ClearRail(RailContact& rail) {
  const f32 k0 = SceneZero();
  rail.word00 = 0;
  rail.byte24 = 0;
  rail.normal[0] = rail.normal[1] = k0;
  rail.tangent[0] = rail.tangent[1] = k0;
  rail.kept14[0] = rail.kept14[1] = rail.kept14[2] = k0;
  rail.referenceHeight = k0;
  rail.direction = 1;
  rail.startIndex = 0;
  rail.endIndex = 0;
  rail.word30 = 0;
}

}  // namespace

void Racer::AdvanceFree(u32 racer, u32 point, u32 velocity, f32 frame_time) {
  const Racer& r = R(racer);
  const RacerControlConstants& c = TheRacerControlConstants();
  const f32 speed = r.speed;
  f32 forward = speed;
  if (r.steerActive == 0) {
    const f32 blocked = TuningFloat(r, kTuningBlockedSpeed);
    const f32 sum = speed + TuningFloat(r, kTuningForwardBonus);
    forward = sum > blocked ? sum : blocked;
  }
  const f32 lateral = TuningFloat(r, kTuningLateralFactor) * f32{r.steerSmoothed};
  const f32 x = Load<f32>(point);
  const f32 y = Load<f32>(point + 4);
  Store<f32>(velocity, forward);
  Store<f32>(velocity + 4, lateral);
  f32 next_y = std::fmaf(lateral, frame_time, y);
  if (next_y > f32{c.laneYMax}) {
    next_y = c.laneYMax;
  }
  // Also a NaN ends at the lower limit.
  if (!(next_y >= f32{c.laneYMin})) {
    next_y = c.laneYMin;
  }
  Store<f32>(point, std::fmaf(forward, frame_time, x));
  Store<f32>(point + 4, next_y);
}

u32 Racer::StepOnRail(u32 racer) {
  Racer& r = R(racer);
  RailContact& rail = r.railContact;
  if (rail.byte24 == 0) {
    return 0;
  }
  GuestStackFrame frame(16);
  const u32 point = frame.address();
  const u32 velocity = point + 8;
  Store<f32>(point, r.base.x);
  Store<f32>(point + 4, r.base.y);
  Store<f32>(velocity, r.heading[0]);
  Store<f32>(velocity + 4, r.heading[1]);
  AdvanceFree(racer, point, velocity, RacerFrameStep());

  const f32 y = r.base.y;
  if (y - static_cast<f32>(TruncateToS32(y)) == SceneZero() && r.steerActive == 0) {
    return 1;
  }
  // A rail record without its rail lets the racer go.
  if (const u32 line = rail.word00;
      line != 0u &&
      ScenePolygon::ContainsPoint(&SceneObject::At(line).polygon, Load<f32>(point), Load<f32>(point + 4)) != 0) {
    return 1;
  }
  ClearRail(rail);
  return 0;
}
