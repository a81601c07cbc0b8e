#include "port/game/world/race/scene.h"

#include <array>
#include <cmath>
#include <cstring>

#include "kit/system/call_log.h"
#include "port/game/core/containers/float_to_int.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/layers/model_instantiation.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/system/motion_path/motion_path.h"
#include "port/game/world/game_objects/model_object.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"

namespace {

// The image's quarter-turn scale of InstantiateObjects (quarter turns per
// radian) and its rounding constant; their addresses are not known.
constexpr f32 kQuarterTurnScale = 0.636619772f;
constexpr f32 kQuarterTurnRounding = 0.5f;

const GuestGlobal<std::array<be<u32>, kSceneModelRecordCount * kSceneModelRecordEntries>> g_model_records(
    "SceneModelRecords");

// The model record of each quarter-turn remainder -3 .. 3.
constexpr std::array<u32, 7> kRecordOfRemainder = {0, 0, 1, 0, 3, 2, 1};

u32 KindOf(u32 object) { return GuestVirtualCall<u32>(object, scene_slot::kGetKind); }

// The first object of the list whose identifier is the one given.
template <typename Next>
u32 FindInChain(u32 head, u32 identifier, Next next) {
  for (u32 object = head; object != 0; object = next(object)) {
    if (SceneObject::At(object).identifier == identifier) {
      return object;
    }
  }
  return 0;
}
u32 NextObject(u32 object) { return SceneObject::At(object).next; }
u32 NextActive(u32 object) { return SceneObjectGroup::At(object).activeNext; }

}  // namespace

be<u32>* SceneModelRecords() { return g_model_records.get().data(); }

// guest 0x824589B8
u32 Scene::Construct(u32 scene, u32 owner) {
  Scene& s = At(scene);
  std::memset(&s, 0, sizeof(Scene));
  const f32 c0 = SceneZero();
  s.attachScale = SceneHalfExtent();
  SceneArea::Construct(scene + offsetof(Scene, area));
  s.owner = owner;
  s.area.scene = scene;
  s.finishCountdown = c0;
  s.markerX = c0;
  const u32 cell = AllocatorA().Allocate(4, 0);
  if (cell != 0) {
    Store<u32>(cell, scene);
  }
  s.sceneCell = cell;
  return scene;
}
GUEST_FUNCTION(0x824589B8, Scene::Construct);

// guest 0x8245A410
void Scene::OpenFront(u32 scene, u32 name) {
  Scene& s = At(scene);
  if (s.sceneCell != 0u) {
    LoadFromFile(s.sceneCell, name);
  }
  const u32 chaser = AllocateMemory(sizeof(Chaser));
  if (chaser != 0) {
    std::memset(Translate<Chaser>(chaser), 0, sizeof(Chaser));
    Translate<Chaser>(chaser)->registryObject = 0xFFFFFFFF;
  }
  s.chaser = chaser;
  CreateObjectPools(scene);
}
GUEST_FUNCTION(0x8245A410, Scene::OpenFront);

// guest 0x82456600
void Scene::ResetSlots(u32 scene, u32 mode) {
  if ((mode & 0xFF) == 1) {
    return;  // the racers that would keep their slots are not built yet
  }
  for (be<u32>& slot : At(scene).slots) {
    slot = 0;
  }
}
GUEST_FUNCTION(0x82456600, Scene::ResetSlots);

// guest 0x82456DE8
void Scene::ResetObjects(u32 scene) {
  Scene& s = At(scene);
  for (u32 object = s.objectChain.head; object != 0;) {
    SceneObject& o = SceneObject::At(object);
    const u32 next = o.next;
    if (o.model != 0u) {
      GuestVirtualCall<u32>(o.model, 0, 1u);
      o.model = 0;
    }
    o.next = 0;
    o.previous = 0;
    GuestVirtualCall<u32>(object, scene_slot::kDestroy, 1u);
    object = next;
  }
  s.objectChain.head = 0;
  s.objectChain.tail = 0;
  for (u32 object = s.activeChain.head; object != 0;) {
    SceneObjectGroup& g = SceneObjectGroup::At(object);
    const u32 next = g.activeNext;
    g.activeNext = 0;
    g.activePrevious = 0;
    GuestVirtualCall<u32>(object, scene_slot::kDestroy, 1u);
    object = next;
  }
  s.activeChain.head = 0;
  s.activeChain.tail = 0;
}
GUEST_FUNCTION(0x82456DE8, Scene::ResetObjects);

// guest 0x82456FA8
void Scene::SetUpPlayers(u32 scene) {
  Scene& s = At(scene);
  tol::system::CallLog::Record("Scene::SetUpPlayers");
  if (s.twoPlayer == 0) {
    s.slots[0] = s.variants[0][0];
  } else {
    s.slots[1] = s.variants[0][0];
    s.slots[0] = s.variants[1][0];
  }
}
GUEST_FUNCTION(0x82456FA8, Scene::SetUpPlayers);

// guest 0x82456880
void Scene::ResetState(u32 scene) {
  Scene& s = At(scene);
  tol::system::CallLog::Record("Scene::ResetState");
  std::memset(s.objectSpans, 0, sizeof(s.objectSpans));
  std::memset(s.activeSpans, 0, sizeof(s.activeSpans));
  s.sectionCount = 0;
}
GUEST_FUNCTION(0x82456880, Scene::ResetState);

// guest 0x82459AD0
void Scene::InstantiateObjects(u32 scene, u32 object) {
  if (object == 0) {
    return;
  }
  SceneObject& o = SceneObject::At(object);
  f32 v = f32{o.angle} * kQuarterTurnScale;
  s32 n = TruncateToS32(v);
  if (!(std::fabs(v - static_cast<f32>(n)) < kQuarterTurnRounding) && KindOf(object) != 5) {
    v = v > SceneZero() ? v + kQuarterTurnRounding : v - kQuarterTurnRounding;
    n = TruncateToS32(v);
  }
  const s32 r = n - 4 * (n / 4);
  const u32 record = kRecordOfRemainder[static_cast<u32>(r + 3)];
  const u32 index = o.polygon.shapeId;
  if (index >= kSceneModelRecordEntries) {
    return;  // past the record's 28 entries: no model
  }
  const u32 id = SceneModelRecords()[record * kSceneModelRecordEntries + index];
  if (id == kSceneNoModel) {
    return;
  }
  const u32 model = InstantiateByName(At(scene).modelLibrary, id, 0);
  o.model = model;
  if (model == 0) {
    return;
  }
  ModelObject::UpdateAndShow(model);
  if (KindOf(object) == 13) {
    const f32 lane = o.scale;
    ModelObject::At(model).scale = GuestVector4{lane, lane, lane, lane};
  }
  SceneObject::ApplyOrientation(object);
}
GUEST_FUNCTION(0x82459AD0, Scene::InstantiateObjects);

// guest 0x82457338
void Scene::LinkTargets(u32 scene) {
  const Scene& s = At(scene);
  for (u32 object = s.activeChain.head; object != 0; object = NextActive(object)) {
    if (KindOf(object) != kSceneKindLinkShape) {
      continue;
    }
    const u32 target_id = MotionPath::At(object).targetId;
    u32 target = FindInChain(s.objectChain.head, target_id, NextObject);
    if (target == 0) {
      target = FindInChain(s.activeChain.head, target_id, NextActive);
    }
    if (target != 0) {
      MotionPath::Attach(object, target);
    }
  }
}
GUEST_FUNCTION(0x82457338, Scene::LinkTargets);

// guest 0x824570E0
void Chaser::Reset(u32 chaser) {
  Chaser& c = *Translate<Chaser>(chaser);
  c.value04 = SceneZero();
  c.byte10 = 0;
  c.byte11 = 0;
  if (c.registryObject != 0xFFFFFFFFu && ObjectRegistry::Instance() != 0) {
    if (const u32 found = ObjectRegistry::FindTypedCached(c.registryObject); found != 0) {
      GuestVirtualCall<void>(found, 0x40);
    }
  }
}
GUEST_FUNCTION(0x824570E0, Chaser::Reset);

u32 Scene::FindMaxSlotObject(u32 scene) {
  u32 best = 0;
  f32 best_value = 0.0f;
  for (const be<u32>& slot : At(scene).slots) {
    const u32 object = slot;
    if (object == 0 || SceneSlotObject::MeterEligible(object) == 0) {
      continue;
    }
    const f32 value = SceneSlotObject::MeterValue(object);
    if (value > best_value) {
      best = object;
      best_value = value;
    }
  }
  return best;
}

f32 Scene::ComputeSlotFraction(u32 object, f32 lower) {
  const f32 divisor = Load<f32>(kSceneTrackLength);
  if (divisor == 0.0f) {
    return lower;
  }
  const f32 v = SceneSlotObject::MeterValue(object) / divisor;
  const f32 m = v > 1.0f ? 1.0f : v;
  return m > lower ? m : lower;  // a NaN gives the lower bound
}
