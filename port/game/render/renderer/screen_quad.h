#pragma once

// The screen quad: one textured rectangle drawn in screen units with a
// fixed vertex layout and vertex shader, made once at renderer set-up and
// kept in the render settings record; and the render states' one-call
// defaults.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The values the set-up and the quad's mapping take from the game image
// and its data: the five settings stored first in the render settings
// record, the offset K and the scale S of X(x) = x·S − K and
// Y(y) = (K − y)·S − K. The port does not have the image's values: these are
// port data, with K = 1 and S = 2 mapping the unit square onto the clip
// rectangle, y growing downwards.
struct ScreenQuadImageValues {
  be<f32> settings[5];  // +0
  be<f32> offset;       // +20: K
  be<f32> scale;        // +24: S
};
static_assert(sizeof(ScreenQuadImageValues) == 28);
static_assert(std::is_trivially_copyable_v<ScreenQuadImageValues>);
ScreenQuadImageValues& ScreenQuadValues();

// The rectangle's vertex: position, then texture coordinate.
struct ScreenQuadVertex {
  be<f32> x;
  be<f32> y;
  be<f32> u;
  be<f32> v;
};
static_assert(sizeof(ScreenQuadVertex) == 16);

inline constexpr u32 kScreenQuadPositionType = 0x2C23A5;  // two 32-bit floats
inline constexpr u32 kScreenQuadPrimitive = 8;            // the rectangle list: the fourth corner is implied
inline constexpr u32 kScreenQuadVertexCount = 3;

// The quad's shader texts: the vertex shader passes the position (z 0,
// w 1) and the texture coordinate through; the pixel shader samples
// sampler 0 there.
inline constexpr char kScreenQuadVertexSource[] =
    "struct Output {\n"
    "  float4 position : POSITION;\n"
    "  float2 uv : TEXCOORD0;\n"
    "};\n"
    "Output main(float2 position : POSITION, float2 uv : TEXCOORD0) {\n"
    "  Output o;\n"
    "  o.position = float4(position, 0.0, 1.0);\n"
    "  o.uv = uv;\n"
    "  return o;\n"
    "}\n";
inline constexpr char kScreenQuadPixelSource[] =
    "sampler2D source : register(s0);\n"
    "float4 main(float2 uv : TEXCOORD0) : COLOR {\n"
    "  return tex2D(source, uv);\n"
    "}\n";

namespace RenderSettings {
// Run once by the renderer set-up: the five settings, the quad's vertex
// layout, then its vertex and pixel shaders compiled from the texts above.
// A shader whose text does not compile is not made (its field keeps its
// value) and the compiler's messages are logged.
void CreateScreenQuadShaders();
}  // namespace RenderSettings

// Draws the rectangle (x0, y0)–(x1, y1) in screen units with texture
// coordinates (s0, t0) at the first corner and (s1, t1) at the opposite
// one, binding the quad's layout and vertex shader where they differ from
// the last bound. The caller has set the pixel shader, textures and other
// states. Nothing is drawn while the layout or the vertex shader is 0.
void DrawScreenQuad(f32 x0, f32 y0, f32 x1, f32 y1, f32 s0, f32 t0, f32 s1, f32 t1);
// The mapping of a screen coordinate into clip space.
f32 ScreenQuadClipX(f32 x);
f32 ScreenQuadClipY(f32 y);

// Entries of the image's class tables that do nothing.
void RenderNoOpA();
void RenderNoOpB();
void RenderNoOpC();

namespace RenderStates {
void DisableStencil();
// Render target 0's blend word 0x01010101, in the graphics runtime's
// encoding.
void SetDefaultBlend();
void DisableAlphaTest();
void EnableColorWrites();
// Unbinds the remembered vertex layout, when there is one.
void ClearVertexLayout();
// The table entry that forwards to the stencil defaults.
void EnableStencilMarkEntry();
}  // namespace RenderStates
