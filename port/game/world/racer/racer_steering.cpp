// Lane changes: the smoothed steering follows the input at the tuning's
// rate within its limits and returns to zero inside the input's dead band;
// a computer racer is also pushed back towards its lane once its contact
// timer has run out.

#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_constants.h"

namespace {

// The tuning record's change of the smoothed steering per frame.
constexpr u32 kTuningSteeringStep = 8;

Racer& R(u32 racer) { return Racer::At(racer); }

bool IsHumanNumber(u32 number) {
  const s32 n = static_cast<s32>(number);
  return n >= 1 && n <= 4;
}

}  // namespace

void Racer::UpdateSteering(u32 racer) {
  Racer& r = R(racer);
  const RacerConstants& c = TheRacerConstants();
  const f32 k0 = SceneZero();
  const f32 k1 = SceneOne();
  const f32 low = c.steerDeadBandLow;
  // The dead band's upper bound is the common sound fade time's constant.
  const f32 high = c.soundFadeTime;
  const f32 lower_limit = c.steerLowerLimit;
  const f32 step = r.tuning != 0u ? Load<f32>(r.tuning + kTuningSteeringStep) : k0;
  const f32 steer = r.steer;

  bool push_up = false;
  bool push_down = false;
  if (!IsHumanNumber(r.playerNumber) && r.contactTimer <= 0) {
    const f32 d = f32{r.base.y} - f32{r.laneY};
    push_up = d < low;
    push_down = d > high;
  }
  r.steerActive = 0;
  if (steer > high || push_up) {
    const f32 v = f32{r.steerSmoothed} + step;
    r.steerSmoothed = v > k1 ? k1 : v;
    r.steerActive = 1;
  } else if (steer < low || push_down) {
    const f32 v = f32{r.steerSmoothed} - step;
    r.steerSmoothed = v < lower_limit ? lower_limit : v;
    r.steerActive = 1;
  }
  if (low < steer && steer < high) {
    const f32 smoothed = r.steerSmoothed;
    if (smoothed > k0 && !push_up) {
      const f32 v = smoothed - step;
      r.steerSmoothed = v < k0 ? k0 : v;
      r.steerActive = 1;
    } else if (smoothed < k0 && !push_down) {
      const f32 v = smoothed + step;
      r.steerSmoothed = v > k0 ? k0 : v;
      r.steerActive = 1;
    }
  }
}

void Racer::UpdateSteeringBase(u32 racer) { UpdateSteering(racer); }

void RacerKind1::UpdateSteering(u32 racer) {
  RacerKind1& k = At(racer);
  if (k.directSteer != 0) {
    k.racer.steerSmoothed = k.racer.steer;
    return;
  }
  Racer::UpdateSteering(racer);
}

void RacerKind2::UpdateSteering(u32 racer) {
  RacerKind2& k = At(racer);
  if (k.directSteer != 0) {
    k.racer.steerSmoothed = k.racer.steer;
    return;
  }
  Racer::UpdateSteering(racer);
}
