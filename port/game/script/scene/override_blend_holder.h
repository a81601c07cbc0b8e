#pragma once

// The override blend holder: applies an animation source to a blend
// block's first transform and five-float arrays. The first application
// with a source writes the source's values straight into the targets;
// every later one moves the targets toward the source by the weight.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kOverrideBlendHolderClassTable = 0x820009E0;

struct OverrideBlendHolder {
  be<u32> classTable;   // +0
  u8 firstApplication;  // +4: 1 until a source has been applied
  u8 padding[3];

  // guest 0x824CD230
  static void Construct(u32 holder);
  // guest 0x824CD468: the whole block, through the override blend driver.
  static void ApplyBlock(u32 holder, u32 block, u32 source, f32 time, f32 weight);
  // guest 0x824CD248: `count` elements of transform array 0, each evaluated
  // by the source for the low byte of its code, blended inline.
  static void ApplyTransforms(u32 holder, u32 block, u32 source, u32 count, u32 codes, f32 time, f32 weight);
};
static_assert(sizeof(OverrideBlendHolder) == 8);
static_assert(offsetof(OverrideBlendHolder, firstApplication) == 4);
static_assert(std::is_trivially_copyable_v<OverrideBlendHolder>);
