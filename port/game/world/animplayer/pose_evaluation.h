#pragma once

// The blend operators of one evaluation, built on the guest stack: the
// primary one overrides the block with the first layer it sees and blends
// the rest in; the secondary one adds a layer; the masked one adds a layer
// against the group's two auxiliary buffers, through the mask's flags.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// Where the image reaches the two evaluations.
inline constexpr u32 kInstanceGroupEvaluateAddress = 0x82453CF8;
inline constexpr u32 kInstanceGroupEvaluateBonesAddress = 0x824537B0;
// The primary operator's constructor and its apply entry.
inline constexpr u32 kPrimaryBlendConstruct = 0x824CD230;
inline constexpr u32 kPrimaryBlendApply = 0x824CD468;
// The apply entries of the secondary and masked operators.
inline constexpr u32 kSecondaryBlendApply = 0x82442898;
inline constexpr u32 kMaskedBlendApply = 0x824439D8;
// Slot 1 of an operator: (operator, block, clip, time, weight).
inline constexpr u32 kBlendOperatorApplySlot = 4;
// Slot 1 of a mask: (mask, render instance, mask identifier, count, u16 array).
inline constexpr u32 kAnimationMaskSlot = 4;
// Slot 1 of a clip: the whole evaluation into a pose array.
inline constexpr u32 kClipEvaluateSlot = 4;
// Of a clip: its pose entry count and 2-D transform entry count.
inline constexpr u32 kClipPoseCountOffset = 8;
inline constexpr u32 kClipTransform2dCountOffset = 12;

struct SecondaryBlendOperator {
  be<u32> classTable;
};
struct MaskedBlendOperator {
  be<u32> classTable;
  be<u32> reference[2];  // +4, +8: the group's auxiliary buffers
};
static_assert(sizeof(MaskedBlendOperator) == 12 && offsetof(MaskedBlendOperator, reference) == 4);
static_assert(std::is_trivially_copyable_v<MaskedBlendOperator>);

u32 SecondaryBlendOperatorClassTable();
u32 MaskedBlendOperatorClassTable();
