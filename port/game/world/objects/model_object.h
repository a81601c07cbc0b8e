#pragma once

// The model object: the 256-byte holder that places a loaded model in the
// world. It owns a chain of render instances, an optional animator, a
// smoothed transform (previous and current position and rotation, blended
// when the world matrix is rebuilt) and a table of per-node matrix
// overrides. Object lists update and draw it through its class table.

#include <array>
#include <type_traits>

#include "port/game/core/maths/quaternion.h"
#include "port/game/render/instance/model_record.h"
#include "port/game/render/instance/node_binding_component.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/generated/default/orvendrake_pch.h"

// The two animator kinds, by the type hash their slot +4 answers.
inline constexpr u32 kTrackAnimatorType = kInstanceGroupTypeHash;
inline constexpr u32 kPlainAnimatorType = kNodeBindingComponentTypeHash;

// A blend factor, one weight per lane; all ones is the current transform.
using BlendFactor = std::array<f32, 4>;
inline constexpr BlendFactor kFullBlend{1.0f, 1.0f, 1.0f, 1.0f};

struct ModelObject : ModelRecord {
  static ModelObject& At(u32 model) { return *Translate<ModelObject>(model); }
  // The animator, also called the component.
  u32 animator() const { return component; }

  // The defaults of a new model: its class table, the flags after
  // construction, the name's identifier (0 without a name), unit scale and
  // the starting rotation.
  static void Construct(u32 model, u32 name);
  // guest 0x8246FE10: 0 for a null definition source; otherwise a new model
  // of the name holding a new render instance of the source as its first.
  static u32 CreateByName(u32 source, u32 name);
  // guest 0x8246FEC0: the list's item with the hash, made a model as
  // CreateByName does; 0 for a null list or no such item.
  static u32 CreateFromList(u32 list, u32 item_hash, u32 name);
  static u32 CreateFromNodeList(u32 list, u32 item_hash, u32 name) { return CreateFromList(list, item_hash, name); }
  // Releases and frees the render instances, deletes the animator and frees
  // the owned blocks.
  static void Destruct(u32 model);
  // Virtual +0: Destruct; bit 0 also frees the model.
  static u32 DeletingDestructor(u32 model, u32 flags);

  // guest 0x8246F100: always writes the new position and rotation, both
  // halves alike while a snap is pending or asked for; marks the transform
  // written.
  static void SetTransform(ModelObject* model, const GuestVector4* position, const GuestVector4* rotation, u32 snap);
  // guest 0x8246F610: the world matrix from the blended transform, while
  // the transform is marked written; the first instance's parent.
  static void UpdateTransform(u32 model, const BlendFactor& t);
  // guest 0x8246FA48: every instance's transforms, then the first
  // instance's mesh batch unless the model never draws it.
  static void UpdateInstances(u32 model);
  // guest 0x8246FAB8: the current transform, shown.
  static void UpdateAndShow(u32 model);
  // Virtual: not shown, with a snap pending.
  static void Hide(u32 model);
  // The per-frame update: transform, animator, node overrides, the
  // instances' transforms and the animator's after-transform hook.
  static void UpdateFrame(u32 model, const BlendFactor& t);
  // Virtual: for a shown model, the hook (+12) when asked, the frame update
  // unless bit 0 of the options is set, the mesh batch unless bit 1 is set,
  // and the first instance's emitters.
  static void UpdateAndDraw(u32 model, u32 options, u32 call_hook, const BlendFactor& t);
  // Virtual +4: the same without the hook.
  static void UpdateAndDrawNoHook(u32 model, u32 options, const BlendFactor& t);
  // The class's +4 entry as the table calls it (the blend vector by its
  // address, none for the current transform), and the translated-function
  // entry it is registered under: a walk that finds that entry in a model's
  // slot may call the host function itself.
  static void UpdateAndDrawNoHookAt(u32 model, u32 options, u32 vector);
  static PPCFunc* UpdateAndDrawNoHookEntry();
  // Virtual: +12 with the argument, while shown.
  static void UpdateIfShown(u32 model, u32 argument);

  // guest 0x8246F088: the value on the node of the first instance named
  // `node_hash`, alone or with its subtree; nothing for a negative value.
  static void WalkInstanceNodes(u32 model, s32 value, u32 node_hash, u32 whole_subtree);
  // The matrix for the node named `node_hash`, applied at the next frame
  // update in place of the node's matrix.
  static void SetNodeOverride(u32 model, u32 node_hash, u32 matrix);

  // Part operations over the render instances.
  static void SetPartsFlag(u32 model, u8 value);
  static void ClearPartFlags(u32 model) { SetPartsFlag(model, 0); }
  // Every part of the first instance shown (first visibility byte), or
  // hidden (both visibility bytes cleared).
  static void ShowParts(u32 model);
  static void HideParts(u32 model);
  // The total of the parts' size words.
  static u32 SumPartSizes(u32 model);
  static u32 SumPartBlocks(u32 model) { return SumPartSizes(model); }
  // Every part's length, kept between the pool's zero and the ceiling (a
  // length that is not a number takes the ceiling).
  static void SetPartsLength(u32 model, f32 length);
  // Each part's size goes back to the part-byte budget; its size and block
  // words are cleared.
  static void ReleasePartSizes(u32 model);
  static void ReleasePartBlocks(u32 model) { ReleasePartSizes(model); }
  static u32 FindInstanceById(u32 model, u32 id);
  static u32 FindResource(u32 model, u32 id);
  static u32 HasResource(u32 model, u32 id);

  // The animator: a track animator (an InstanceGroup) or a plain one (a
  // NodeBindingComponent), by type hash; any other hash makes none.
  static void CreateAnimator(u32 model, u32 type_hash);
  // Forwarders to the animator's slots; without an animator they answer 0.
  static u32 PlayAnimation(u32 model, u32 clip_id, f32 rate, f32 blend_time, u32 loop_count, f32 start_offset);
  static void ForwardAnimatorSlot20(u32 model);
  static u32 IsAnimationBusy(u32 model);
  static u32 QueryAnimator48(u32 model);
  static u32 QueryAnimator52(u32 model);
  static f32 GetAnimationTime(u32 model);
  static f32 GetAnimationLength(u32 model);
  // Only while the animator runs (flag 0x40).
  static void ForwardAnimatorSlot8(u32 model, u32 a, u32 b);
  static void RunAnimatorUpdate(u32 model, u32 argument);

  // Typed operations on a track animator's entries.
  static f32 GetTrackTime(u32 model);
  static f32 GetFirstTrackValue(u32 model);
  static f32 GetTrackSecondValue(u32 model);
  // guest 0x8246E9C8: every entry's value; 1 when the animator is a track
  // animator, else 0 and nothing is written.
  static u32 SetTrackValue(u32 model, f32 value);
  static void SetTrackWord(u32 model, u32 value);
  // guest 0x8246EC58: the four words of every entry.
  static void SetTrackParameters(u32 model, u32 a, u32 b, u32 c, u32 d);
  static void InstallEventCallback(u32 model, u32 callback, u32 context, u32 word_a, u32 word_b) {
    SetTrackParameters(model, callback, context, word_a, word_b);
  }
  // guest 0x8246EAB0: the playback time and every entry's position and its
  // copy; answers the last entry's position from before.
  static f32 SetTrackPosition(u32 model, f32 time);
};
static_assert(sizeof(ModelObject) == 256);
static_assert(std::is_trivially_copyable_v<ModelObject>);

u32 ModelObjectClassTable();

// The budget that released part sizes return to.
be<u32>& PartByteCounter();
