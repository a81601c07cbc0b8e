#pragma once

// Two scene-walk visitors that change the materials of drawn models without
// touching the loaded files: the texture swap rebinds every texture stage
// whose texture name hashes to a wanted identifier (optionally remembering
// the old textures in a restore list), the blend-mode visitor sets a blend
// mode on every material that binds a given texture. The instance lists'
// walks A and B drive them (render/instance/render_instance.h).
//
// Visitors live for one walk in the caller's guest stack frame; their class
// slot 1 is the visit, which always answers 1 (go on).

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The base of the scene-walk visitors: a class table whose visit answers 1.
struct SceneWalkVisitor {
  be<u32> classTable;  // +0

  static constexpr u32 kVisitSlot = 4;
  static u32 BaseClassTable();
  // Slot 0: puts the base's table back and answers the visitor.
  static u32 Destruct(u32 visitor, u32 flags);
  static u32 Visit(u32 visitor, u32 object);
};

// Pairs {stage, saved texture}, 8 bytes each, so that swapped stages can be
// given their textures back.
struct TextureRestoreList {
  be<u32> pairs;     // +0: from the global allocator, 0 when none
  be<u32> capacity;  // +4
  be<u32> count;     // +8

  static constexpr u32 kGrowth = 2;
  // Capacities whose byte size no longer fits 32 bits.
  static constexpr u32 kMaxCapacity = 0x1FFFFFFF;

  static void Construct(u32 list);
  // Forgets the pairs; the array and its capacity stay.
  static void Clear(u32 list);
  // Every recorded stage gets its saved texture back, in order; then the
  // list is empty.
  static void Restore(u32 list);
  // Records the pair unless the stage is already recorded (the first saved
  // texture wins). Answers 1 when the stage is in the list afterwards, 0
  // when the list could not grow and nothing was written.
  static u32 RecordIfAbsent(u32 list, u32 stage, u32 texture);
  static void Destruct(u32 list);
};
static_assert(sizeof(TextureRestoreList) == 12);
static_assert(std::is_trivially_copyable_v<TextureRestoreList>);

struct TextureSwapVisitor {
  be<u32> classTable;   // +0
  be<u32> wantedName;   // +4: name identifier of the texture to replace
  be<u32> replacement;  // +8: texture record bound instead
  be<u32> restoreList;  // +12: TextureRestoreList, 0 to record nothing

  static constexpr u32 kSize = 16;
  static u32 ClassTable();
  static u32 Construct(u32 visitor, u32 wanted_name, u32 replacement, u32 restore_list);
  // One texture stage: a stage whose texture name hashes to the wanted
  // identifier is rebound to the replacement. With a restore list, a stage
  // whose old texture cannot be recorded keeps it. Answers 1.
  static u32 VisitBinding(u32 visitor, u32 stage);
  // The class's operation with an empty body.
  static void EmptyOperation(u32 visitor);
};
static_assert(sizeof(TextureSwapVisitor) == TextureSwapVisitor::kSize);

struct BlendModeVisitor {
  be<u32> classTable;  // +0
  be<u32> texture;     // +4: the texture whose materials change
  be<u32> blendMode;   // +8

  static constexpr u32 kSize = 12;
  static constexpr u32 kDriverBlendMode = 6;
  static u32 ClassTable();
  static u32 Construct(u32 visitor, u32 texture, u32 blend_mode);
  // One mesh batch: when its material binds the texture, the material gets
  // the visitor's blend mode (once, however many stages bind it). Answers 1.
  static u32 VisitBatch(u32 visitor, u32 batch);
};
static_assert(sizeof(BlendModeVisitor) == BlendModeVisitor::kSize);

// The drivers. `source` is a record whose third word is the replacement
// texture (a render target set's colour texture). Both do nothing when the
// list or the second argument is 0.
void SwapTexturesByName(u32 instance_list, u32 wanted_name, u32 source, u32 restore_list);
void SetBlendModeForTexture(u32 instance_list, u32 texture);
