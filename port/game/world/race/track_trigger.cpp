#include "port/game/world/race/track_trigger.h"

#include <array>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

// The update that fires the trigger is not built yet: its slot is empty.
std::array<GuestClassEntry, scene_slot::kCount> TriggerEntries() {
  std::array<GuestClassEntry, scene_slot::kCount> e;
  e.fill(GUEST_CLASS_ADDRESS(0x82444C00, "NoOperationScene"));
  e[scene_slot::kDestroy / 4] =
      GUEST_CLASS_ADDRESS(a::kTrackTriggerDeletingDestructor, "TrackTrigger::DeletingDestructor");
  e[scene_slot::kSetOutline / 4] = GUEST_CLASS_ADDRESS(0x824470D8, "SceneObject::SetPoints");
  e[scene_slot::kDraw / 4] = GUEST_CLASS_ADDRESS(0x82447468, "SceneObject::Draw");
  e[scene_slot::kGetKind / 4] = GUEST_CLASS_ADDRESS(a::kSceneObjectGetKind, "SceneObject::GetKind");
  e[scene_slot::kSetKind / 4] = GUEST_CLASS_ADDRESS(a::kSceneObjectSetKind, "SceneObject::SetKind");
  return e;
}

const GuestClassTable<scene_slot::kCount> kTriggerClass(kTrackTriggerClassTableAddress, TriggerEntries());

}  // namespace

u32 TrackTriggerClassTable() { return kTriggerClass.address(); }

// guest 0x824545D0
u32 TrackTrigger::Construct(u32 block, u32 scene, u32 kind, u32 record_word) {
  SceneObject::Construct(block, scene);
  TrackTrigger& t = At(block);
  t.base.classTable = TrackTriggerClassTable();
  t.stepCount = 0;
  t.totalSteps = 0;
  t.spare[0] = 0;
  t.spare[1] = 0;
  t.runState = 0;
  t.base.kind = kind;
  t.recordWord = record_word;
  t.base.extentFlag = 0;
  const f32 c0 = SceneZero();
  for (u32 i = 0; i < 6; ++i) {
    t.startValues[i] = c0;
    t.params[i] = c0;
  }
  for (be<f32>& x : t.lastRacerX) {
    x = 0.0f;
  }
  t.fired = 0;
  t.triggerX = c0;
  t.duration = c0;
  t.totalStepsCopy = 0;
  return block;
}
GUEST_FUNCTION(0x824545D0, TrackTrigger::Construct);

u32 TrackTrigger::DeletingDestructor(u32 object, u32 flags) { return SceneObject::DeletingDestructor(object, flags); }
GUEST_FUNCTION(a::kTrackTriggerDeletingDestructor, TrackTrigger::DeletingDestructor);
