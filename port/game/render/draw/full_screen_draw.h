#pragma once

// The main set's picture over one view. Least form: the frame-capture code
// it belongs to is not built; it does what the pre-scene pass relies on.

#include "port/generated/default/orvendrake_pch.h"

namespace FrameRenderer {
// Opaque, alpha test and depth off, over a viewport of the view's size:
// the view's part of the main set's colour texture fills it; then depth
// back on and the main picture no longer pending. Records its call with
// the view in the kit's call log.
void DrawTextureFullScreen(u32 view);
}  // namespace FrameRenderer
