#pragma once

// The blend drivers: each lets a source object evaluate itself into scratch
// arrays on the guest stack (transform elements, five-float records, words
// and bytes) and mixes the result into target arrays with the kernels of the
// widget family. The source's second class operation evaluates:
// (source, transforms, five-floats, words, bytes, context word, context,
// time); the context word is the tenth word of the context record.

#include "port/generated/default/orvendrake_pch.h"

// The reference evaluations of the additive drivers go into static arrays
// of this many elements; larger counts are refused.
inline constexpr u32 kBatchStaticElements = 256;
// The time of the reference evaluation, a constant of the game image.
inline constexpr u32 kBatchReferenceTimeConstant = 0x820E3A40;
// The scratch arrays may take the guest stack down to this many free bytes.
inline constexpr u32 kBatchStackReserve = 64 * 1024;

// The static reference arrays and the guard words of their one-time set-up.
struct ArrayBatchStatics {
  u32 transforms;
  u32 fiveFloats;
  u32 guard;
};
inline constexpr ArrayBatchStatics kBatchStaticsB{0x8315EF60, 0x83161F60, 0x83163360};
inline constexpr ArrayBatchStatics kBatchStaticsC{0x83163370, 0x83166370, 0x83167770};

struct ArrayBatch {
  // guest 0x82437450 (also called BlendOverride): the override blend. The targets move toward the
  // evaluation by the weight.
  static void RunA(u32 source, u32 context, u32 target_transforms, u32 target_five_floats, u32 transform_count,
                   u32 five_float_count, u32 word_count, u32 byte_count, f32 time, f32 weight);
  // guest 0x82437580 (also called BlendAdditiveWithReference): the additive
  // blend against a reference. With a flag
  // array the reference is the caller's arrays, flagged per element; without
  // one it is the source's own evaluation at the reference time.
  static void RunB(u32 source, u32 context, u32 reference_transforms, u32 reference_five_floats, u32 target_transforms,
                   u32 target_five_floats, u32 transform_count, u32 five_float_count, u32 word_count, u32 byte_count,
                   u32 flags, f32 time, f32 weight);
  // guest 0x824377C0 (also called BlendAdditive): the additive blend against
  // the source's evaluation at the reference time.
  static void RunC(u32 source, u32 context, u32 target_transforms, u32 target_five_floats, u32 transform_count,
                   u32 five_float_count, u32 word_count, u32 byte_count, f32 time, f32 weight);
};
