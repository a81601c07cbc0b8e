// The slipstream test: a racer close behind the trail of a racer further
// along is in its slipstream. A human racer feels it on the controller and
// shows it on its model until it leaves.

#include <algorithm>

#include "port/game/core/input/input_manager.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene_types/animated_model.h"

namespace {

constexpr u32 kSlipstreamAnimation = 0x49201E03;
constexpr u32 kSlipstreamVibration = 2;
// The tuning record's slipstream distance.
constexpr u32 kTuningSlipstreamDistance = 0x34;

Racer& R(u32 racer) { return Racer::At(racer); }

bool IsHumanNumber(u32 number) {
  const s32 n = static_cast<s32>(number);
  return n >= 1 && n <= 4;
}

void StartOnHolder(u32 holder, u32 animation) {
  if (holder == 0u) {
    return;
  }
  const AnimatedModel& h = AnimatedModel::At(holder);
  if (h.state > 0 && h.animationId != animation) {
    AnimatedModel::StartAnimation(holder, animation, kRepeatForever, 0);
  }
}

// Within the window: ahead by more than zero and less than d, and less than
// d to either side.
bool InWindow(const Racer& r, const Racer& other, f32 d) {
  const f32 k0 = SceneZero();
  const f32 x = r.base.x;
  const f32 y = r.base.y;
  // A sample count past the store reads no further than its end.
  const s32 count = std::min<s32>(other.trailLength, static_cast<s32>(kRacerTrailSamples));
  for (s32 j = 0; j < count; ++j) {
    const f32 dx = f32{other.trail[j][0]} - x;
    const f32 dy = f32{other.trail[j][1]} - y;
    const f32 side = dy >= k0 ? dy : -dy;
    if (dx > k0 && dx < d && side < d) {
      return true;
    }
  }
  return false;
}

}  // namespace

u32 Racer::CheckSlipstream(u32 racer) {
  const Racer& r = R(racer);
  const bool human = IsHumanNumber(r.playerNumber);
  if (const u32 scene = r.base.scene; scene != 0u) {
    const f32 d = r.tuning != 0u ? Load<f32>(r.tuning + kTuningSlipstreamDistance) : SceneZero();
    for (const be<u32>& slot : Scene::At(scene).slots) {
      const u32 other = slot;
      if (CanInteractWith(racer, other) == 0 || !(f32{R(other).base.x} > f32{r.base.x})) {
        continue;
      }
      if (InWindow(r, R(other), d)) {
        if (human) {
          PlayVibration(racer, kSlipstreamVibration);
          StartOnHolder(r.modelHolder, kSlipstreamAnimation);
        }
        return 1;
      }
    }
  }
  if (!human) {
    return 0;
  }
  if (const u32 holder = r.modelHolder; holder != 0u) {
    const AnimatedModel& h = AnimatedModel::At(holder);
    if (h.animationId == kSlipstreamAnimation && h.state > 0) {
      StartOnHolder(holder, kRacerDefaultAnimation);
    }
  }
  const s32 pad = RacerPlayerController(r.playerNumber);
  if (InputManager* input = RacerInputManager(); input != nullptr && input->ControllerAt(pad) != nullptr) {
    input->ResetVibrationEntry(pad, static_cast<s32>(kSlipstreamVibration), 1);
  }
  return 0;
}
