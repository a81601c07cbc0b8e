#pragma once

// Falloff parameters: material parameter chunks (material_params.h) whose
// first words give a mode and a falloff kind. They become a record of
// shader constants, or one scalar for the current draw that falls off with
// the distance between a reference object and a box in the space of the
// transform cache's world matrix.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct FalloffDesc {
  be<u32> mode;      // +0: 1, 2, 3 and 5 mean something; the rest are neutral
  be<f32> extra[2];  // +4: mode 5's two constants
  be<s32> kind;      // +12: 0 none; 1, 2, 3 inverse powers; others linear

  // guest 0x824D50A0: fills the constant record {+0 K, +16 colour, +44 the
  // material instance} from the chunk's colour and its mode.
  static void PrepareConstants(u32 chunk, u32 record);
  // guest 0x824D52F8: one scalar in all four elements of `out`, from the
  // value record {+0 (x, a, b, w), +28 s, +40 the reference object} and, for
  // the modes that need it, the distance from the reference to the box
  // (rows 0-2 its axes, row 3 its centre; half extents apart).
  static void EvaluateScalar(u32 out, u32 chunk, u32 box, u32 half_extents, u32 values);
};
static_assert(sizeof(FalloffDesc) == 16);
static_assert(std::is_trivially_copyable_v<FalloffDesc>);

struct alignas(16) FalloffConstants {
  be<f32> k[4];       // +0
  be<f32> colour[4];  // +16
  be<u32> words[3];   // +32
  be<u32> instance;   // +44
};
static_assert(offsetof(FalloffConstants, colour) == 16 && offsetof(FalloffConstants, instance) == 44);
static_assert(sizeof(FalloffConstants) == 48);

struct alignas(16) FalloffValues {
  be<f32> constant;   // +0: x, mode 3's answer
  be<f32> inner;      // +4: a
  be<f32> slope;      // +8: b
  be<f32> factor;     // +12: w
  be<f32> words[3];   // +16
  be<f32> second;     // +28: s
  be<u32> words2[2];  // +32
  be<u32> reference;  // +40: its +48 is its position
};
static_assert(offsetof(FalloffValues, second) == 28 && offsetof(FalloffValues, reference) == 40);
inline constexpr u32 kFalloffReferencePositionOffset = 48;

// The luminance weights, built on first use behind bit 0 of the word after.
inline constexpr u32 kLuminanceWeightsAddress = 0x8315EEE0;
inline constexpr u32 kLuminanceWeightsGuardAddress = 0x8315EEF0;
// Image constants: the weights' sources, and the inverse-power terms.
inline constexpr u32 kLuminanceWeightX = 0x8252C958;
inline constexpr u32 kFalloffConstantPool = 0x820E3A40;
inline constexpr u32 kLuminanceWeightY = kFalloffConstantPool + 756;
inline constexpr u32 kLuminanceWeightZ = kFalloffConstantPool + 760;
inline constexpr u32 kFalloffPowerNumerator = 0x820BF7A4;             // f32 C
inline constexpr u32 kFalloffPowerBase = kFalloffConstantPool + 176;  // f64 base
