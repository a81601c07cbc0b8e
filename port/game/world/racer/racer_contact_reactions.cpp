// A racer's reaction to the line it touches: an effect from one of the
// scene's effect pools, a sound and a controller vibration, by zone type;
// and the taking of an effect holder from its pool into the running list.

#include <cmath>

#include "port/game/core/lists/engine_lists.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/maths/static_vectors.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/racer/racer_rails.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene_types/animated_model.h"

namespace {

constexpr u32 kHazardSoundSlot = 5;
constexpr u32 kDashSoundSlot = 9;
constexpr u32 kHazardVibration = 3;
constexpr u32 kDashVibration = 4;
constexpr u32 kToggleVibration = 6;

bool IsHumanNumber(u32 number) {
  const s32 n = static_cast<s32>(number);
  return n >= 1 && n <= 4;
}

GuestVector4 OnTrack(f32 x, f32 y) {
  GuestVector4 p;
  p.x = x;
  p.y = y;
  p.z = SceneFloat(kSceneTrackHeight);
  // The racer code leaves the fourth value unset; the port's is zero.
  p.w = 0.0f;
  return p;
}

}  // namespace

void Racer::ReactToContact(u32 racer, const ScenePoint* vector, u8 first) {
  const Racer& r = Racer::At(racer);
  const u32 rail = r.railContact.word00;
  // An on-rail flag without a rail names no zone to react to.
  if (r.railContact.byte24 == 0 || rail == 0) {
    return;
  }
  const f32 angle = static_cast<f32>(std::atan2(f64{f32{vector->x}}, f64{f32{vector->y}}));
  GuestVector4 q;
  QuaternionFromAxisAngle(&q, QuaternionAxis{0.0f, 0.0f, 1.0f}, angle);
  const u32 scene = r.base.scene;
  const f32 fade = TheRacerConstants().soundFadeTime;
  switch (GuestVirtualCall<u32>(rail, scene_slot::kGetKind)) {
    case rail_zone::kCappedRail:
      if (IsHumanNumber(r.playerNumber)) {
        const GuestVector4 p = OnTrack(r.base.x, r.base.y);
        SceneObject::CopyTransformAndNotify(scene, rail_effect_pool::kRide, &p, &q);
      }
      break;
    case rail_zone::kHazard:
      if (first != 0) {
        Racer::FadeInSound(racer, kHazardSoundSlot, fade);
        Racer::PlayVibration(racer, kHazardVibration);
      }
      break;
    case rail_zone::kEffectToggle:
      if (first == 1) {
        const SceneObject& zone = SceneObject::At(rail);
        const GuestVector4 p = OnTrack(zone.x, zone.y);
        SceneObject::CopyTransformAndNotify(scene, rail_effect_pool::kToggle, &p, &DefaultRotation());
        Racer::PlayVibration(racer, kToggleVibration);
      }
      break;
    case rail_zone::kDashPad:
      if (first == 1) {
        // The pad's place is its outline's centre, relative to the object
        // holding the outline; a pad without one stands at its own place.
        const SceneObject& zone = SceneObject::At(rail);
        GuestVector4 p = OnTrack(zone.x, zone.y);
        if (const u32 holder = RailOwner(rail); holder != 0) {
          p = OnTrack(f32{SceneObject::At(holder).x} + f32{zone.polygon.centreX},
                      f32{SceneObject::At(holder).y} + f32{zone.polygon.centreY});
        }
        SceneObject::CopyTransformAndNotify(scene, rail_effect_pool::kDash, &p, &DefaultRotation());
        Racer::FadeInSound(racer, kDashSoundSlot, fade);
        Racer::PlayVibration(racer, kDashVibration);
      }
      break;
    default:
      break;
  }
}

void SceneObject::CopyTransformAndNotify(u32 scene, u32 pool, const GuestVector4* position,
                                         const GuestVector4* rotation) {
  if (scene == 0 || pool >= kScenePoolKinds) {
    return;
  }
  Scene& s = Scene::At(scene);
  if (s.poolObjects[pool] == 0u) {
    return;
  }
  const u32 holder = s.freeObjects[pool].head;
  if (holder == 0) {
    return;
  }
  {
    const AnimatedModel& h = AnimatedModel::At(holder);
    if (h.state <= 0 || h.animationId == kRacerDefaultAnimation) {
      return;
    }
  }
  if ((AnimatedModel::StartAnimation(holder, kRacerDefaultAnimation, 0, 0) & 0xFF) == 0) {
    return;
  }
  if (AnimatedModel::At(holder).state >= 2) {
    if (const u32 model = AnimatedModel::At(holder).model; model != 0u) {
      ModelObject::SetTransform(&ModelObject::At(model), position, rotation, 1);
      ModelObject::ClearPartFlags(model);
    }
    AnimatedModel::UpdateAnimationState(holder);
  }
  LinkedList::Unlink(scene + offsetof(Scene, freeObjects) + pool * sizeof(SceneChain), holder);
  AnimatedModel& h = AnimatedModel::At(holder);
  SceneChain& running = s.activeObjects;
  h.reserved0 = 0;
  if (running.head == 0u) {
    running.head = holder;
    running.tail = holder;
    h.reserved1 = 0;
  } else {
    h.reserved1 = running.tail;
    AnimatedModel::At(running.tail).reserved0 = holder;
    running.tail = holder;
  }
}
