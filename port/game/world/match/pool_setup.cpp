/*
 * Sets up and releases the match mode's sound voices and effect records, and draws the effects in
 * play. Setting up runs voices first, then the focus point, then the effects; the first two do not
 * depend on the effect model group, so they are in place even when that group is not found. Each
 * effect kind owns one counted array whose records start on the kind's idle list, while drawing
 * walks the active list. Releasing empties both lists as well as the arrays, so no list head is
 * left pointing into freed memory.
 */
#include "port/game/core/lists/engine_lists.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/match/match_pools.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/game/world/scene_types/animated_model.h"

namespace {

constexpr u32 kFocusShape = 1;
// A row-1 item's shape is its style byte.
constexpr u32 kShapeOffset = offsetof(MarkerLinkedNode, style);

// The list functions take guest addresses, so the list's byte offset inside the mode is added to
// the mode's own address. The lists passed in must therefore be an array that lies within m.
u32 ListOf(MatchMode& m, EffectList* lists, u32 kind) {
  return m.address() + static_cast<u32>(reinterpret_cast<u8*>(&lists[kind]) - reinterpret_cast<u8*>(&m));
}

void ClearList(EffectList& list) {
  list.head = 0;
  list.tail = 0;
}

void SetUpVoices(MatchMode& m) {
  const u32 registry = ObjectRegistry::Instance();
  for (u32 g = 0; g < kSoundGroupCount; ++g) {
    m.soundCounts[g] = static_cast<s32>(kVoicesPerGroup);
  }
  for (u32 g = 0; g < kSoundGroupCount; ++g) {
    m.soundCursor[g] = 0;
    const u32 n = static_cast<u32>(m.soundCounts[g].value());
    const u32 voices = AllocateMemory(n * sizeof(SoundGroupVoice));
    m.soundVoices[g] = voices;
    if (voices == 0) {
      // Without its voices the group plays nothing.
      m.soundCounts[g] = 0;
      continue;
    }
    // Looked up once per group. When it gives 0 the voices are still set up, but with a handle of
    // 0.
    const u32 object = ObjectRegistry::FindTypedCached(kSoundGroupIds[g]);
    for (u32 i = 0; i < n; ++i) {
      SoundGroupVoice& v = Translate<SoundGroupVoice>(voices)[i];
      v.tag = 0;
      v.fadeTime = MatchZero();
      v.elapsed = MatchZero();
      v.state = sound_voice_state::kIdle;
      // Each voice its own instance of the group's framework object.
      v.handle = object != 0 ? ObjectRegistry::AcquireById(registry, Translate<NamedObject>(object)->identifier) : 0u;
    }
  }
}

// The point stays at zero when there is no node set or no item has the wanted shape. The loop does
// not stop at a match, so with several matching items the last one wins.
void SetFocusPoint(MatchMode& m) {
  for (auto& lane : m.focusPoint) {
    lane = MatchZero();
  }
  const u32 set = m.nodeSet;
  if (set == 0) {
    return;
  }
  const s32 count = TypeNodeSet::GetKindCount(set, 1);
  for (s32 i = 0; i < count; ++i) {
    const u32 item = TypeNodeSet::GetChild(set, 1, i);
    if (item != 0 && Load<u8>(item + kShapeOffset) == kFocusShape) {
      for (u32 lane = 0; lane < 3; ++lane) {
        m.focusPoint[lane] = Load<f32>(item + match_unit::kPosition + 4 * lane);
      }
    }
  }
}

// Allocates the counted array of the kind and gives every record a model of
// the group; false, with nothing left behind, when any step fails.
bool LoadKind(MatchMode& m, u32 kind, u32 node_list) {
  const u32 n = static_cast<u32>(m.effectCounts[kind].value());
  // The extra 4 bytes hold the record count in front of the records. With 3 records the block is 4
  // + 3 * sizeof(AnimatedModel) and the array starts at block + 4, which is the address stored and
  // later handed to DestroyArray28.
  const u32 block = AllocateMemory(4 + n * sizeof(AnimatedModel));
  if (block == 0) {
    return false;
  }
  Store<u32>(block, n);
  const u32 first = block + 4;
  // All records are constructed before the first model is attached, because a failed attach
  // destroys the array as a whole, including records that never got a model.
  for (u32 j = 0; j < n; ++j) {
    AnimatedModel::Construct(first + j * sizeof(AnimatedModel));
  }
  m.effectArrays[kind] = first;
  const u32 idle = ListOf(m, m.effectIdle, kind);
  for (u32 j = 0; j < n; ++j) {
    const u32 record = first + j * sizeof(AnimatedModel);
    if (AnimatedModel::AttachModel(record, node_list, m.effectModelIds[kind], 0) == 0) {
      // Records attached before the failing one are already on the idle list, so it is emptied
      // before their memory goes.
      ClearList(m.effectIdle[kind]);
      DestroyArray28(first);
      m.effectArrays[kind] = 0;
      return false;
    }
    effect_list::Append(idle, record);
  }
  return true;
}

}  // namespace

void MatchMode::SetUpPools(u32 mode) {
  MatchMode& m = At(mode);
  SetUpVoices(m);
  SetFocusPoint(m);

  const u32 node_list = GlobalIdMap::Find(kEffectModelGroup);
  // The counts and model ids keep their old values here, and a kind that fails to load below keeps
  // its count too. A non-zero effectArrays entry, not the count, shows that a kind has records.
  if (node_list == 0) {
    for (u32 k = 0; k < kEffectKindCount; ++k) {
      m.effectArrays[k] = 0;
      ClearList(m.effectIdle[k]);
    }
    return;
  }
  // Filled in before the loading loop, since LoadKind reads the count and the model id from the
  // mode.
  for (u32 k = 0; k < kEffectKindCount; ++k) {
    m.effectCounts[k] = kEffectInstanceCounts[k];
    m.effectModelIds[k] = NameId(kEffectModelNames[k]);
  }
  for (u32 k = 0; k < kEffectKindCount; ++k) {
    m.effectArrays[k] = 0;
    ClearList(m.effectIdle[k]);
    // A kind that fails is logged and left empty; the remaining kinds are still tried.
    if (!LoadKind(m, k, node_list)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Match mode: effect kind {} not loaded", k);
    }
  }
}

void MatchMode::ReleasePools(u32 mode) {
  MatchMode& m = At(mode);
  for (u32 g = 0; g < kSoundGroupCount; ++g) {
    m.soundCursor[g] = 0;
    // Pointers are tested and then zeroed, so a second release finds nothing to free.
    if (m.soundVoices[g] != 0u) {
      FreeMemory(m.soundVoices[g]);
    }
    m.soundVoices[g] = 0;
  }
  for (u32 k = 0; k < kEffectKindCount; ++k) {
    ClearList(m.effectIdle[k]);
    ClearList(m.effectActive[k]);
    if (m.effectArrays[k] != 0u) {
      DestroyArray28(m.effectArrays[k]);
    }
    m.effectArrays[k] = 0;
    m.effectCounts[k] = 0;
  }
}

void MatchMode::DrawEffects(u32 mode) {
  const MatchMode& m = At(mode);
  for (u32 k = 0; k < kEffectKindCount; ++k) {
    for (u32 instance = m.effectActive[k].head; instance != 0;) {
      const AnimatedModel& r = AnimatedModel::At(instance);
      const u32 next = r.reserved0;
      // Records in a state below kLooping stay on the active list without being drawn.
      if (r.state >= animated_model_state::kLooping) {
        DrawNodeChildren(r.model);
      }
      instance = next;
    }
  }
}
