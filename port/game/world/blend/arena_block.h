#pragma once

// The blend arena: one block of guest memory holding, behind an 80-byte
// header, the target arrays of a blend (three transform arrays, three
// five-float arrays, two word arrays, the element flags and two byte
// arrays). The scene-object code keeps one block at the arena pointer and
// grows it when a layout needs more; each layout rewrites the header and
// clears the flags. The two additive entry points hand the block's first
// arrays to the blend drivers.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The block pointer and the size of the block it points to.
inline constexpr u32 kArenaBlockPointer = 0x8267CFD4;
inline constexpr u32 kArenaBlockSize = 0x8267CFD0;

GuestGlobal<be<u32>>& ArenaBlockPointer();
GuestGlobal<be<u32>>& ArenaBlockSize();

// Also called BlendLayer.
struct ArenaBlock {
  be<u32> transformCount;  // +0: N0, also the number of flags
  be<u32> fiveFloatCount;  // +4: N1
  be<u32> wordCount;       // +8: N2
  be<u32> byteCount;       // +12: N3
  be<u32> context;         // +16: the layer's source, handed to the evaluations
  be<u32> attached;        // +20: 0 after a layout
  be<u32> transforms[3];   // +24: the first is the blend target
  be<u32> fiveFloats[3];   // +36: the first is the blend target
  be<u32> words[2];        // +48: 0 when N2 is 0
  be<u32> bytes[2];        // +56: 0 when N3 is 0
  be<u32> flags;           // +64: N0 u16 ElementFlags
  u8 marker;               // +68
  u8 flagsEnabled;         // +69: the flags take part in blends only while set
  u8 unused[10];

  static ArenaBlock& At(u32 block) { return *Translate<ArenaBlock>(block); }

  // guest 0x82443BF0: carves the block at the arena pointer for the counts
  // and answers it; 0 without a block.
  static u32 LayOut(u32 n0, u32 n1, u32 n2, u32 n3, u32 context);
  // guest 0x82443A58: header plus arrays, in bytes (wraps as the game's).
  static u32 ComputeSize(u32 n0, u32 n1, u32 n2, u32 n3);
  // The same total without wrapping.
  static u64 ComputeSizeWide(u32 n0, u32 n1, u32 n2, u32 n3);
  // guest 0x82443B98: the five leading words; lays out nothing.
  static void InitHeader(u32 block, u32 n0, u32 n1, u32 n2, u32 n3, u32 context);

  static u32 GetTransforms0(u32 block);
  static u32 GetTransforms2(u32 block);
  static u32 GetFiveFloats0(u32 block);
  static u32 GetFiveFloats2(u32 block);
  static u32 GetFiveFloatCount(u32 block);
  static u32 GetTransformCount(u32 block);
  // Also called GetSource.
  static u32 GetContext(u32 block);
  // Also called GetMarkFlag.
  static u8 GetMarker(u32 block);
  // The flag array while the flags are enabled, else 0.
  static u32 GetFlags(u32 block);
  static void SetMarker(u32 block);
  static void EnableFlags(u32 block);
  // guest 0x824439A8 (also called FillFlags): enables the flags and hands
  // the target's second operation (context, argument, N0, the flag array, 1)
  // so that it fills them; answers what the target answers.
  static u32 ApplyMasked(u32 block, u32 target, u32 argument);
  static void SetAttached(u32 block, u32 object);
  // guest 0x82443B60: the attached object's +4 with the block and the
  // pointer; the caller's float arguments pass through unchanged.
  static void ForwardToAttached4(u32 block, u32 pointer, f64 f1, f64 f2, f64 f3, f64 f4);
  // guest 0x82443B28
  static void ForwardToAttached8(u32 block, u32 pointer, f32 a, f32 b, u32 word_a, u32 word_b);
};
static_assert(sizeof(ArenaBlock) == 80);
static_assert(offsetof(ArenaBlock, context) == 16 && offsetof(ArenaBlock, transforms) == 24);
static_assert(offsetof(ArenaBlock, fiveFloats) == 36 && offsetof(ArenaBlock, words) == 48);
static_assert(offsetof(ArenaBlock, bytes) == 56 && offsetof(ArenaBlock, flags) == 64);
static_assert(offsetof(ArenaBlock, marker) == 68 && offsetof(ArenaBlock, flagsEnabled) == 69);
static_assert(std::is_trivially_copyable_v<ArenaBlock>);

// guest 0x824439D8: the additive blend against the holder's reference arrays
// (+4 transforms, +8 five-floats), flagged while the block's flags are on.
void ApplyAdditiveBlendWithReference(u32 holder, u32 block, u32 source, f32 time, f32 weight);
// guest 0x82442898: the additive blend against the source's own reference
// evaluation; the holder is not read.
void ApplyAdditiveBlend(u32 holder, u32 block, u32 source, f32 time, f32 weight);
