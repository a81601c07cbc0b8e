/*
 * Implements scene objects held in guest memory: construction, class tables, trigger and fade
 * state, outline polygons, model transforms and cell ranges. Objects are passed as guest addresses
 * and reached through O() or At(), and GUEST_FUNCTION lines tie implementations to guest
 * addresses. Setting a rotation rebuilds the outline from its shape, scales it, turns it and then
 * poses the model. The update methods test the trigger against the scene; once the triggered flag
 * is set, StepFade advances the colour that outline drawing picks up. Groups reuse the object code
 * through their own class table, adding a member list and a two-stage animation.
 */
#include "port/game/world/scene/scene_object.h"

#include <fmt/format.h>
#include <array>
#include <cmath>

#include "kit/system/call_log.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/blend/animation_playback.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/blend_bytes.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_tables.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

using Entries = std::array<GuestClassEntry, scene_slot::kCount>;

// Which operation sits in which slot is the image's class tables' to say;
// these follow the slots' callers.
Entries ObjectEntries(GuestClassEntry destroy, GuestClassEntry set_outline, GuestClassEntry update,
                      GuestClassEntry draw_outline) {
  Entries e;
  // Filling first leaves no slot empty: one that is not put below runs the no-operation function
  // when called.
  e.fill(GUEST_CLASS_ADDRESS(0x82444C00, "NoOperationScene"));
  // Slot constants are byte offsets into a table of 4-byte entries, so offset 8 lands in e[2].
  const auto put = [&e](u32 slot, GuestClassEntry entry) { e[slot / 4] = entry; };
  put(scene_slot::kDestroy, destroy);
  put(scene_slot::kSetOutline, set_outline);
  put(scene_slot::kUpdate, update);
  put(scene_slot::kDraw, GUEST_CLASS_ADDRESS(0x82447468, "SceneObject::Draw"));
  put(scene_slot::kDrawOutline, draw_outline);
  put(scene_slot::kSimulate, GUEST_CLASS_ADDRESS(0x82447030, "SceneObject::SimulatePolygon"));
  put(scene_slot::kGetKind, GUEST_CLASS_ADDRESS(a::kSceneObjectGetKind, "SceneObject::GetKind"));
  put(scene_slot::kSetKind, GUEST_CLASS_ADDRESS(a::kSceneObjectSetKind, "SceneObject::SetKind"));
  return e;
}

using SceneClassTable = GuestClassTable<scene_slot::kCount>;
const SceneClassTable kObjectClass(kSceneObjectClassTableAddress,
                                   ObjectEntries(GUEST_CLASS_ADDRESS(a::kSceneObjectDeletingDestructor,
                                                                     "SceneObject::DeletingDestructor"),
                                                 GUEST_CLASS_ADDRESS(0x824470D8, "SceneObject::SetPoints"),
                                                 GUEST_CLASS_ADDRESS(0x82446E68, "SceneObject::UpdateTrigger"),
                                                 GUEST_CLASS_ADDRESS(0x82446E10, "SceneObject::DrawOutline")));
// The outline slot holds SetShape here but SetPoints for plain objects, so the same virtual call
// reaches a different polygon setter. Slots that are not parameters of ObjectEntries, Draw among
// them, are shared by both classes.
const SceneClassTable kGroupClass(
    kSceneObjectGroupClassTableAddress,
    ObjectEntries(GUEST_CLASS_ADDRESS(a::kSceneObjectGroupDeletingDestructor, "SceneObjectGroup::DeletingDestructor"),
                  GUEST_CLASS_ADDRESS(0x824470C0, "SceneObject::SetShape"),
                  GUEST_CLASS_ADDRESS(a::kSceneObjectGroupUpdateTrigger, "SceneObjectGroup::UpdateTrigger"),
                  GUEST_CLASS_ADDRESS(a::kSceneObjectGroupDrawOutline, "SceneObjectGroup::DrawOutline")));

SceneObject& O(u32 object) { return SceneObject::At(object); }

// The scene's mode word; an object without a scene draws as in mode 0.
s32 SceneMode(const SceneObject& o) { return o.scene != 0u ? s32{Scene::At(o.scene).mode} : 0; }

// Computed in double and rounded once to f32; the float overload of std::sin may differ in the
// last bits.
f32 RunTimeSine(f32 a) { return static_cast<f32>(std::sin(static_cast<f64>(a))); }
f32 RunTimeCosine(f32 a) { return static_cast<f32>(std::cos(static_cast<f64>(a))); }

// The colour an outline is drawn in: the fade colour once triggered.
u32 OutlineColour(const SceneObject& o) { return (o.fadeDone != 0 || o.triggered != 0) ? o.fadeColour : o.colour; }

// The shape's points into the outline; the count is cut to the outline's
// capacity by the setter.
void SetOutlineFromShape(u32 object, const SceneShape& shape) {
  ScenePolygon::SetShape(&O(object).polygon, object, shape.points, shape.count, shape.key);
}

// trunc(v) / 25, low 8 bits.
u8 CellOf(f32 v) { return static_cast<u8>(TruncateToS32(v) / kSceneCellWidth); }

}  // namespace

u32 SceneObjectClassTable() { return kObjectClass.address(); }
u32 SceneObjectGroupClassTable() { return kGroupClass.address(); }

// guest 0x82445818
u32 SceneObject::Construct(u32 block, u32 scene) {
  // The position x, y, z is not written here, so it must be set before the cell range or the
  // trigger test means anything. A zero scene is accepted: SceneMode then yields 0 and IsTriggered
  // returns 0.
  SceneObject& o = O(block);
  const f32 c0 = SceneZero();
  o.classTable = SceneObjectClassTable();
  o.extentFlag = 1;
  // A zero count keeps the scale and rotate loops away from the points, which are not initialised
  // here.
  o.polygon.count = 0;
  o.polygon.owner = 0;
  o.polygon.width = c0;
  o.polygon.height = c0;
  o.polygon.centreX = c0;
  o.polygon.centreY = c0;
  o.polygon.shapeId = 0;
  o.kind = 0;
  o.scene = scene;
  o.colour = 0xFFFFFFFF;
  o.fadeColour = 0xFFFFFFFF;
  o.drawn = 1;
  o.word444 = 0;
  o.angle = c0;
  o.scale = SceneOne();
  o.movingPath = 0;
  o.identifier = 0;
  o.groupId = 0;
  o.group = 0;
  o.isGroup = 0;
  o.model = 0;
  o.firstCell = 0;
  o.lastCell = 0;
  o.triggered = 0;
  o.fadeDone = 0;
  o.fadeCounter = 0;
  o.next = 0;
  o.previous = 0;
  return block;
}
GUEST_FUNCTION(0x82445818, SceneObject::Construct);

// Clearing the field after the call makes a second call harmless and stops later draws from
// reaching the destroyed model. The destructors below do not call this, so the model has to be
// released separately.
void SceneObject::DeleteAttachedModel(u32 object) {
  SceneObject& o = O(object);
  if (o.model != 0u) {
    GuestVirtualCall<u32>(o.model, 0, 1u);
    o.model = 0;
  }
}

// Bit 0 of flags decides whether the memory is freed too; without it the block stays with the
// caller.
u32 SceneObject::DeletingDestructor(u32 object, u32 flags) {
  DestroyBase(object);
  if ((flags & 1) != 0) {
    FreeMemory(object);
  }
  // After a free this is only the old address and must not be read through.
  return object;
}
GUEST_FUNCTION(a::kSceneObjectDeletingDestructor, SceneObject::DeletingDestructor);

// guest 0x82445268
void SceneObject::DestroyBase(u32 object) { O(object).classTable = SceneObjectClassTable(); }
GUEST_FUNCTION(0x82445268, SceneObject::DestroyBase);
GUEST_FUNCTION(0x824455C0, SceneObject::DestroyBase);

// guest 0x82446EB0
u32 SceneObjectGroup::Construct(u32 block, u32 scene) {
  // The base constructor has to run first, because it writes the class table, owner, shape id and
  // isGroup that are replaced below.
  SceneObject::Construct(block, scene);
  SceneObjectGroup& g = At(block);
  for (be<u32>& member : g.members) {
    member = 0;
  }
  g.word678 = 0;
  g.activeNext = 0;
  g.activePrevious = 0;
  g.base.polygon.owner = block;
  g.base.polygon.shapeId = 1;
  g.base.z = SceneFloat(kSceneTrackHeight);
  g.base.isGroup = 1;
  g.base.classTable = SceneObjectGroupClassTable();
  return block;
}
GUEST_FUNCTION(0x82446EB0, SceneObjectGroup::Construct);

u32 SceneObjectGroup::DeletingDestructor(u32 object, u32 flags) {
  return SceneObject::DeletingDestructor(object, flags);
}
GUEST_FUNCTION(a::kSceneObjectGroupDeletingDestructor, SceneObjectGroup::DeletingDestructor);

// The trigger has two stages: the once track plays first, and only when the player stops reporting
// that it is playing does triggered become 1 and the loop track start. From then on IsTriggered
// returns 0, so this block is not entered again while the flag stays set.
void SceneObjectGroup::UpdateTrigger(u32 object) {
  SceneObject& o = O(object);
  const u32 model = o.model;
  // Without a model nothing advances, not even the fade.
  if (model == 0) {
    return;
  }
  const u32 player = ModelObject::At(model).component;
  if (SceneObject::IsTriggered(object) != 0 && player != 0) {
    namespace slot = instance_group_slot;
    const u32 first = InstanceGroup::At(player).activeLayers;
    // A once track already on the first active layer is left running; starting it on each update
    // would hold it at its beginning.
    if (first == 0 || AnimationPlayback::At(first).trackId != kSceneTriggerOnceTrack) {
      GuestVirtualCall<u32>(player, slot::kPlay, kSceneTriggerOnceTrack, kSceneTriggerAnimationSpeed, SceneOne(), 0u,
                            SceneZero());
    }
    // Only the low byte of the guest result carries the answer, so the upper bits are masked off.
    const bool busy = (GuestVirtualCall<u32>(player, slot::kIsPlaying) & 0xFF) != 0;
    if (!busy) {
      o.triggered = 1;
      GuestVirtualCall<u32>(player, slot::kPlay, kSceneTriggerLoopTrack, SceneOne(), SceneOne(), kPlaybackEndlessLoops,
                            SceneZero());
    }
  }
  // Returns at once until triggered is set, so the group's fade waits for the once track to end.
  SceneObject::StepFade(object, kSceneGroupTriggerFadeFrames);
  if ((ModelObject::At(model).flags & model_flag::kShown) != 0) {
    GuestVirtualCall<void>(model, model_slot::kUpdate);
  }
}
GUEST_FUNCTION(a::kSceneObjectGroupUpdateTrigger, SceneObjectGroup::UpdateTrigger);

void SceneObjectGroup::DrawOutline(u32 object) {
  SceneObject& o = O(object);
  if (o.extentFlag == 0 || o.drawn == 0) {
    return;
  }
  // Outside mode 1, objects belonging to a group and the scalable and link-shape kinds show no
  // outline; in mode 1 they all do.
  if (SceneMode(o) != 1 && (o.group != 0u || o.kind == kSceneKindScalable || o.kind == kSceneKindLinkShape)) {
    return;
  }
  ScenePolygon::DebugDraw(&o.polygon, OutlineColour(o));
}
GUEST_FUNCTION(a::kSceneObjectGroupDrawOutline, SceneObjectGroup::DrawOutline);

void SceneObjectGroup::AddListEntry(u32 object, u32 entry) {
  // Takes the first zero slot. Duplicates are not checked for, and when the list is full the entry
  // is not stored and the caller gets no sign of it.
  for (be<u32>& slot : At(object).members) {
    if (slot == 0u) {
      slot = entry;
      return;
    }
  }
}
GUEST_FUNCTION(a::kSceneObjectGroupAddListEntry, SceneObjectGroup::AddListEntry);

void SceneObjectGroup::NoOperation(u32 /*object*/) {}
GUEST_FUNCTION(a::kSceneObjectGroupNoOperation, SceneObjectGroup::NoOperation);

u32 SceneObject::GetKind(u32 object) { return O(object).kind; }
GUEST_FUNCTION(a::kSceneObjectGetKind, SceneObject::GetKind);

void SceneObject::SetKind(u32 object, u32 kind) { O(object).kind = kind; }
GUEST_FUNCTION(a::kSceneObjectSetKind, SceneObject::SetKind);

// guest 0x824470F0
void SceneObject::ApplyOrientation(u32 object) {
  SceneObject& o = O(object);
  if (o.model == 0u) {
    return;
  }
  const f32 angle = o.angle;
  const f32 c = RunTimeCosine(angle);
  const f32 s = RunTimeSine(angle);
  // Rows of a turn by angle radians about z: at a quarter turn the first row is about (0, 1, 0)
  // and the second about (-1, 0, 0).
  const GuestVector4 rows[4] = {
      {c, s, 0.0f, 0.0f}, {-s, c, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
  GuestVector4 turned;
  QuaternionFromMatrix(&turned, rows);
  // The kind is asked for through the class table, so an overriding GetKind would decide here.
  // Kinds other than scalable get the fixed rotation, whatever their angle.
  const bool scalable = GuestVirtualCall<u32>(object, scene_slot::kGetKind) == kSceneKindScalable;
  const GuestVector4 rotation = scalable ? turned : *Translate<GuestVector4>(kSceneUnitRotation);
  const GuestVector4 position{o.x, o.y, o.z, SceneZero()};
  ModelObject& model = ModelObject::At(o.model);
  ModelObject::SetTransform(&model, &position, &rotation, 1);
  // Replaces any scale the model had, including one that ApplyOutlineScale has just written during
  // SetRotation.
  model.scale = *Translate<GuestVector4>(kSceneModelScaleVector);
}
GUEST_FUNCTION(0x824470F0, SceneObject::ApplyOrientation);

// guest 0x82447218
void SceneObject::SetRotation(u32 object, f32 angle) {
  SceneObject& o = O(object);
  o.angle = angle;
  const u32 shape = FindSceneShape(o.polygon.shapeId);
  if (shape == 0) {
    // No shape to rebuild from: the outline stays as it is.
    ApplyOrientation(object);
    return;
  }
  // Starting again from the shape's own points keeps turns from adding up: setting the same angle
  // twice gives the same outline. The scale is lost by the reload and must be put back before
  // turning.
  SetOutlineFromShape(object, *Translate<SceneShape>(shape));
  ApplyOutlineScale(object, o.scale);

  GuestVector4 q;
  QuaternionFromAxisAngle(&q, QuaternionAxis{0.0f, 0.0f, 1.0f}, angle);
  const f32 x = q.x, y = q.y, z = q.z, w = q.w;
  const f32 x2 = x + x, y2 = y + y, z2 = z + z;
  const f32 xx2 = x * x2, yy2 = y * y2, zz2 = z * z2;
  const f32 xy2 = x * y2, xz2 = x * z2, yz2 = y * z2;
  const f32 wx2 = w * x2, wy2 = w * y2, wz2 = w * z2;
  // With the axis along z, q.x and q.y are zero, so r1 reduces to (cos, sin), r2 to (-sin, cos)
  // and r3 to zero. For a quarter turn z and w are both about 0.7071, r1 is (0, 1) and r2 is (-1,
  // 0), which carries an offset of (10, 0) from the centre to (0, 10).
  const f32 r1[2] = {1.0f - (yy2 + zz2), xy2 + wz2};
  const f32 r2[2] = {xy2 - wz2, 1.0f - (xx2 + zz2)};
  const f32 r3[2] = {xz2 + wy2, yz2 - wx2};

  ScenePolygon& p = o.polygon;
  // The pivot is copied before the loop, so every point turns about the same centre.
  const f32 cx = p.centreX;
  const f32 cy = p.centreY;
  const f32 cz = SceneZero();
  const f32 dz = cz - cz;
  const u32 count = p.count > 0 ? p.UsableCount() : 0;
  for (u32 i = 0; i < count; ++i) {
    const f32 dx = p.points[i].x - cx;
    const f32 dy = p.points[i].y - cy;
    p.points[i].x = ((cx + dx * r1[0]) + dy * r2[0]) + dz * r3[0];
    p.points[i].y = ((cy + dx * r1[1]) + dy * r2[1]) + dz * r3[1];
  }
  ScenePolygon::UpdateBounds(&p);
  ApplyOrientation(object);
}
GUEST_FUNCTION(0x82447218, SceneObject::SetRotation);

// guest 0x82446F30
void SceneObject::ApplyOutlineScale(u32 object, f32 scale) {
  SceneObject& o = O(object);
  // Other kinds return before the scale is stored, so their outline and scale field stay
  // unchanged.
  if (o.kind != kSceneKindScalable) {
    return;
  }
  o.scale = scale;
  const u32 shape = FindSceneShape(o.polygon.shapeId);
  if (shape == 0) {
    return;
  }
  // The scale is absolute because the points are reloaded: 2 followed by 3 gives three times the
  // shape, not six. The reload also drops any turn, which is why SetRotation scales first.
  SetOutlineFromShape(object, *Translate<SceneShape>(shape));
  ScenePolygon& p = o.polygon;
  const u32 count = p.count > 0 ? p.UsableCount() : 0;
  for (u32 i = 0; i < count; ++i) {
    // Scales about the polygon's origin rather than its centre, so an off-centre outline also
    // shifts.
    p.points[i].x = p.points[i].x * scale;
    p.points[i].y = p.points[i].y * scale;
  }
  if (o.model != 0u) {
    const f32 lane = scale * SceneFloat(kSceneKind5CentreX);
    ModelObject::At(o.model).scale = GuestVector4{lane, lane, lane, lane};
  }
  ScenePolygon::UpdateBounds(&p);
}
GUEST_FUNCTION(0x82446F30, SceneObject::ApplyOutlineScale);

// guest 0x824470C0
void SceneObject::SetShape(u32 object, u32 points, u32 count, u32 shape_id) {
  ScenePolygon::SetShape(&O(object).polygon, object, points, count, shape_id);
}
GUEST_FUNCTION(0x824470C0, SceneObject::SetShape);

// guest 0x824470D8
void SceneObject::SetPoints(u32 object, u32 points, u32 count, u32 shape_id) {
  ScenePolygon::SetPoints(&O(object).polygon, object, points, count, shape_id);
}
GUEST_FUNCTION(0x824470D8, SceneObject::SetPoints);

// guest 0x82447030
void SceneObject::SimulatePolygon(u32 object, u32 point, u32 contact, u32 walk_flag) {
  // With the extent flag clear, contact is left as the caller filled it.
  if (O(object).extentFlag != 0) {
    ScenePolygon::FindContact(&O(object).polygon, point, contact, walk_flag);
  }
}
GUEST_FUNCTION(0x82447030, SceneObject::SimulatePolygon);

// guest 0x82446E10
void SceneObject::DrawOutline(u32 object) {
  SceneObject& o = O(object);
  // The colour is rewritten from the mode on each call, so a value stored earlier does not last;
  // the fade colour still wins once triggered.
  o.colour = SceneMode(o) == 1 ? 0xFFFF7F00u : 0xFF25AFC4u;
  ScenePolygon::DebugDraw(&o.polygon, OutlineColour(o));
}
GUEST_FUNCTION(0x82446E10, SceneObject::DrawOutline);

// guest 0x82447468
void SceneObject::Draw(u32 object) {
  SceneObject& o = O(object);
  if (o.extentFlag == 0 || o.drawn == 0) {
    return;
  }
  if (o.model != 0u) {
    DrawNodeChildren(o.model);
  }
  if (SceneMode(o) == 1 && o.kind != kSceneKindLinkShape) {
    ScenePolygon::DebugDraw(&o.polygon, OutlineColour(o));
  }
}
GUEST_FUNCTION(0x82447468, SceneObject::Draw);

// guest 0x82446E68
void SceneObject::UpdateTrigger(u32 object) {
  // Unlike a group, a plain object is triggered at once, and its first fade step runs in the same
  // call.
  if (IsTriggered(object) != 0) {
    O(object).triggered = 1;
  }
  StepFade(object, kSceneTriggerFadeFrames);
}
GUEST_FUNCTION(0x82446E68, SceneObject::UpdateTrigger);

// guest 0x82445068
u32 SceneObject::IsExtendedKind(u32 object) {
  // Kinds 12 and 13 are left out on purpose of the test: the accepted set is not one continuous
  // range.
  switch (u32{O(object).kind}) {
    case 8:
    case 9:
    case 10:
    case 11:
    case 14:
      return 1;
    default:
      return 0;
  }
}
GUEST_FUNCTION(0x82445068, SceneObject::IsExtendedKind);

// guest 0x824451E8
u32 SceneObject::IsTriggered(u32 object) {
  const SceneObject& o = O(object);
  const u32 kind = o.kind;
  if (kind == 1 || kind >= 8) {
    return 0;
  }
  if (o.scene == 0u) {
    return 0;  // no scene to be triggered by
  }
  const Scene& scene = Scene::At(o.scene);
  if (scene.twoPlayer != 0 || scene.raceWon == 0) {
    return 0;
  }
  if (o.triggered != 0) {
    return 0;
  }
  // The comparison is strict: with finishCountdown at 250, an x of 300 triggers and an x of 250
  // does not.
  return f32{o.x} > f32{scene.finishCountdown} ? 1 : 0;
}
GUEST_FUNCTION(0x824451E8, SceneObject::IsTriggered);

// guest 0x82445160
void SceneObject::UpdateCellRange(u32 object) {
  SceneObject& o = O(object);
  const f32 x = o.x;
  // Without an extent the object counts as a point and covers a single cell.
  if (o.extentFlag == 0) {
    o.firstCell = o.lastCell = CellOf(x);
    return;
  }
  // The polygon's centre is relative to the object, so x is added to both ends. The cells are
  // stored, and need recomputing after x, width or centre changes.
  const f32 half = f32{o.polygon.width} * SceneHalfExtent();
  const f32 offset = o.polygon.centreX;
  o.firstCell = CellOf((offset + x) - half);
  o.lastCell = CellOf((half + offset) + x);
}
GUEST_FUNCTION(0x82445160, SceneObject::UpdateCellRange);

// guest 0x824452C8
void SceneObject::ApplyQuarterTurnOffsets(u32 object) {
  SceneObject& o = O(object);
  const f64 turns = static_cast<f64>(f32{o.angle}) * Load<f64>(kSceneQuarterTurnFactor);
  const s32 v = TruncateToS32(turns);
  // The remainder keeps the sign of v: 5 gives 1 and -3 gives -3. Testing against 0 catches both,
  // since -3 % 2 is -1. Even remainders leave the centre untouched.
  const s32 r = v - 4 * (v / 4);
  if (r % 2 != 0) {
    o.polygon.centreX = SceneFloat(kSceneKind5CentreX);
    o.polygon.centreY = SceneFloat(kSceneKind5CentreY);
  }
}
GUEST_FUNCTION(0x824452C8, SceneObject::ApplyQuarterTurnOffsets);

// guest 0x824455D0
void SceneObject::StepFade(u32 object, u32 frames) {
  SceneObject& o = O(object);
  // A frames value of 0 also returns here, so the division below cannot be by zero.
  if (o.triggered == 0 || o.fadeCounter >= frames) {
    return;
  }
  const f32 one = SceneOne();
  // The counter is read before it is raised, so the first step blends with 0; with 4 frames the
  // second uses 0.25.
  f32 f = static_cast<f32>(u32{o.fadeCounter}) / static_cast<f32>(frames);
  if (f > one) {
    f = one;
  }
  if (!(f > SceneZero())) {
    f = SceneZero();
  }
  o.fadeCounter = o.fadeCounter + 1;
  // Blends from the base colour each time, not from the previous fade colour, so steps do not
  // compound.
  o.fadeColour = BlendBytesByClampedFloat(o.colour, f);
  if (f == one) {
    o.fadeDone = 1;
  }
}
GUEST_FUNCTION(0x824455D0, SceneObject::StepFade);

// guest 0x824450A8
void SceneObject::CallModelVirtual8(u32 object) {
  const u32 model = O(object).model;
  if (model != 0) {
    GuestVirtualCall<void>(model, 8, 0u, 1u);
  }
}
GUEST_FUNCTION(0x824450A8, SceneObject::CallModelVirtual8);

// guest 0x82445158
u32 ReturnZero(u32 /*any*/) { return 0; }
GUEST_FUNCTION(0x82445158, ReturnZero);

// One empty body serves eight guest addresses; the first of them is also the filler for unassigned
// class table slots.
void NoOperationScene() {}
GUEST_FUNCTION(0x82444C00, NoOperationScene);
GUEST_FUNCTION(0x82444C08, NoOperationScene);
GUEST_FUNCTION(0x82444C48, NoOperationScene);
GUEST_FUNCTION(0x824470BC, NoOperationScene);
GUEST_FUNCTION(0x82445020, NoOperationScene);
GUEST_FUNCTION(0x82445028, NoOperationScene);
GUEST_FUNCTION(0x824450D8, NoOperationScene);
GUEST_FUNCTION(0x82445100, NoOperationScene);
