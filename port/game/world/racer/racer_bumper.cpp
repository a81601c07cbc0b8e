// The kind-1 computer control: the bumper hunts player one sideways while
// within its approach range and bumps it apart when the bodies touch, then
// cools down before it hunts again.

#include <cmath>

#include "port/game/core/maths/quaternion.h"
#include "port/game/core/maths/static_vectors.h"
#include "port/game/sound/service/handle_object.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/racer/racer_computer.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;
namespace rc = racer_computer;

namespace {

constexpr u32 kBumpEffectPool = 0;
constexpr u32 kBumpVibration = 1;

// Both racers apart, the effect where the bumper is and player one's
// controller; the order of the sound and the vibration differs by side.
void Bump(RacerKind1& k, Racer& target, f32 target_push, f32 self_push, bool sound_first) {
  // The pushes overwrite the smoothed steering of both racers, not the input in steer. Clearing
  // directSteer here undoes the 1 that DriveComputer set earlier in the same call.
  Racer& r = k.racer;
  target.steerSmoothed = target_push;
  r.steerSmoothed = self_push;
  k.bumpCooldown = Load<s32>(k.records + rc::kBumperCooldown);
  k.directSteer = 0;
  GuestVector4 at;
  at.x = f32{r.base.x};
  at.y = f32{r.base.y};
  at.z = SceneFloat(kSceneTrackHeight);
  at.w = 0.0f;
  SceneObject::CopyTransformAndNotify(r.base.scene, kBumpEffectPool, &at, &DefaultRotation());
  const u32 target_address = tol::memory::HostToGuest(&target);
  if (!sound_first) {
    Racer::PlayVibration(target_address, kBumpVibration);
  }
  // Muting silences only the bump sound; the effect and the vibration still play.
  if (r.muted == 0) {
    HandleObject::SetActive(k.bumpSound, 1);
  }
  if (sound_first) {
    Racer::PlayVibration(target_address, kBumpVibration);
  }
}

}  // namespace

// Slot 13 of kind 1.
void RacerKind1::DriveComputer(u32 racer) {
  // Runs before the target check, so the probe's steering stands on every early return; only a
  // hunting frame overwrites steer below.
  Racer::ProbeAhead(racer);
  const u32 target = rc::Target(racer);
  if (target == 0) {
    return;
  }
  RacerKind1& k = At(racer);
  Racer& r = k.racer;
  Racer& s = Racer::At(target);
  const f32 x = r.base.x;
  const f32 y = r.base.y;
  const f32 sx = s.base.x;
  const f32 sy = s.base.y;
  const f32 dy = sy - y;
  const f32 dy_abs = std::fabs(dy);
  const f32 dist = rc::Distance(sx - x, dy);
  // Cleared ahead of the early returns so that a cooling or out-of-range bumper does not keep
  // steering directly.
  k.directSteer = 0;
  // The frame that counts down to 0 still returns: a reload of 3 skips three calls and the fourth
  // hunts again.
  if (k.bumpCooldown > 0) {
    k.bumpCooldown = k.bumpCooldown - 1;
    return;
  }
  const u32 p = k.records;
  if (dist > Load<f32>(p + rc::kBumperRange)) {
    if (x > sx) {
      Racer::SetPose(racer, rc::kHoldBackPose);
    }
    return;
  }
  if (x > sx && k.aheadLatched == 0) {
    k.aheadLatched = 1;
    k.aheadCounter = Load<s32>(p + rc::kBumperAheadFrames);
  }
  // Starts in the latching frame and runs on even if the bumper drops behind, but pauses during
  // cooldown or out of range. From 3, the hold-back pose is first set on the third hunting frame.
  if (k.aheadCounter > 0) {
    k.aheadCounter = k.aheadCounter - 1;
  }
  if (k.aheadLatched != 0 && k.aheadCounter == 0) {
    Racer::SetPose(racer, rc::kHoldBackPose);
    if (x <= sx) {
      k.aheadLatched = 0;
    }
  }
  k.directSteer = 1;
  const f32 t = rc::ClampUnit(dy_abs / Load<f32>(p + rc::kBumperSteerScale));
  // Measured between centres against the bumper's own radius alone.
  const bool touching = dist < f32{r.bodyRadius};
  if (y > sy) {
    r.steer = -t;
    if (touching) {
      // The target lies at lower y, so a push of 0.5 gives it -0.5 and the bumper +0.5.
      const f32 push = Load<f32>(p + rc::kBumperPush);
      Bump(k, s, -push, push, true);
    }
  } else {
    // Equal y also lands here, with a steer of 0.
    r.steer = t;
    if (touching) {
      const RacerComputerConstants& c = TheRacerComputerConstants();
      Bump(k, s, c.playerPush, c.selfPush, false);
    }
  }
}

GUEST_FUNCTION(a::kRacerKind1DriveComputer, RacerKind1::DriveComputer);
