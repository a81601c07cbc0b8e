#include "port/game/world/racer/racer_computer.h"

#include <cmath>

#include "port/game/core/containers/engine_lists.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene/scene_tables.h"
#include "port/game/world/scene_types/animated_model.h"
#include "port/game/system/engine/quaternion.h"

namespace {

// Placeholders for the game's values; a loaded image and the game state
// bring their own.
GuestGlobal<RacerComputerConstants> g_constants("RacerComputerConstants",
                                                RacerComputerConstants{
                                                    .playerPush = be<f32>(0.8f),
                                                    .selfPush = be<f32>(-0.8f),
                                                    .trackTop = be<f32>(8.0f),
                                                    .trackBottom = be<f32>(-8.0f),
                                                    .chaseMargin = be<f32>(4.0f),
                                                    .steerAbove = be<f32>(-1.0f),
                                                    .steerBelow = be<f32>(1.0f),
                                                    .aimRadius = be<f32>(2.0f),
                                                    .effectSteer = be<f32>(-1.0f),
                                                });

constexpr u32 kBlockedAnimation = 0x9E93C6EF;
constexpr u32 kDashAnimation = 0xB29ED197;
constexpr u32 kDashSoundSlot = 9;

bool IsHumanNumber(u32 number) {
  const s32 n = static_cast<s32>(number);
  return n >= 1 && n <= 4;
}

void StartHolderAnimation(u32 holder, u32 animation) {
  if (holder == 0) {
    return;
  }
  const AnimatedModel& h = AnimatedModel::At(holder);
  if (h.state > 0 && h.animationId != animation) {
    AnimatedModel::StartAnimation(holder, animation, kRepeatForever, 0);
  }
}

}  // namespace

RacerComputerConstants& TheRacerComputerConstants() { return *g_constants; }

namespace racer_computer {

u32 Target(u32 racer) {
  const u32 scene = Racer::At(racer).base.scene;
  return scene != 0 ? u32{Scene::At(scene).slots[0]} : 0u;
}

// Kind 0's computer control is the probe alone.
void Probe(u32 racer) {
  const u32 entry = Load<u32>(Racer::ClassTable(0) + racer_class_slot::kComputerControl * 4);
  GuestCall<void>(entry, racer);
}

void SetPose(u32 racer, u32 pose) {
  Racer& r = Racer::At(racer);
  const RacerConstants& c = TheRacerConstants();
  // The engine layer that is heard: slot 2 held back, 1 normal, 0 dashing.
  u32 layer = 2;
  switch (pose) {
    case 1:
      StartHolderAnimation(r.modelHolder, kBlockedAnimation);
      break;
    case 2:
      layer = 1;
      if (r.prevOnRail == 0) {
        StartHolderAnimation(r.modelHolder, kRacerDefaultAnimation);
      }
      break;
    case 3:
      layer = 0;
      r.pose3Timer = f32{r.pose3Duration};
      Racer::FadeInSound(racer, kDashSoundSlot, c.soundFadeTime);
      StartHolderAnimation(r.modelHolder, kDashAnimation);
      break;
    default:
      break;
  }
  if (IsHumanNumber(r.playerNumber)) {
    for (u32 slot : {2u, 1u, 0u}) {
      if (slot == layer) {
        Racer::FadeInSound(racer, slot, c.engineSoundFadeTime);
      } else {
        Racer::FadeOutSound(racer, slot, c.engineSoundFadeTime);
      }
    }
  }
  r.pose = pose;
}

void DropItem(u32 racer, u32 key) {
  const u32 record = FindOutlineTemplate(key);
  if (record == 0) {
    return;
  }
  const Racer& r = Racer::At(racer);
  const SceneObjectClass& c = *Translate<SceneObjectClass>(record);
  const u32 item = Scene::AddObject(r.base.scene, c.word14, c.points, c.count, c.key, c.colour,
                                    tol::memory::HostToGuest(&r.base.x), r.sectionIndex);
  if (item == 0) {
    return;
  }
  SceneObject::ApplyOrientation(item);
}

void ShowEffect(u32 scene, u32 pool, f32 x, f32 y, const GuestVector4& rotation) {
  Scene& s = Scene::At(scene);
  if (pool >= kScenePoolKinds || s.poolObjects[pool] == 0u) {
    return;
  }
  SceneChain& free = s.freeObjects[pool];
  const u32 holder = free.head;
  if (holder == 0) {
    return;
  }
  const AnimatedModel& h = AnimatedModel::At(holder);
  if (!(h.state > 0 && h.animationId != kRacerDefaultAnimation)) {
    return;
  }
  if ((AnimatedModel::StartAnimation(holder, kRacerDefaultAnimation, 0, 0) & 0xFF) == 0) {
    return;
  }
  if (h.state >= 2 && h.model != 0u) {
    GuestVector4 position;
    position.x = x;
    position.y = y;
    position.z = SceneFloat(kSceneTrackHeight);
    position.w = 0.0f;
    ModelObject::SetTransform(&ModelObject::At(h.model), &position, &rotation, 1);
    ModelObject::ClearPartFlags(h.model);
    AnimatedModel::UpdateAnimationState(holder);
  }
  LinkedList::Unlink(scene + offsetof(Scene, freeObjects) + pool * sizeof(SceneChain), holder);
  SceneChain& running = s.activeObjects;
  Store<u32>(holder, 0);
  if (running.head == 0u) {
    running.head = holder;
    running.tail = holder;
    Store<u32>(holder + 4, 0);
  } else {
    Store<u32>(holder + 4, running.tail);
    Store<u32>(running.tail, holder);
    running.tail = holder;
  }
}

f32 Distance(f32 dx, f32 dy) {
  const f32 sum = dx * dx + dy * dy;
  return std::sqrt(sum);
}

f32 ClampUnit(f32 value) {
  f32 v = value;
  if (v > SceneOne()) {
    v = SceneOne();
  }
  if (!(v > SceneZero())) {
    v = SceneZero();
  }
  return v;
}

}  // namespace racer_computer
