#pragma once

// The draw code's redundant-state filters and render-state presets, as far
// as start-up and the system object's frame presentation use them.

#include "port/game/render/renderer/transform_cache.h"
#include "port/generated/default/orvendrake_pch.h"

// The copy of the graphics device the filters hand their changes to.
be<u32>& DrawDevice();
// The alpha-test reference last sent to the device.
be<u32>& AlphaRefCache();
// The name the draw code gives the matrix-change flags word.
inline be<u32>& RenderStateFlags() { return MatrixChangeFlags(); }
// The overlay record's settings word; the 2-D pass sets it to -1.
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

// The presets set fixed bundles of device state and restore nothing: the
// next user sets what it needs.
namespace RenderStates {
// Depth test and write on, blending off, clockwise faces culled, colour
// written without alpha, sampler 0 wrapping. Acts on the draw queue
// context's device; the other presets on DrawDevice().
void SetOpaque3D();
void SetOverlay2D(u8 flag);
// Sampler 0 filtered linearly, source-alpha blending on, alpha test and
// depth write off.
void SetBlendedFiltered();
// Any non-zero byte turns its switch on.
void SetDepthTestWrite(u8 depth_test, u8 depth_write);
// Depth write on, blending off, clockwise faces culled.
void SetOpaqueCulled();
// Two-sided stencil off, stencil on, always passing with reference 0 and
// replacing on pass; clears the screen quad's stencil word.
void SetStencilDefault();
// No blending, no alpha test.
void SetOpaqueNoAlphaTest();
// The group's two presets that set nothing.
void EmptyPresetA();
void EmptyPresetB();
}  // namespace RenderStates

// Sampler 0 minifies, magnifies and picks mip levels linearly.
void SetSamplerZeroLinear(u32 device);

// Sets the drawing viewport to the rectangle given as fractions of the
// screen (the four floats of a view slot's viewport record), in whole
// pixels truncated toward zero, with the reversed depth range.
void SetFullScreenViewport(f32 x, f32 y, f32 width, f32 height);
