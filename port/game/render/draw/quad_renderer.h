#pragma once

// The box renderer: geometry its caller writes straight into the command
// buffer, 36 vertices of 36 bytes per draw, through shaders made once at
// start-up.

#include "port/generated/default/orvendrake_pch.h"

namespace QuadRenderer {
// The vertex shader, both pixel shaders and the vertex layout, then the
// lookup table. A second call first releases what the first one made.
void CreateResources();
// Releases the four objects and frees the lookup table; each global is 0
// afterwards.
void ReleaseResources();
// The renderer's own vertex shader and default (second) pixel shader, and
// the overrides a caller puts in their place for its draws (0: none).
be<u32>& VertexShader();
be<u32>& PixelShader();
be<u32>& FirstPixelShader();
be<u32>& VertexLayout();
be<u32>& VertexShaderOverride();
be<u32>& PixelShaderOverride();
// The 120-byte table of three 40-byte rows; 0 when not made.
be<u32>& LookupTable();
// Where the current draw's vertices go (0 when it got no room).
be<u32>& WritePointer();
// Sets cull, blend and depth write, the transform constants and the
// shaders, then opens an inline draw of 36 vertices of 36 bytes and
// answers where the caller writes them (0 when the runtime gives no room).
// GpuDevice::RestoreSavedWord ends it.
u32 BeginBoxDraw();
// The second entry, reached through a function pointer of the game's data.
u32 BeginBoxDrawEntry();
inline constexpr u32 kBoxVertexCount = 36;
inline constexpr u32 kBoxVertexStride = 36;
inline constexpr u32 kLookupTableBytes = 120;
}  // namespace QuadRenderer

// Ends the draw from memory open on the game's device (an entry of the
// game's data, after the caller has written its vertices).
void RestoreDeviceSavedWord();
