#include "port/game/system/motion_path/motion_path.h"

#include <array>

#include "port/game/core/memory/guest_class_table.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

// The path's update and debug drawing are not built yet: their slots are
// empty.
std::array<GuestClassEntry, scene_slot::kCount> PathEntries() {
  std::array<GuestClassEntry, scene_slot::kCount> e;
  e.fill(GUEST_CLASS_ADDRESS(0x82444C00, "NoOperationScene"));
  e[scene_slot::kDestroy / 4] = GUEST_CLASS_ADDRESS(a::kMotionPathDeletingDestructor, "MotionPath::DeletingDestructor");
  e[scene_slot::kSetOutline / 4] = GUEST_CLASS_ADDRESS(0x824470C0, "SceneObject::SetShape");
  e[scene_slot::kDraw / 4] = GUEST_CLASS_ADDRESS(0x82447468, "SceneObject::Draw");
  e[scene_slot::kGetKind / 4] = GUEST_CLASS_ADDRESS(a::kSceneObjectGetKind, "SceneObject::GetKind");
  e[scene_slot::kSetKind / 4] = GUEST_CLASS_ADDRESS(a::kSceneObjectSetKind, "SceneObject::SetKind");
  return e;
}

const GuestClassTable<scene_slot::kCount> kPathClass(kMotionPathClassTableAddress, PathEntries());

}  // namespace

u32 MotionPathClassTable() { return kPathClass.address(); }

// guest 0x824D8300
u32 MotionPath::Construct(u32 block, u32 scene) {
  SceneObjectGroup::Construct(block, scene);
  MotionPath& p = At(block);
  const f32 t0 = SceneZero();
  p.group.base.polygon.owner = block;
  p.value688 = t0;
  p.t = t0;
  p.speed = SceneFloat(kMotionPathDefaultSpeed);
  p.targetId = 0;
  p.target = 0;
  p.attached = 0;
  p.closed = 0;
  p.group.base.classTable = MotionPathClassTable();
  p.group.base.kind = kSceneKindLinkShape;
  p.group.base.colour = kMotionPathColour;
  p.group.base.extentFlag = 1;
  p.mode = 1;
  p.forward = 1;
  p.point[0] = t0;
  p.point[1] = t0;
  p.delta[0] = t0;
  p.delta[1] = t0;
  for (u32 k = 0; k < 128; ++k) {
    p.memberSlots[k] = 0;
    p.memberOffsets[k][0] = t0;
    p.memberOffsets[k][1] = t0;
  }
  p.segment = 0;
  for (be<u32>& index : p.indices) {
    index = 0;
  }
  return block;
}
GUEST_FUNCTION(0x824D8300, MotionPath::Construct);

// guest 0x824D78B0
u32 MotionPath::Attach(u32 path, u32 object) {
  if (object == 0) {
    return 0;
  }
  MotionPath& p = At(path);
  // A member of a group moves with its group: the path takes the group.
  if (const u32 redirect = SceneObject::At(object).groupId; redirect != 0) {
    const u32 scene = p.group.base.scene;
    object = scene != 0 ? Scene::FindObjectById(scene, redirect) : 0u;
    if (object == 0) {
      return 0;
    }
  }
  p.value688 = SceneZero();
  p.target = object;
  p.targetId = SceneObject::At(object).identifier;
  p.segment = 1;
  p.attached = 1;
  SceneObject::At(object).movingPath = path;
  return 1;
}
GUEST_FUNCTION(0x824D78B0, MotionPath::Attach);

// guest 0x824D82F0
void MotionPath::Destruct(u32 path) { At(path).group.base.classTable = SceneObjectClassTable(); }
GUEST_FUNCTION(0x824D82F0, MotionPath::Destruct);

u32 MotionPath::DeletingDestructor(u32 path, u32 flags) {
  Destruct(path);
  return SceneObject::DeletingDestructor(path, flags);
}
GUEST_FUNCTION(a::kMotionPathDeletingDestructor, MotionPath::DeletingDestructor);
