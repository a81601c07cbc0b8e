#pragma once

// The renderer's draw-mode word, which a layer view's draw switches around
// its own draw (3 while a layer view draws, 0 after). Least form: nothing
// else of the renderer reads it yet.

#include "port/generated/default/orvendrake_pch.h"

namespace RendererDrawState {
inline constexpr u32 kLayerViewDrawMode = 3;

be<u32>& DrawMode();
}  // namespace RendererDrawState
