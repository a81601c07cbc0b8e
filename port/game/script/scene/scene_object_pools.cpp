// The race scene's pools of pre-built animated objects: three kinds of
// 28-byte animated models, each with a model built from the pool instance
// list's item of its kind. Scene code takes objects from a kind's free list
// into the active list; the update returns them when their animation ends.

#include "port/game/core/lists/engine_lists.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene_types/animated_model.h"

namespace {

// The registration entry whose word +8 is the pools' instance list.
constexpr u32 kPoolListIdentifier = 0x2A54C9EA;
constexpr u32 kEntryInstanceList = 8;

struct PoolKind {
  u32 objects;
  u32 nameHash;
};
constexpr PoolKind kPoolKinds[kScenePoolKinds] = {{40, 0x7603D737}, {10, 0xBC4664A9}, {15, 0x422319CA}};

constexpr u32 kDeletingDestructorSlot = 0;
constexpr u32 kVectorSlot = 4;

AnimatedModel& Object(u32 object) { return AnimatedModel::At(object); }

void ClearChain(SceneChain& chain) {
  chain.head = 0;
  chain.tail = 0;
}

void Append(SceneChain& chain, u32 object) {
  AnimatedModel& o = Object(object);
  o.reserved0 = 0;
  o.reserved1 = chain.tail;
  if (chain.tail != 0u) {
    Object(chain.tail).reserved0 = object;
  } else {
    chain.head = object;
  }
  chain.tail = object;
}

void Unlink(SceneChain& chain, u32 object) {
  AnimatedModel& o = Object(object);
  const u32 next = o.reserved0;
  const u32 previous = o.reserved1;
  if (previous != 0) {
    Object(previous).reserved0 = next;
  } else {
    chain.head = next;
  }
  if (next != 0) {
    Object(next).reserved1 = previous;
  } else {
    chain.tail = previous;
  }
  o.reserved0 = 0;
  o.reserved1 = 0;
}

// 28 bytes per object behind a count word; sizes past a word fail.
u32 AllocatePool(u32 count) {
  const u32 size = count > 0x9249249u || 28 * count > 0xFFFFFFFBu ? 0xFFFFFFFFu : 28 * count + 4;
  const u32 block = AllocateMemoryAlt(size);
  if (block == 0) {
    return 0;
  }
  Store<u32>(block, count);
  const u32 first = block + 4;
  for (u32 i = 0; i < count; ++i) {
    AnimatedModel& o = Object(first + i * sizeof(AnimatedModel));
    o.reserved0 = 0;
    o.reserved1 = 0;
    o.state = 0;
    o.ownTransform = 1;
    o.animationId = 0xFFFFFFFF;
    o.model = 0;
  }
  return first;
}

// Calls fn for every active object in a state above 1 (playing or stopped).
template <typename F>
void ForEachPlaying(const Scene& s, F fn) {
  for (u32 object = s.activeObjects.head; object != 0;) {
    const u32 next = Object(object).reserved0;
    if (Object(object).state > 1) {
      fn(object);
    }
    object = next;
  }
}

}  // namespace

// guest 0x824CDAC0
void Scene::CreateObjectPools(u32 scene) {
  Scene& s = At(scene);
  ClearChain(s.activeObjects);
  for (u32 k = 0; k < kScenePoolKinds; ++k) {
    s.poolObjects[k] = 0;
    ClearChain(s.freeObjects[k]);
  }
  const u32 entry = GlobalIdMap::Find(kPoolListIdentifier);
  const u32 list = entry != 0 ? Load<u32>(entry + kEntryInstanceList) : 0u;
  if (list == 0) {
    return;
  }
  for (u32 k = 0; k < kScenePoolKinds; ++k) {
    const PoolKind& kind = kPoolKinds[k];
    const u32 first = AllocatePool(kind.objects);
    s.poolObjects[k] = first;
    if (first == 0) {
      // The game went on to attach models to objects it had no room for.
      continue;
    }
    bool failed = false;
    for (u32 i = 0; i < kind.objects; ++i) {
      const u32 object = first + i * sizeof(AnimatedModel);
      if (AnimatedModel::AttachModel(object, list, kind.nameHash, 0) == 0) {
        failed = true;
        break;
      }
      Append(s.freeObjects[k], object);
      Object(object).spare = k;
    }
    if (failed) {
      // Objects past the failure have no model; the destruction skips them.
      DestroyArray28(first);
      s.poolObjects[k] = 0;
      ClearChain(s.freeObjects[k]);
    }
  }
}
GUEST_FUNCTION(0x824CDAC0, Scene::CreateObjectPools);

// guest 0x824CD7D0
void Scene::UpdateActiveObjects(u32 scene) {
  Scene& s = At(scene);
  for (u32 object = s.activeObjects.head; object != 0;) {
    const u32 next = Object(object).reserved0;
    const bool finished = Object(object).state < 2 || AnimatedModel::UpdateAnimationState(object) == 0;
    if (finished) {
      Unlink(s.activeObjects, object);
      // The kind word comes from the pool build; an object of no pool stays out.
      if (const u32 kind = Object(object).spare; kind < kScenePoolKinds) {
        Append(s.freeObjects[kind], object);
      }
    }
    object = next;
  }
}
GUEST_FUNCTION(0x824CD7D0, Scene::UpdateActiveObjects);

// guest 0x824CDD08
void Scene::DrawActiveObjects(u32 scene) {
  ForEachPlaying(At(scene), [](u32 object) { DrawNodeChildren(Object(object).model); });
}
GUEST_FUNCTION(0x824CDD08, Scene::DrawActiveObjects);

// guest 0x824CD750
void Scene::BroadcastVector(u32 scene, u32 vector) {
  ForEachPlaying(At(scene),
                 [vector](u32 object) { GuestVirtualCall<void>(Object(object).model, kVectorSlot, 0u, vector); });
}
GUEST_FUNCTION(0x824CD750, Scene::BroadcastVector);

// guest 0x824CDA18
void Scene::ReleaseObjectPools(u32 scene) {
  Scene& s = At(scene);
  ClearChain(s.activeObjects);
  for (u32 k = 0; k < kScenePoolKinds; ++k) {
    ClearChain(s.freeObjects[k]);
    const u32 first = s.poolObjects[k];
    if (first == 0) {
      continue;
    }
    for (u32 i = Load<u32>(first - 4); i-- > 0;) {
      AnimatedModel& o = Object(first + i * sizeof(AnimatedModel));
      if (o.model != 0u) {
        GuestVirtualCall<u32>(o.model, kDeletingDestructorSlot, 1u);
      }
      o.model = 0;
    }
    FreeMemoryArray(first - 4);
    s.poolObjects[k] = 0;
  }
}
GUEST_FUNCTION(0x824CDA18, Scene::ReleaseObjectPools);

// guest 0x824CD748
u32 Scene::GetFirstSlot(u32 scene) { return At(scene).slots[0]; }
GUEST_FUNCTION(0x824CD748, Scene::GetFirstSlot);
