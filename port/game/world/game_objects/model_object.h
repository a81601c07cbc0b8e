#pragma once

// The model object: the 256-byte holder that places a loaded model in the
// world, with its render instances, its animation component and its
// transform. Least forms: render instances and the transform's smoothing
// are not built yet. The operations keep the fields their callers read
// (flags, position, rotation, scale, the component) and record their names
// in the call log.

#include <type_traits>

#include "port/game/system/engine/quaternion.h"
#include "port/generated/default/orvendrake_pch.h"

namespace model_flag {
inline constexpr u32 kShown = 0x01;
inline constexpr u32 kSnapPending = 0x08;
inline constexpr u32 kTransformWritten = 0x10;
inline constexpr u32 kAfterConstruction = 0x00000E49;
}  // namespace model_flag

// Class-table slots of the model object.
namespace model_slot {
inline constexpr u32 kDestroy = 0x00;  // (model, flags): bit 0 also frees the block
inline constexpr u32 kAdvance = 0x04;  // (model, 0, vector)
inline constexpr u32 kSlot8 = 0x08;    // (model, 0, 1)
inline constexpr u32 kUpdate = 0x0C;   // after a track position change, while shown
inline constexpr u32 kStepAnimation = kUpdate;  // the cast's per-step advance of the model and its animator
inline constexpr u32 kCount = 8;
}  // namespace model_slot

struct ModelObject {
  be<u32> classTable;             // +0
  be<u32> words04[3];             // +4
  be<u32> flags;                  // +16: model_flag
  be<u32> overrideCount;          // +20
  be<u32> nameHash;               // +24
  be<u32> frameStamp;             // +28
  be<u32> blockCount;             // +32
  be<u32> word36;                 // +36
  be<u32> next;                   // +40: the owner list's next model
  be<u32> firstInstance;          // +44: the first RenderInstance, or 0
  be<u32> component;              // +48: the animation component, or 0
  be<u32> overrideController;     // +52
  be<u32> words56[2];             // +56
  GuestVector4 pivot;             // +64
  GuestVector4 scale;             // +80
  GuestVector4 previousPosition;  // +96
  GuestVector4 position;          // +112
  GuestVector4 previousRotation;  // +128
  GuestVector4 rotation;          // +144
  be<f32> world[16];              // +160
  be<u32> ownedBlock;             // +224
  be<u32> secondMatrices;         // +228
  be<u32> overrideMatrices;       // +232
  be<u32> overrideFlags;          // +236
  be<u32> countedBlock;           // +240
  be<u32> words244[3];            // +244

  static ModelObject& At(u32 model) { return *Translate<ModelObject>(model); }

  // The defaults of a new model: its class table, the flags after
  // construction, the name's identifier (0 without a name) and unit scale.
  static void Construct(u32 model, u32 name);
  // guest 0x8246FE10: 0 for a null item; otherwise a new model of the name
  // holding the item's render instance as its first.
  static u32 CreateByName(u32 item, u32 name);
  // guest 0x8246FEC0: the list's item with the name hash, made a model as
  // CreateByName does; 0 for a null list or no such item.
  static u32 CreateFromNodeList(u32 list, u32 item_hash, u32 name);
  // Virtual +0: releases and frees the render instances and destroys the
  // component with the model; bit 0 frees the block.
  static u32 DeletingDestructor(u32 model, u32 flags);
  // guest 0x8246F100: always writes the new position and rotation, both
  // halves alike while a snap is pending; marks the transform written.
  static void SetTransform(ModelObject* model, const GuestVector4* position, const GuestVector4* rotation, u32 snap);
  // guest 0x8246F610
  static void UpdateTransform(u32 model);
  // guest 0x8246FA48
  static void UpdateInstances(u32 model);
  // guest 0x8246FAB8: updated and shown.
  static void UpdateAndShow(u32 model);
  // guest 0x8246F088: the mode on the first node of the first instance
  // with the identifier, alone or with its subtree.
  static void WalkInstanceNodes(u32 model, u32 node_id, u32 mode, u32 subtree);
  // guest 0x8246E9C8: every entry's track value, when the component is an
  // InstanceGroup.
  static void SetTrackValue(u32 model, f32 value);
  // guest 0x8246EAB0: every entry's position (and its copy) and the
  // playback record's time; answers the last entry's old position, 0
  // without entries or another component.
  static f32 SetTrackPosition(u32 model, f32 time);
  // Part operations over every render instance of the chain: the flag
  // byte of each part becomes 0; each part's block goes back to the
  // part-block budget; the total of the parts' block sizes.
  static void ClearPartFlags(u32 model);
  static void ReleasePartBlocks(u32 model);
  static u32 SumPartBlocks(u32 model);
  // Every part of the first instance shown (first visibility byte), or
  // hidden (both visibility bytes cleared).
  static void ShowParts(u32 model);
  static void HideParts(u32 model);
  // guest 0x8246EC58: when the component is an InstanceGroup, the four words
  // go to +64..+76 of every entry of its list.
  static void InstallEventCallback(u32 model, u32 callback, u32 context, u32 word_a, u32 word_b);
};
static_assert(sizeof(ModelObject) == 256);
static_assert(offsetof(ModelObject, flags) == 16 && offsetof(ModelObject, firstInstance) == 44);
static_assert(offsetof(ModelObject, component) == 48 && offsetof(ModelObject, scale) == 0x50);
static_assert(offsetof(ModelObject, position) == 112 && offsetof(ModelObject, rotation) == 144);
static_assert(std::is_trivially_copyable_v<ModelObject>);

u32 ModelObjectClassTable();

// The budget that released part blocks return their sizes to.
be<u32>& PartByteCounter();
