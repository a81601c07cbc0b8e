#pragma once

// The draw code's redundant-state filters and render-state presets, as far
// as start-up and the system object's frame presentation use them.

#include "port/generated/default/orvendrake_pch.h"

// The copy of the graphics device the filters hand their changes to.
be<u32>& DrawDevice();
// The alpha-test reference last sent to the device.
be<u32>& AlphaRefCache();
// The renderer's one matrix-change flags word. The renderer set-up's
// RenderFlagWord and the camera's view-state word are this word too.
inline constexpr u32 kMatrixChangeFlagsAddress = 0x82527118;
be<u32>& RenderStateFlags();
// A word of the renderer's state globals; the 2-D pass sets it to -1.
be<u32>& OverlayStateWord();

// The bind filters: each binds its value on the device only when it differs
// from the one it bound last; 0 unbinds.
void SetVertexLayoutCached(u32 vertex_layout);
void SetVertexShaderCached(u32 vertex_shader);
void SetPixelShaderCached(u32 pixel_shader);
// The three filters in this order.
void SetShaderStateCached(u32 vertex_layout, u32 vertex_shader, u32 pixel_shader);
// When a vertex layout is cached as bound, unbinds it on the device and
// clears the cache.
void UnbindCachedVertexLayout();

namespace RenderStates {
void SetOpaque3D();
void SetOverlay2D(u8 flag);
// The stencil states' defaults. Least form: the stencil states are not
// built yet; the call is recorded in the kit's call log.
void SetStencilDefault();
}  // namespace RenderStates

// Sets the drawing viewport to the rectangle given as fractions of the
// screen (the four floats of a view slot's viewport record). Least form:
// the screen viewport is not built yet; the call is recorded in the kit's
// call log with its four fractions.
void SetFullScreenViewport(f32 x, f32 y, f32 width, f32 height);
