#pragma once

// The shader set the draw queue draws its buffer items with (the interface
// particle effect's among them): a vertex layout over the 24-byte particle
// vertex, a vertex shader and a pixel shader, made once by the renderer's
// set-up and kept in three globals that every buffer item copies.

#include "port/generated/default/orvendrake_pch.h"

namespace BufferItemShaders {

// guest 0x8267D040, 0x8267D044, 0x8267D048: the layout, the vertex shader
// and the pixel shader (the draw queue's MeshItemShaders).
inline constexpr u32 kShaderGlobals = 0x8267D040;

// The image's element table and microcode, as port data: the vertex is
// position (two floats), size (two floats), the growing value (one float)
// and the colour word (buffer_item_shaders.cpp); the microcode is what the
// shader compiler makes of these texts.
inline constexpr char kVertexProfile[] = "vs_3_0";
inline constexpr char kPixelProfile[] = "ps_3_0";
// Four vertices a particle: the vertex index picks the particle's record
// and the corner. c0..c3: the sprite's corner coordinates, c4..c7: the
// quad's corner offsets (-1 to 1), c8..c11: the item's matrix rows.
inline constexpr char kVertexText[] =
    "float4 Corners[4] : register(c0);\n"
    "float4 Offsets[4] : register(c4);\n"
    "float4x4 Transform : register(c8);\n"
    "struct Out { float4 p : POSITION; float2 uv : TEXCOORD0; float4 c : COLOR0; };\n"
    "Out main(int index : INDEX) {\n"
    "  float4 pos, size, grow, colour; int particle = index / 4; int corner = index % 4;\n"
    "  asm { vfetch pos, particle, position0; vfetch size, particle, texcoord0;\n"
    "        vfetch grow, particle, texcoord1; vfetch colour, particle, color0; };\n"
    "  float2 p = pos.xy + Offsets[corner].xy * 0.5 * size.xy;\n"
    "  Out o; o.p = mul(float4(p, grow.x, 1), Transform); o.uv = Corners[corner].xy; o.c = colour; return o; }\n";
inline constexpr char kPixelText[] =
    "sampler2D Texture : register(s0);\n"
    "float4 main(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR { return tex2D(Texture, uv) * c; }\n";

// guest 0x824C9120: makes the layout and the two shaders into the globals.
void Create();

}  // namespace BufferItemShaders
