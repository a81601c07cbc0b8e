#include "port/game/world/racer/racer_computer.h"

#include <cmath>

#include "port/game/core/containers/engine_lists.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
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
                                                });

}  // namespace

RacerComputerConstants& TheRacerComputerConstants() { return *g_constants; }

namespace racer_computer {

u32 Target(u32 racer) {
  const u32 scene = Racer::At(racer).base.scene;
  return scene != 0 ? u32{Scene::At(scene).slots[0]} : 0u;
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
