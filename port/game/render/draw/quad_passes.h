#pragma once

// The full-screen quad passes: each loads the float constants of a fixed
// pixel shader and draws one textured rectangle through it. Blend, depth,
// stencil and the target are the caller's.

#include <array>

#include "port/generated/default/orvendrake_pch.h"

namespace quad_constants {
// The image's floats: the low and high ends of the full target and texture.
inline constexpr u32 kZero = 0x820E3A40;
inline constexpr u32 kOne = 0x820BF7A4;
// The filter's tap offsets (in texels) for columns and rows 0 to 4, its
// weight scale and weights by row and column.
inline constexpr std::array<u32, 5> kFilterOffsets = {0x820E3C40, 0x82527130, 0x820E3A40, 0x820BF7A4, 0x8252CA08};
inline constexpr u32 kFilterWeightScale = 0x820E3D94;
inline constexpr std::array<std::array<u32, 5>, 5> kFilterWeights = {{
    {0x820BF7A4, 0x820E3AB8, 0x8252C72C, 0x820E3AB8, 0x820BF7A4},
    {0x820E3AB8, 0x820E3AD4, 0x820E3D84, 0x820E3AD4, 0x820E3AB8},
    {0x8252C72C, 0x820E3D84, 0x820E3D90, 0x820E3D84, 0x8252C72C},
    {0x820E3AB8, 0x820E3AD4, 0x820E3D84, 0x820E3AD4, 0x820E3AB8},
    {0x820BF7A4, 0x820E3AB8, 0x8252C72C, 0x820E3AB8, 0x820BF7A4},
}};
inline constexpr u32 kFilterTapCount = 25;
inline constexpr u64 kFilterDirtyBits = 0xFE00000000000000ull;
// The second float of the composite's register 6.
inline constexpr u32 kCompositeSecond = 0x8252AB8C;
}  // namespace quad_constants

// guest 0x824D2058: `texture` (a texture record or 0) over the whole target,
// its rectangle (x0, y0)-(x1, y1) sampled, through the quad shader set's
// shader; register 0 from the four floats at `colour` (1.0 each for 0).
void DrawTextureRectWithColour(u32 texture, u32 colour, f32 x0, f32 y0, f32 x1, f32 y1);

namespace FrameRenderer {
// guest 0x824D16C8: the whole of `texture` through the 5 x 5 filter onto
// the whole target.
void ApplyFilter5x5(u32 texture);
// guest 0x824D19A8: the whole scene picture into the rectangle at `rect`
// (x, y, w, h), with the four auxiliary sets' pictures on samplers 1 to 4
// and registers 0 to 6 from the vectors at c0to2 (three), c3, c4 and the
// four floats.
void ComposeFinalImage(u32 rect, u32 scene, u32 aux2, u32 aux3, u32 aux4, u32 aux1, u32 c0to2, u32 c3, u32 c4, f32 p,
                       f32 q, f32 a, f32 v);
}  // namespace FrameRenderer
