// A racing racer's motion and speed step: the computer racers' motion
// switch, the backdrop's rate from player one's speed, the move along the
// rail or free, the computer racers' catch-up bonus, and the speed's one
// step per frame towards its pose's target.

#include <algorithm>

#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/racer/racer_rails.h"
#include "port/game/world/scene/scene_object.h"

namespace {

// The tuning record's values, by byte offset.
constexpr u32 kTuningBaseSpeed = 0x00;
constexpr u32 kTuningAcceleration = 0x10;
constexpr u32 kTuningDeceleration = 0x14;
constexpr u32 kTuningMinimumSpeed = 0x18;
constexpr u32 kTuningHumanRailSpeed = 0x1C;
constexpr u32 kTuningComputerRailSpeed = 0x20;
constexpr u32 kTuningCatchUpGain = 0x2C;
constexpr u32 kTuningCatchUpDistance = 0x30;
constexpr u32 kTuningSlipstreamBonus = 0x38;
constexpr u32 kTuningDashBonus = 0x3C;

constexpr u32 kRunCaught = 2;
constexpr u32 kSlipstreamSoundSlot = 3;
// The slipstream sound plays on for this many frames after the slipstream.
constexpr s32 kSoundHoldFrames = 15;
constexpr u32 kHoldButton = 31;

enum Pose : u32 { kRail = 0, kBlocked = 1, kNormal = 2, kDash = 3, kCaught = 4 };

Racer& R(u32 racer) { return Racer::At(racer); }

bool IsHumanNumber(u32 number) {
  const s32 n = static_cast<s32>(number);
  return n >= 1 && n <= 4;
}

f32 Tuning(const Racer& r, u32 offset) { return Load<f32>(r.tuning + offset); }

f32 FadeTime() { return TheRacerConstants().soundFadeTime; }

// The slipstream sound's hold: one frame off the count, and the sound fades
// once it has run out.
void CountDownSoundHold(u32 racer) {
  Racer& r = R(racer);
  r.soundHoldCounter = std::max(s32{r.soundHoldCounter} - 1, 0);
  if (r.soundHoldCounter == 0) {
    Racer::FadeOutSound(racer, kSlipstreamSoundSlot, FadeTime());
  }
}

// One step of the acceleration (or `up`) or the deceleration towards the
// target, without a clamp at it.
void StepTowards(Racer& r, f32 target, f32 up) {
  const f32 speed = r.speed;
  if (speed < target) {
    r.speed = speed + up;
  } else if (speed > target) {
    r.speed = speed - Tuning(r, kTuningDeceleration);
  }
}

// Whether the racer's pad holds its hold button. Without a controller in the
// racer's pad slot the button counts as released.
bool HoldButtonHeld(const Racer& r) {
  InputManager* input = RacerInputManager();
  const InputController* c = input != nullptr ? input->ControllerAt(static_cast<s32>(u32{r.padIndex})) : nullptr;
  if (c == nullptr || c->MappedIndex(kHoldButton) == 0) {
    return false;
  }
  return (c->buttonFlags[0][kHoldButton] & button_flag::kHeld) != 0;
}

void StepPose(u32 racer, f32 step) {
  Racer& r = R(racer);
  const bool human = IsHumanNumber(r.playerNumber);
  switch (u32{r.pose}) {
    case kRail: {
      CountDownSoundHold(racer);
      const f32 cap = Tuning(r, human ? kTuningHumanRailSpeed : kTuningComputerRailSpeed);
      if (f32{r.speed} > cap) {
        r.speed = f32{r.speed} - Tuning(r, kTuningDeceleration);
      }
      if (r.railContact.word00 == 0u) {
        Racer::SetPose(racer, kNormal);
      }
      break;
    }
    case kBlocked:
      CountDownSoundHold(racer);
      StepTowards(r, Tuning(r, kTuningMinimumSpeed), Tuning(r, kTuningAcceleration));
      if (human && !HoldButtonHeld(r)) {
        Racer::SetPose(racer, kNormal);
      }
      break;
    case kNormal: {
      f32 bonus = 0.0f;
      if (Racer::CheckSlipstream(racer) == 0) {
        CountDownSoundHold(racer);
      } else {
        bonus = Tuning(r, kTuningSlipstreamBonus);
        if (r.soundHoldCounter == 0) {
          Racer::FadeInSound(racer, kSlipstreamSoundSlot, FadeTime());
        }
        r.soundHoldCounter = kSoundHoldFrames;
      }
      const f32 target = (Tuning(r, kTuningBaseSpeed) + f32{r.catchUpBonus}) + bonus;
      StepTowards(r, target, Tuning(r, kTuningAcceleration));
      break;
    }
    case kDash:
      Racer::FadeOutSound(racer, kSlipstreamSoundSlot, FadeTime());
      StepTowards(r, Tuning(r, kTuningBaseSpeed) + Tuning(r, kTuningDashBonus), r.pose3Acceleration);
      r.pose3Timer = f32{r.pose3Timer} - step;
      if (f32{r.pose3Timer} < 0.0f) {
        Racer::SetPose(racer, kNormal);
      }
      break;
    case kCaught:
      r.speed = 0.0f;
      break;
    default:
      break;
  }
}

}  // namespace

void Racer::UpdateSpeed(u32 racer, u32 vector) {
  Racer& r = R(racer);
  const bool human = IsHumanNumber(r.playerNumber);
  const f32 none = TheRacerConstants().motionSwitchNone;
  if (!human && f32{r.motionSwitchX} != none && f32{r.motionSwitchX} < f32{r.base.x}) {
    r.runState = kRunCaught;
    return;
  }
  // A racer without its tuning record has no speeds to move by.
  if (r.tuning == 0u) {
    return;
  }
  const f32 step = RacerFrameStep() * Load<f32>(vector);
  const u32 scene = r.base.scene;
  const f32 factor = TheRacerRailConstants().backdropRateFactor;
  if (scene != 0u) {
    if (Scene::At(scene).twoPlayer != 0) {
      Scene::SetAuxModelValue(scene, factor);
    } else if (r.playerNumber == 1u && f32{r.base.x} > 0.0f) {
      Scene::SetAuxModelValue(scene, (f32{r.speed} / Tuning(r, kTuningBaseSpeed)) * factor);
    }
  }
  if (Racer::StepOnRail(racer) == 1) {
    Racer::FollowRail(racer);
  } else if (r.pose != kCaught) {
    Racer::AdvanceFree(racer, racer + offsetof(Racer, base) + offsetof(SceneObject, x),
                       racer + offsetof(Racer, heading), step);
    if (!human && scene != 0u) {
      if (const u32 leader = Scene::At(scene).slots[0]; leader != 0u) {
        const f32 d = f32{Racer::At(leader).base.x} - f32{r.base.x};
        if (d > 0.0f) {
          r.catchUpBonus = Tuning(r, kTuningCatchUpGain) * (d / Tuning(r, kTuningCatchUpDistance));
        }
      }
    }
  }
  StepPose(racer, step);
}
