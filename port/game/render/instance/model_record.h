#pragma once

// The model object's record as the object lists and the draw walks read it:
// its flags, its chain link, its render instances and its animator, the
// slots of its class table and of its animator's. The model object itself
// (world/objects) derives from the record with its operations.

#include <type_traits>

#include "port/game/core/maths/quaternion.h"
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

struct ModelRecord {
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

  static ModelRecord& At(u32 model) { return *Translate<ModelRecord>(model); }
};
static_assert(sizeof(ModelRecord) == 256);
static_assert(offsetof(ModelRecord, flags) == 16 && offsetof(ModelRecord, overrideCount) == 20);
static_assert(offsetof(ModelRecord, nameHash) == 24 && offsetof(ModelRecord, frameStamp) == 28);
static_assert(offsetof(ModelRecord, blockCount) == 32 && offsetof(ModelRecord, word36) == 36);
static_assert(offsetof(ModelRecord, next) == 40 && offsetof(ModelRecord, firstInstance) == 44);
static_assert(offsetof(ModelRecord, component) == 48 && offsetof(ModelRecord, overrideController) == 52);
static_assert(offsetof(ModelRecord, pivot) == 64 && offsetof(ModelRecord, scale) == 80);
static_assert(offsetof(ModelRecord, previousPosition) == 96 && offsetof(ModelRecord, position) == 112);
static_assert(offsetof(ModelRecord, previousRotation) == 128 && offsetof(ModelRecord, rotation) == 144);
static_assert(offsetof(ModelRecord, world) == 160 && offsetof(ModelRecord, ownedBlock) == 224);
static_assert(offsetof(ModelRecord, secondMatrices) == 228 && offsetof(ModelRecord, overrideMatrices) == 232);
static_assert(offsetof(ModelRecord, overrideFlags) == 236 && offsetof(ModelRecord, countedBlock) == 240);
static_assert(std::is_trivially_copyable_v<ModelRecord>);

// Whether every bit of `bits` is set in the model's flag word.
inline bool HasModelFlags(const ModelRecord& m, u32 bits) { return (m.flags & bits) == bits; }
