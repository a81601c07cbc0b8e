// The racer's pose, which picks the holder's animation and the engine
// sound layer heard, and the look-ahead probe, which tests one frame's move
// against the scene and steers a computer racer round what it would hit.

#include <cmath>

#include "port/game/render/draw/debug_draw.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene_types/animated_model.h"

namespace {

constexpr u32 kBlockedAnimation = 0x9E93C6EF;
constexpr u32 kDashAnimation = 0xB29ED197;
constexpr u32 kPoseBlocked = 1;
constexpr u32 kPoseNormal = 2;
constexpr u32 kPoseDash = 3;
// The effect sound a dash fades in.
constexpr u32 kDashSoundSlot = 9;
constexpr u32 kProbeLineColour = 0xFF80FF80;
constexpr u32 kContactLineColour = 0xFFFF7F00;

Racer& R(u32 racer) { return Racer::At(racer); }

bool IsHumanNumber(u32 number) {
  const s32 n = static_cast<s32>(number);
  return n >= 1 && n <= 4;
}

// SetPose can be called with the same pose frame after frame, as ProbeAhead does during a contact;
// the test on the current animation keeps it from starting again each time.
void StartOnHolder(const Racer& r, u32 animation) {
  const u32 holder = r.modelHolder;
  if (holder == 0u) {
    return;
  }
  const AnimatedModel& h = AnimatedModel::At(holder);
  if (h.state > 0 && h.animationId != animation) {
    AnimatedModel::StartAnimation(holder, animation, kRepeatForever, 0);
  }
}

f32 Distance(f32 ax, f32 ay, f32 bx, f32 by) {
  const f32 dx = ax - bx;
  const f32 dy = ay - by;
  return std::sqrt(dx * dx + dy * dy);
}

// Two points of three floats each are laid out back to back, the second at byte 12, and both take
// the track height as z because callers work in x and y only.
void Line(f32 x0, f32 y0, f32 x1, f32 y1, u32 colour) {
  const f32 z = SceneFloat(kSceneTrackHeight);
  GuestStackFrame frame(24);
  const u32 at = frame.address();
  Store<f32>(at + 0, x0);
  Store<f32>(at + 4, y0);
  Store<f32>(at + 8, z);
  Store<f32>(at + 12, x1);
  Store<f32>(at + 16, y1);
  Store<f32>(at + 20, z);
  DebugDraw::AddLine(at, at + 12, colour, colour);
}

}  // namespace

// A value other than 1, 2 or 3 is still stored as the pose: it starts no animation and leaves slot
// 2 as the layer heard.
void Racer::SetPose(u32 racer, u32 pose) {
  Racer& r = R(racer);
  // The engine layer heard: slot 2 blocked, 1 normal, 0 dashing.
  u32 heard = 2;
  switch (pose) {
    case kPoseBlocked:
      StartOnHolder(r, kBlockedAnimation);
      break;
    case kPoseNormal:
      // On a rail the ride animation stays, yet the engine layers below still change to slot 1.
      if (r.prevOnRail == 0) {
        StartOnHolder(r, kRacerDefaultAnimation);
      }
      heard = 1;
      break;
    case kPoseDash:
      // Each call with the dash pose reloads the full duration and asks for the effect sound
      // again, for computer racers as well as human ones.
      r.pose3Timer = f32{r.pose3Duration};
      FadeInSound(racer, kDashSoundSlot, TheRacerConstants().soundFadeTime);
      StartOnHolder(r, kDashAnimation);
      heard = 0;
      break;
    default:
      break;
  }
  if (IsHumanNumber(r.playerNumber)) {
    const f32 fade = TheRacerConstants().engineSoundFadeTime;
    for (const u32 slot : {2u, 1u, 0u}) {
      if (slot == heard) {
        FadeInSound(racer, slot, fade);
      } else {
        FadeOutSound(racer, slot, fade);
      }
    }
  }
  r.pose = pose;
}

// Returns the object hit, or 0 for a miss or a racer without a scene. The final point is always a
// copy of the end, while the contact is left to the crossing query, so the caller must fill it
// beforehand.
u32 Racer::SweepWithDebugLines(u32 racer, u32 start, u32 end, u32 contact, u32 final_point) {
  const Racer& r = R(racer);
  const u32 scene = r.base.scene;
  const u32 hit = scene != 0u ? Scene::FindRailCrossing(scene, start, end, contact, r.sectionIndex, 0) : 0u;
  Store<f32>(final_point, Load<f32>(end));
  Store<f32>(final_point + 4, Load<f32>(end + 4));
  if (RaceDebugDraw() != 0) {
    Line(Load<f32>(start), Load<f32>(start + 4), Load<f32>(end), Load<f32>(end + 4), kProbeLineColour);
    if (hit != 0u) {
      Line(Load<f32>(contact), Load<f32>(contact + 4), Load<f32>(final_point), Load<f32>(final_point + 4),
           kContactLineColour);
    }
  }
  return hit;
}

void Racer::ProbeAhead(u32 racer) {
  Racer& r = R(racer);
  const f32 k0 = SceneZero();
  const f32 k1 = SceneOne();
  r.steer = k0;
  // The probe covers one frame's travel: a frame step of 0.25 at a probe speed of 40 reaches 10
  // units along a heading of length 1.
  const f32 step = RacerFrameStep() * f32{r.probeSpeed};
  const f32 x = r.base.x;
  const f32 y = r.base.y;
  const f32 end_x = x + step * f32{r.heading[0]};
  const f32 end_y = y + step * f32{r.heading[1]};

  GuestStackFrame frame(32);
  const u32 start = frame.address();
  const u32 end = start + 8;
  const u32 contact = start + 16;
  const u32 final_point = start + 24;
  Store<f32>(start, x);
  Store<f32>(start + 4, y);
  Store<f32>(end, end_x);
  Store<f32>(end + 4, end_y);
  // The crossing query leaves the contact unwritten when the start already
  // lies inside the object: the rest is then measured from the end point.
  Store<f32>(contact, end_x);
  Store<f32>(contact + 4, end_y);

  const u32 hit = SweepWithDebugLines(racer, start, end, contact, final_point);
  if (hit == 0u) {
    // Only the blocked pose falls back to normal on a miss, so a dash in progress is not cut
    // short.
    if (r.pose == kPoseBlocked) {
      SetPose(racer, kPoseNormal);
    }
    // The count runs on below zero without a clamp.
    r.contactTimer = r.contactTimer - 1;
    return;
  }
  // The decrement at the end of the function also applies to this frame, so after a contact the
  // timer reads the reload value less 1.
  r.contactTimer = r.contactTimerReload;
  const f32 rest =
      Distance(Load<f32>(contact), Load<f32>(contact + 4), Load<f32>(final_point), Load<f32>(final_point + 4));
  const f32 length = Distance(end_x, end_y, x, y);
  // The comparison is strict. With a move of 10 and a fraction of 0.5, a rest of 5 stays normal
  // and 4.9 blocks; a move of length 0 never blocks. Either way a contact replaces the current
  // pose, a dash included.
  SetPose(racer, rest < length * f32{TheRacerControlConstants().restFraction} ? kPoseBlocked : kPoseNormal);

  const SceneObject& o = SceneObject::At(hit);
  // An object nobody holds is its own reference.
  const u32 holder = o.movingPath != 0u ? u32{o.movingPath} : hit;
  // The offset is added to two different heights: the holder's y for the room test, the object's
  // own y for deciding which side the racer is on.
  const f32 offset = o.polygon.centreY;
  const f32 centre = f32{SceneObject::At(holder).y} + offset;
  const f32 half = f32{o.polygon.height} * f32{TheRacerConstants().halfFactor};
  const f32 side = TheRacerConstants().steerLowerLimit;
  // Below the centre the first choice is k1, dropped when the object's upper edge leaves no room.
  // With centre 0 and half 2, a guide of 3 keeps it (2 < 3), while a guide of 2 turns to the side
  // value.
  if (y < f32{o.y} + offset) {
    r.steer = k1;
    if (!(centre + half < f32{TheSceneDrawConstants().guideHalfWidth})) {
      r.steer = side;
    }
  } else {
    r.steer = side;
    // Negated like the test above, so equality counts as no room. With a lower edge at -2, a limit
    // of -3 leaves room and -1 does not.
    if (!(f32{TheRacerControlConstants().probeLowerLimit} < centre - half)) {
      r.steer = k1;
    }
  }
  r.contactTimer = r.contactTimer - 1;
}
