#pragma once

// The model object: the 256-byte holder that places a loaded model in the
// world. It owns a chain of render instances, an optional animator, a
// smoothed transform (previous and current position and rotation, blended
// when the world matrix is rebuilt) and a table of per-node matrix
// overrides. Object lists update and draw it through its class table.

#include <array>
#include <type_traits>

#include "port/game/core/maths/quaternion.h"
#include "port/game/render/instance/node_binding_component.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/generated/default/orvendrake_pch.h"

namespace model_flag {
inline constexpr u32 kShown = 0x01;
inline constexpr u32 kNoMeshBatch = 0x04;       // the first instance's batch is never drawn
inline constexpr u32 kSnapPending = 0x08;       // the next transform write sets both halves
inline constexpr u32 kTransformWritten = 0x10;  // the world matrix follows the transform
inline constexpr u32 kAnimatorRuns = 0x40;
inline constexpr u32 kApplyOverrides = 0x400;
inline constexpr u32 kAnimatorInFrame = 0x800;
inline constexpr u32 kAlternateTransforms = 0x1000;  // the instances' children drop their parent's scale
inline constexpr u32 kNoDrawVeto = 0x2000;           // the draws do not ask the animator's veto
inline constexpr u32 kAfterConstruction = 0x00000E49;
}  // namespace model_flag

// The flag word of one node override.
namespace node_override_flag {
inline constexpr u32 kPending = 0x01;
inline constexpr u32 kNodeTimesOverride = 0x02;
inline constexpr u32 kOverrideTimesSecond = 0x04;
inline constexpr u32 kOverrideTimesNode = 0x10;
}  // namespace node_override_flag

// Class-table slots of the model object. Object lists delete through +0,
// broadcast a vector through +4 and step their shown members through +12.
namespace model_slot {
inline constexpr u32 kDestroy = 0x00;               // (model, flags): bit 0 also frees the block
inline constexpr u32 kUpdateAndDrawNoHook = 0x04;   // (model, options, blend vector address)
inline constexpr u32 kForwardAnimatorSlot8 = 0x08;  // (model, a, b)
inline constexpr u32 kRunAnimatorUpdate = 0x0C;     // (model, blend vector address)
inline constexpr u32 kHide = 0x10;
inline constexpr u32 kUpdateAndDraw = 0x14;   // (model, options, call hook, blend vector address)
inline constexpr u32 kUpdateIfShown = 0x18;   // (model, blend vector address)
inline constexpr u32 kCreateAnimator = 0x1C;  // (model, type hash)
inline constexpr u32 kPlayAnimation = 0x20;
inline constexpr u32 kForwardAnimatorSlot20 = 0x24;
inline constexpr u32 kIsAnimationBusy = 0x28;
inline constexpr u32 kQueryAnimator48 = 0x2C;
inline constexpr u32 kQueryAnimator52 = 0x30;
inline constexpr u32 kGetAnimationTime = 0x34;
inline constexpr u32 kGetAnimationLength = 0x38;
inline constexpr u32 kEmptyA = 0x3C;
inline constexpr u32 kEmptyB = 0x40;
inline constexpr u32 kEmptyC = 0x44;
inline constexpr u32 kCount = 18;
// The names the model's callers know these slots by.
inline constexpr u32 kAdvance = kUpdateAndDrawNoHook;
inline constexpr u32 kSlot8 = kForwardAnimatorSlot8;
inline constexpr u32 kUpdate = kRunAnimatorUpdate;
inline constexpr u32 kStepAnimation = kRunAnimatorUpdate;
}  // namespace model_slot

// Slots of an animator's class table, as the model reaches them.
namespace animator_slot {
inline constexpr u32 kDestroy = 0x00;
inline constexpr u32 kTypeHash = 0x04;
inline constexpr u32 kSlot8 = 0x08;
inline constexpr u32 kUpdate = 0x0C;
inline constexpr u32 kPlay = 0x10;
inline constexpr u32 kSlot20 = 0x14;
inline constexpr u32 kAfterTransform = 0x24;
inline constexpr u32 kIsBusy = 0x2C;
inline constexpr u32 kQuery48 = 0x30;
inline constexpr u32 kQuery52 = 0x34;
inline constexpr u32 kGetTime = 0x3C;
inline constexpr u32 kGetLength = 0x40;
inline constexpr u32 kDrawVeto = 0x48;  // (animator): a low byte of 1 means it drew the model itself
}  // namespace animator_slot

// The two animator kinds, by the type hash their slot +4 answers.
inline constexpr u32 kTrackAnimatorType = kInstanceGroupTypeHash;
inline constexpr u32 kPlainAnimatorType = kNodeBindingComponentTypeHash;

// A blend factor, one weight per lane; all ones is the current transform.
using BlendFactor = std::array<f32, 4>;
inline constexpr BlendFactor kFullBlend{1.0f, 1.0f, 1.0f, 1.0f};

struct ModelObject {
  be<u32> classTable;             // +0
  be<u32> words04[3];             // +4
  be<u32> flags;                  // +16: model_flag
  be<u32> overrideCount;          // +20: entries of the arrays at +228..+236
  be<u32> nameHash;               // +24
  be<u32> frameStamp;             // +28: the game frame of the last transform write
  be<u32> blockCount;             // +32: elements of the block at +240
  be<u32> word36;                 // +36
  be<u32> next;                   // +40: the owner list's next model
  be<u32> firstInstance;          // +44: the first RenderInstance, or 0
  be<u32> component;              // +48: the animator, or 0
  be<u32> overrideController;     // +52: its slot +16 fills the overrides, or 0
  be<u32> words56[2];             // +56
  GuestVector4 pivot;             // +64
  GuestVector4 scale;             // +80
  GuestVector4 previousPosition;  // +96
  GuestVector4 position;          // +112
  GuestVector4 previousRotation;  // +128
  GuestVector4 rotation;          // +144
  be<f32> world[16];              // +160: rows of four, the translation last
  be<u32> ownedBlock;             // +224
  be<u32> secondMatrices;         // +228: one 64-byte matrix per override
  be<u32> overrideMatrices;       // +232: one 64-byte matrix per override
  be<u32> overrideFlags;          // +236: one node_override_flag word per override
  be<u32> countedBlock;           // +240
  be<u32> words244[3];            // +244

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
static_assert(offsetof(ModelObject, flags) == 16 && offsetof(ModelObject, overrideCount) == 20);
static_assert(offsetof(ModelObject, nameHash) == 24 && offsetof(ModelObject, frameStamp) == 28);
static_assert(offsetof(ModelObject, blockCount) == 32 && offsetof(ModelObject, word36) == 36);
static_assert(offsetof(ModelObject, next) == 40 && offsetof(ModelObject, firstInstance) == 44);
static_assert(offsetof(ModelObject, component) == 48 && offsetof(ModelObject, overrideController) == 52);
static_assert(offsetof(ModelObject, pivot) == 64 && offsetof(ModelObject, scale) == 80);
static_assert(offsetof(ModelObject, previousPosition) == 96 && offsetof(ModelObject, position) == 112);
static_assert(offsetof(ModelObject, previousRotation) == 128 && offsetof(ModelObject, rotation) == 144);
static_assert(offsetof(ModelObject, world) == 160 && offsetof(ModelObject, ownedBlock) == 224);
static_assert(offsetof(ModelObject, secondMatrices) == 228 && offsetof(ModelObject, overrideMatrices) == 232);
static_assert(offsetof(ModelObject, overrideFlags) == 236 && offsetof(ModelObject, countedBlock) == 240);
static_assert(std::is_trivially_copyable_v<ModelObject>);

// Whether every bit of `bits` is set in the model's flag word.
inline bool HasModelFlags(const ModelObject& m, u32 bits) { return (m.flags & bits) == bits; }

u32 ModelObjectClassTable();

// The budget that released part sizes return to.
be<u32>& PartByteCounter();
