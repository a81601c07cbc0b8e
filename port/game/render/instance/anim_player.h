#pragma once

// The animation player of a model object: plays one keyframe animation of
// its render instance's definition. The position counts animation frames
// and moves by a speed derived from the update rate once per update; at
// the end it stops on the last frame or wraps while loops remain, and it
// tells an optional listener of every advance. Sampling the position
// (optionally between the last two updates) rebuilds the instance's node
// matrices (its local matrices, which its world matrices are derived from)
// and its two-dimensional transforms.

#include <cstddef>
#include <type_traits>

#include "port/game/anim/controllers/anim_controller.h"
#include "port/generated/default/orvendrake_pch.h"

// The animation a player samples is a controller of the render
// resource's controller table (its animation table), used in place: its
// channel count (+8) is the number of node transform records and its
// auxiliary channel count (+12) the number of 20-byte two-dimensional
// records its whole sampling writes. Slots (byte offsets): SampleAll
// (source, node records, two-dimensional records, the owner's value slots
// and node flags, definition, owner, f32 time), GetLength (answers the
// length in frames as s32), SampleNode (source, record, definition, u8
// node index, f32 position).
using AnimationSource = AnimController;
namespace animation_source {
inline constexpr u32 kSampleAllSlot = 4;
inline constexpr u32 kGetLengthSlot = 8;
inline constexpr u32 kSampleNodeSlot = 12;
}  // namespace animation_source

// The listener's OnAdvance (second slot): (listener, animation identifier,
// f32 previous position, f32 position, f32 length).
inline constexpr u32 kAnimPlayerListenerOnAdvanceSlot = 4;

// The bytes of a two-dimensional track record SampleAll writes.
inline constexpr u32 kTransform2dRecordSize = 20;
// Loaded counts above this make Apply do nothing: the pose buffers live on
// the guest stack.
inline constexpr u32 kAnimPlayerMaxRecords = 1024;

// The animation frame rate in frames per second, a constant of the game
// data (least form: a placeholder value in the port's globals).
be<f32>& AnimKeyRate();
inline constexpr f32 kAnimKeyRatePlaceholder = 30.0f;

struct AnimPlayer {
  be<u32> classTable;        // +0
  be<f32> position;          // +4: in animation frames
  be<f32> previousPosition;  // +8: before the last Update
  be<f32> speed;             // +12: frames per update
  be<u32> animationId;       // +16
  be<u32> word20;            // +20
  be<s32> remainingLoops;    // +24: 0 stops on the last frame, kLoopForever never counts down
  u8 wrapped;                // +28: the last Update wrapped
  u8 bytes29[3];
  be<u32> word32;    // +32
  be<u32> owner;     // +36: the RenderInstance, 0 for none
  be<u32> source;    // +40: the bound AnimationSource, 0 when unbound
  be<u32> listener;  // +44: 0 for none

  static constexpr s32 kLoopForever = 0x7FFFFFFF;
  // Bind's place in the class table (the fifth operation).
  static constexpr u32 kBindSlot = 16;
  // The byte query scene objects call (the twelfth): IsOutOfRange.
  static constexpr u32 kQuerySlot = 44;
  static constexpr u32 kSlotCount = 12;

  static AnimPlayer& At(u32 player) { return *Translate<AnimPlayer>(player); }

  // An unbound player of `owner` (0 for none) with the class table.
  static void Construct(u32 player, u32 owner);
  // The player's class table.
  static u32 ClassTable();

  // Binds the animation the owner's definition lists under `id`: position
  // and previous position := start, speed := AnimKeyRate x (the tick step x
  // factor); answers 1. Without an owner answers 0 and changes nothing;
  // without the animation answers 0 and, when unbound, zeroes the position,
  // previous position and speed. Callers pass a third float; it is ignored.
  static u8 Bind(u32 player, u32 id, s32 loops, f32 speed_factor, f32 start);
  // One game update: advance, stop or wrap at the end, tell the listener.
  static void Update(u32 player);
  // Samples the whole pose at the position, `fraction` of the way from the
  // previous position (the first element of the caller's vector).
  static void Apply(u32 player, f32 fraction);
  // Samples (or, without a source, resets to the rest pose) only the
  // `count` nodes whose indices lie at `indices`.
  static void ApplyToNodes(u32 player, u32 count, u32 indices);
  // The source's length in frames, 0.0 without a source.
  static f32 GetLength(u32 player);
  static u8 IsOutOfRange(u32 player);
  static u8 WillLeaveRange(u32 player);
  static void Reset(u32 player);
  static u32 GetListener(u32 player);
  static void DoNothing(u32 player);
};
static_assert(sizeof(AnimPlayer) == 48);
static_assert(offsetof(AnimPlayer, remainingLoops) == 24 && offsetof(AnimPlayer, wrapped) == 28);
static_assert(offsetof(AnimPlayer, owner) == 36 && offsetof(AnimPlayer, listener) == 44);
static_assert(std::is_trivially_copyable_v<AnimPlayer>);
