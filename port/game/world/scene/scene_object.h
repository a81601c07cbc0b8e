#pragma once

// The objects of a loaded scene file: a flat outline placed at a position,
// with a kind, an identifier, colours, an angle, a scale, an optional model
// and the links of the scene's two object lists. Groups add the identifiers
// of their members and the links of the second list.

#include <type_traits>

#include "port/game/world/scene/scene_polygon.h"
#include "port/generated/default/orvendrake_pch.h"

struct GuestVector4;

// Class-table slots the scene code calls by byte offset.
namespace scene_slot {
inline constexpr u32 kDestroy = 0x00;     // (object, flags): bit 0 also frees the block
inline constexpr u32 kSetOutline = 0x04;  // (object, points, count, shape identifier)
inline constexpr u32 kUpdate = 0x0C;
inline constexpr u32 kDraw = 0x10;
inline constexpr u32 kDrawOutline = 0x14;
// Slot 7 is every scene object's advance with a time vector (the scene's
// advance calls it on the objects near the camera); the base classes have
// none, so the polygon query sits beside it.
inline constexpr u32 kSimulate = 0x18;
inline constexpr u32 kAdvance = 0x1C;  // (object, time vector)
inline constexpr u32 kGetKind = 0x20;
inline constexpr u32 kSetKind = 0x24;  // (object, kind byte of a file record)
// Slots of a class table: the image keeps the base and the group tables 40
// bytes apart.
inline constexpr u32 kCount = 10;
}  // namespace scene_slot

inline constexpr u32 kSceneObjectClassTableAddress = 0x820E86D8;
inline constexpr u32 kSceneObjectGroupClassTableAddress = 0x820E8700;
static_assert(kSceneObjectGroupClassTableAddress - kSceneObjectClassTableAddress == scene_slot::kCount * 4);

// Kinds the code tests for.
inline constexpr u32 kSceneKindQuarterTurnOffsets = 5;
inline constexpr u32 kSceneKindLinkShape = 12;
inline constexpr u32 kSceneKindScalable = 13;
// Frames of the trigger's colour fade: the base object's, and a group's.
inline constexpr u32 kSceneTriggerFadeFrames = 70;
inline constexpr u32 kSceneGroupTriggerFadeFrames = 17;
// The tracks a triggered group's model plays: once, then without end.
inline constexpr u32 kSceneTriggerOnceTrack = 0x54840A5A;
inline constexpr u32 kSceneTriggerLoopTrack = 0x46226912;
// The speed of the one-shot track: the port's choice for the image's value.
inline constexpr f32 kSceneTriggerAnimationSpeed = 1.0f;
// Cells along x are this wide.
inline constexpr s32 kSceneCellWidth = 25;

struct SceneObject {
  be<u32> classTable;  // +0x000
  u8 extentFlag;       // +0x004: the enabled byte; the cell range uses the outline's centre and width
  u8 pad005[3];
  ScenePolygon polygon;  // +0x008
  be<f32> x;             // +0x424
  be<f32> y;             // +0x428
  be<f32> z;             // +0x42C
  be<u32> kind;          // +0x430
  be<u32> scene;         // +0x434
  be<u32> colour;        // +0x438: ARGB
  be<u32> fadeColour;    // +0x43C: ARGB while triggered
  u8 drawn;              // +0x440
  u8 pad441[3];
  be<u32> word444;     // +0x444
  be<f32> angle;       // +0x448: radians
  be<f32> scale;       // +0x44C
  be<u32> movingPath;  // +0x450: the link shape that moves the object
  be<u32> identifier;  // +0x454
  be<u32> groupId;     // +0x458
  be<u32> group;       // +0x45C: the SceneObjectGroup, or 0; the object chained to this one
  u8 isGroup;          // +0x460
  u8 pad461[3];
  be<u32> model;        // +0x464: the ModelObject, or 0
  u8 firstCell;         // +0x468
  u8 lastCell;          // +0x469
  u8 triggered;         // +0x46A
  u8 fadeDone;          // +0x46B: the marked byte
  be<u32> fadeCounter;  // +0x46C
  be<u32> next;         // +0x470: the scene's first list
  be<u32> previous;     // +0x474

  u32 address() const { return tol::memory::HostToGuest(this); }
  static SceneObject& At(u32 object) { return *Translate<SceneObject>(object); }

  // guest 0x82445818: the defaults; the points and the position are left
  // as the memory held them.
  static u32 Construct(u32 block, u32 scene);
  // Virtual +0: DestroyBase, and with bit 0 of the flags the block is freed.
  static u32 DeletingDestructor(u32 object, u32 flags);
  // guest 0x82445268 (a copy at 0x824455C0): puts the base class table back.
  static void DestroyBase(u32 object);

  // guest 0x824470F0: the model's transform from the position and angle.
  static void ApplyOrientation(u32 object);
  // guest 0x82447218: rebuilds the outline from the object's shape and turns
  // it about its centre by the angle. Without a shape entry the outline is
  // kept as it is.
  static void SetRotation(u32 object, f32 angle);
  // guest 0x82446F30 (also called SetScale): kind-13 objects take the scale, rebuild the outline
  // from their shape and scale its points and their model.
  static void ApplyOutlineScale(u32 object, f32 scale);
  // guest 0x824470C0 and 0x824470D8: the outline setters of the classes.
  static void SetShape(u32 object, u32 points, u32 count, u32 shape_id);
  static void SetPoints(u32 object, u32 points, u32 count, u32 shape_id);
  // guest 0x82447030 (also called QueryOutlineContact): the outline contact
  // query, while the extent flag (the enabled byte) is set.
  static void SimulatePolygon(u32 object, u32 point, u32 contact, u32 walk_flag);
  // guest 0x82446E10
  static void DrawOutline(u32 object);
  // guest 0x82447468
  static void Draw(u32 object);
  // guest 0x82446E68: the trigger test, then one step of the 70-frame fade.
  static void UpdateTrigger(u32 object);
  // Shows (any non-zero flag) or hides a racer's model and restarts or
  // stops its animation. Defined with the racers (world/racer/), whose
  // model holder it reads.
  static void SetVisible(u32 object, u32 show);
  // Takes the first ready holder of the scene's effect pool, restarts its
  // animation, places its model and moves it to the running effects.
  // Defined with the racers (world/racer/), whose contacts start effects.
  static void CopyTransformAndNotify(u32 scene, u32 pool, const GuestVector4* position, const GuestVector4* rotation);
  // The kind word, as the classes answer it and store a file record's kind.
  static u32 GetKind(u32 object);
  static void SetKind(u32 object, u32 kind);

  // guest 0x82445068: kinds 8, 9, 10, 11 and 14.
  static u32 IsExtendedKind(u32 object);
  // guest 0x824451E8 (also called IsTriggerReady)
  static u32 IsTriggered(u32 object);
  // guest 0x82445160: the first and last 25-unit cell along x.
  static void UpdateCellRange(u32 object);
  // guest 0x824452C8: odd quarter turns take the image's centre offsets.
  static void ApplyQuarterTurnOffsets(u32 object);
  // guest 0x824455D0 (also called UpdateTriggerColour): one frame of the
  // fade of n frames.
  static void StepFade(u32 object, u32 frames);
  // guest 0x824450A8: the model's virtual +8 with (0, 1).
  static void CallModelVirtual8(u32 object);
  // Destroys the attached model, if any, and clears the pointer.
  static void DeleteAttachedModel(u32 object);
};
static_assert(sizeof(SceneObject) == 0x478);
static_assert(offsetof(SceneObject, polygon) == 0x008 && offsetof(SceneObject, x) == 0x424);
static_assert(offsetof(SceneObject, kind) == 0x430 && offsetof(SceneObject, scene) == 0x434);
static_assert(offsetof(SceneObject, drawn) == 0x440 && offsetof(SceneObject, angle) == 0x448);
static_assert(offsetof(SceneObject, identifier) == 0x454 && offsetof(SceneObject, group) == 0x45C);
static_assert(offsetof(SceneObject, model) == 0x464 && offsetof(SceneObject, fadeCounter) == 0x46C);
static_assert(offsetof(SceneObject, next) == 0x470 && offsetof(SceneObject, previous) == 0x474);
static_assert(std::is_trivially_copyable_v<SceneObject>);

inline constexpr u32 kSceneGroupMemberCapacity = 128;

struct SceneObjectGroup {
  SceneObject base;                            // +0x000
  be<u32> members[kSceneGroupMemberCapacity];  // +0x478: identifiers, packed from slot 0; 0 = empty
  be<u32> word678;                             // +0x678
  be<u32> activeNext;                          // +0x67C: the scene's second list
  be<u32> activePrevious;                      // +0x680

  static SceneObjectGroup& At(u32 object) { return *Translate<SceneObjectGroup>(object); }

  // guest 0x82446EB0 (also called SceneObject::ConstructDerived)
  static u32 Construct(u32 block, u32 scene);
  static u32 DeletingDestructor(u32 object, u32 flags);

  // The group's trigger step: once the trigger holds, its model plays the
  // one-shot track and, when that is over, the looping one; the outline
  // colour fades in 17 steps and a shown model is updated.
  static void UpdateTrigger(u32 object);
  // The outline, while enabled and visible: in display mode 1 always,
  // otherwise only for unchained objects of kinds other than 12 and 13.
  static void DrawOutline(u32 object);
  // Into the first empty slot; a full list takes nothing.
  static void AddListEntry(u32 object, u32 entry);
  static void NoOperation(u32 object);
};
static_assert(sizeof(SceneObjectGroup) == 0x684);
static_assert(offsetof(SceneObjectGroup, members) == 0x478 && offsetof(SceneObjectGroup, activeNext) == 0x67C);
static_assert(std::is_trivially_copyable_v<SceneObjectGroup>);

// The class tables the port builds at the image's addresses.
u32 SceneObjectClassTable();
u32 SceneObjectGroupClassTable();

// guest 0x82445158: answers 0, whatever it is given.
u32 ReturnZero(u32 any);
// The empty operations the classes' tables hold.
void NoOperationScene();
