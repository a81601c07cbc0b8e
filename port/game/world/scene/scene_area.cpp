/*
 * Gives a scene's working record its starting values and keeps its set of objects. Construct
 * writes the fields of raw memory, partly through the smaller resets, which can also be called
 * alone. Add puts an object and its chain of groups into the set, moves the origin to the object
 * in slot 0 and lets UpdateOffsets work out the offsets from it. Most floats start at the value
 * SceneZero returns, not at a literal zero.
 */
#include "port/game/world/scene/scene_area.h"

#include <algorithm>
#include <cstring>

#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_log.h"
#include "port/game/world/scene/scene_object.h"
#include "port/generated/default/port_addresses.h"

namespace {

// The members the walks read: the count, taken unsigned, up to the capacity.
u32 UsableCount(const SceneObjectSet& set) {
  return std::min(static_cast<u32>(s32{set.count}), kSceneObjectSetCapacity);
}

// Looks through all 1024 slots, whatever the count says. Free slots hold 0, so a search for 0
// would find one; Add therefore rules out 0 before it asks.
bool Holds(const SceneObjectSet& set, u32 object) {
  for (const be<u32>& member : set.members) {
    if (member == object) {
      return true;
    }
  }
  return false;
}

}  // namespace

// guest 0x82444C50
void SceneObjectSet::Init(SceneObjectSet* set) {
  const f32 c0 = SceneZero();
  set->count = 0;
  set->originX = c0;
  set->originY = c0;
  set->value300C = c0;
  set->value3010 = c0;
  // The arrays get zero bits, not c0; in members a 0 marks a free slot.
  std::memset(set->members, 0, sizeof(set->members));
  std::memset(set->offsets, 0, sizeof(set->offsets));
  set->flag3014 = 0;
  set->flag3015 = 1;
}
GUEST_FUNCTION(0x82444C50, SceneObjectSet::Init);

// guest 0x82444F70
void SceneObjectSet::Add(SceneObjectSet* set, u32 object) {
  SceneObjectSet& s = *set;
  if (object == 0 || Holds(s, object)) {
    return;
  }
  // The object, then its group, the group's group and so on, each unless it
  // is already a member.
  bool added = false;
  // The membership test also ends a ring of groups: with a in b and b in a, the walk stops when it
  // meets a again. A group already present ends the walk too, so its own group isn't visited.
  for (u32 current = object; current != 0 && !Holds(s, current); current = SceneObject::At(current).group) {
    const u32 count = static_cast<u32>(s32{s.count});
    if (count >= kSceneObjectSetCapacity) {
      TOL_LOG_WARN(SceneLogCategory(), "Scene object set full ({} members): object {:08X} is not added",
                   kSceneObjectSetCapacity, current);
      // What was added before the set filled up stays. With 1023 members, an object takes the last
      // slot, its group is refused, and the offsets are still recomputed.
      break;
    }
    s.members[count] = current;
    s.count = static_cast<s32>(count + 1);
    added = true;
  }
  if (!added) {
    return;
  }
  // The origin is read anew on each successful addition, so it follows slot 0 if that object has
  // moved since.
  const SceneObject& first = SceneObject::At(s.members[0]);
  s.originX = first.x;
  s.originY = first.y;
  UpdateOffsets(set);
}
GUEST_FUNCTION(0x82444F70, SceneObjectSet::Add);

// guest 0x82444F00
void SceneObjectSet::UpdateOffsets(SceneObjectSet* set) {
  SceneObjectSet& s = *set;
  // The signed test matters for a negative count: -1 taken unsigned is cut to 1024, yet 0 < -1
  // fails and nothing is visited. A count of 2000 stops at 1024.
  for (u32 i = 0; i < UsableCount(s) && static_cast<s32>(i) < s.count; ++i) {
    const u32 member = s.members[i];
    if (member == 0) {
      continue;
    }
    const SceneObject& m = SceneObject::At(member);
    s.offsets[i][0] = f32{m.x} - f32{s.originX};
    s.offsets[i][1] = f32{m.y} - f32{s.originY};
  }
}
GUEST_FUNCTION(0x82444F00, SceneObjectSet::UpdateOffsets);

// guest 0x82444C10
void SceneAreaRecord32::Reset(SceneAreaRecord32* record) {
  const f32 c0 = SceneZero();
  record->word00 = 0;
  record->word04 = 0;
  record->word1C = 0;
  record->byte18 = 0;
  record->byte19 = 0;
  for (be<f32>& value : record->values) {
    value = c0;
  }
}
GUEST_FUNCTION(0x82444C10, SceneAreaRecord32::Reset);

// guest 0x82444BC8
void SceneArea::ClearBuffer(SceneArea* area) {
  const f32 c0 = SceneZero();
  area->blockCount = 0;
  area->blockValues[2] = c0;
  area->blockValues[1] = c0;
  area->blockValues[0] = c0;
  area->blockState = 0;
  std::memset(area->block, 0, sizeof(area->block));
}
GUEST_FUNCTION(0x82444BC8, SceneArea::ClearBuffer);

// guest 0x82444D60
u32 SceneArea::Construct(u32 area) {
  SceneArea& s = At(area);
  const f32 c0 = SceneZero();
  const f32 h = SceneHalfExtent();
  s.value00 = c0;
  s.value04 = c0;
  s.minX = c0;
  s.minY = c0;
  s.maxX = c0;
  s.maxY = c0;
  s.scene = 0;
  s.word1C = 0;
  SceneAreaRecord32::Reset(&s.record);
  ClearStateBlock(&s.stateBlock);
  s.word50 = 0;
  s.word54 = 0;
  SceneObjectSet::Init(&s.objectSet);
  s.headerSetting = 0;
  s.flag3074 = 1;
  s.flag3075 = 1;
  s.factor = h;
  // Holds the square of factor, so code that changes one must change the other.
  s.squaredFactor = h * h;
  s.flag3080 = 0;
  for (be<f32>& value : s.values3084) {
    value = c0;
  }
  s.flag3094 = 0;
  ClearBuffer(&s);
  for (be<f32>& lane : s.vector) {
    // These lanes take a literal zero, unlike the floats above.
    lane = 0.0f;
  }
  return area;
}
GUEST_FUNCTION(0x82444D60, SceneArea::Construct);

void SceneArea::ClearStateBlock(SceneAreaStateBlock* block) {
  block->word0 = 0;
  block->word4 = 0;
  block->byte8 = 0;
  block->wordC = 0;
}
GUEST_FUNCTION(orv::addr::kSceneAreaClearStateBlock, SceneArea::ClearStateBlock);

// guest 0x824442C8
void ClearFirstWord(u32 record) { Store<u32>(record, 0); }
GUEST_FUNCTION(0x824442C8, ClearFirstWord);
