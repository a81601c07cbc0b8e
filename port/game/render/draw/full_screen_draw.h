#pragma once

// The draw every full-screen effect ends in, and the captured picture shown
// in one view.

#include "port/generated/default/orvendrake_pch.h"

// One rectangle through `pixel_shader` with `texture` (a texture holder:
// its GPU header follows its first word; 0 for none) on sampler 0, U and V
// clamped, unbound again afterwards: the screen rectangle (fractions of
// the target, top down) first, then the texture coordinates at its two
// corners. Sets the shader only when it differs from the last one set; no
// other state is changed.
void DrawFullScreenWithShader(u32 pixel_shader, u32 texture, f32 left, f32 top, f32 right, f32 bottom, f32 texture_left,
                              f32 texture_top, f32 texture_right, f32 texture_bottom);

namespace FrameRenderer {
// Opaque, alpha test and depth off, over a viewport of the view's size at
// the origin: the view's part of the capture target's colour texture fills
// it; then depth back on and the captured picture no longer valid. Records
// its call with the view in the kit's call log. A view past the four slots
// does nothing.
void DrawTextureFullScreen(u32 view);
}  // namespace FrameRenderer
