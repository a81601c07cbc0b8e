#pragma once

// Element-wise kernels over the blend arrays: transform elements (a
// rotation quaternion between two four-float vectors) and five-float
// records. The blend drivers evaluate a source into scratch arrays and mix
// the result into their targets with these. Every kernel takes guest
// addresses, a signed count (0 or less does nothing) and writes its output
// element only after reading the inputs of the same index, so the output may
// be one of the inputs. The transform kernels treat denormal lanes, read or
// computed, as zero of the same sign, as the vector unit they ran on does.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// Also called PoseTransform.
struct TransformElement {
  be<f32> first[4];     // +0: combined lane by lane
  be<f32> rotation[4];  // +16: x, y, z, w
  be<f32> third[4];     // +32: combined lane by lane
};
static_assert(sizeof(TransformElement) == 48 && offsetof(TransformElement, rotation) == 16);
static_assert(std::is_trivially_copyable_v<TransformElement>);

// Also called PoseChannels.
struct FiveFloatRecord {
  be<f32> values[5];
};
static_assert(sizeof(FiveFloatRecord) == 20);

// The full weight of the override blends, a constant of the game image.
inline constexpr u32 kFullBlendWeightConstant = 0x820BF7A4;

// guest 0x82443898: out = a (-) b: the lanes of the two vectors subtracted,
// the rotation a times the conjugate of b (not normalised).
void FloatArrayKernelVec(u32 out, u32 a, u32 b, s32 count);
// guest 0x82443750: a (-) b where the element's flag is non-zero and b is
// not 0, else a copy of a.
void FloatArrayKernelVecFlagged(u32 out, u32 a, u32 b, s32 count, u32 flags);
// guest 0x824435F0: b applied on top of a with weight w.
void FloatArrayKernelScaled(u32 out, u32 a, u32 b, s32 count, f32 w);
// guest 0x82443410: where the flag is non-zero as FloatArrayKernelScaled;
// where it is 0, a blended toward b by w (a copy of b at the full weight).
void FloatArrayKernelScaledFlagged(u32 out, u32 a, u32 b, s32 count, f32 w, u32 flags);
// guest 0x82443328 (also called FloatArrayKernelLerp where transforms are
// meant): out blended toward b by w, in place.
void FloatArrayKernelVecLerp(u32 out, u32 b, s32 count, f32 w);

// guest 0x82442E58: out = a - b.
void FloatArrayKernelB(u32 out, u32 a, u32 b, s32 count);
// guest 0x82442B08: a - b where the element's flag is 0, else a copy of a
// (the opposite sense to FloatArrayKernelVecFlagged).
void FloatArrayKernelBFlagged(u32 out, u32 a, u32 b, s32 count, u32 flags);
// guest 0x82443080: out = a * w + b * (full weight - w).
void FloatArrayKernelLerp(u32 out, u32 a, u32 b, s32 count, f32 w);
// guest 0x824428E0: out = a + w * b, fused.
void FloatArrayKernelA(u32 out, u32 a, u32 b, s32 count, f32 w);
