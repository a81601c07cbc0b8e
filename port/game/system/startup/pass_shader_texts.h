#pragma once

// The title's own texts for the frame renderer's precompiled pixel shaders
// that its frames draw through: the title's image carries, at the places
// the quad shader set and the holders create them from, what the stand-in
// shader compiler makes of these texts (ps_3_0, every constant and sampler
// at the register its pass loads). Game data carries console microcode at
// those places, which the runtime keeps by its address and the host does
// not draw.
//
// Each reads the screen quad's texture coordinate; the passes bind their
// textures and load their registers as follows.

#include "kit/core/types.h"

namespace pass_shaders {

// The tinted texture draw through the quad set's second shader (the one
// its mode byte picks after construction): the texture on sampler 0 times
// the colour in register 0, white when the caller gives none. The copies
// of the captured picture and last frame's eighth-size picture go through
// it.
inline constexpr char kTintedCopyText[] =
    "sampler2D source : register(s0);\n"
    "float4 tint : register(c0);\n"
    "float4 main(float2 uv : TEXCOORD0) : COLOR0 {\n"
    "  return tex2D(source, uv) * tint;\n"
    "}\n";

// The final composite of a view. Its pass binds the scene picture on
// sampler 0; the second collector's half-size picture on sampler 1, to lay
// over the scene by its alpha times the second scalar; the first
// collector's half-size picture and its quarter- and eighth-size
// reductions on samplers 2 to 4, to add as glow weighted by registers 0 to
// 2 times the first scalar; the tint in register 3, the bias in register 4
// and the two scalars (x, y) in register 5. The title draws into neither
// collector: the second's picture stays clear (alpha 0) and the first's
// black, its reductions too, so neither changes the scene and the text
// reads only what the result needs: the scene tinted by register 3, plus
// register 4 (four reads a pixel fewer on the host). A title that draws
// into a collector needs its picture read again.
inline constexpr char kCompositeText[] =
    "sampler2D scene : register(s0);\n"
    "float4 tint : register(c3);\n"
    "float4 bias : register(c4);\n"
    "float4 main(float2 uv : TEXCOORD0) : COLOR0 {\n"
    "  return tex2D(scene, uv) * tint + bias;\n"
    "}\n";

// The 5 x 5 filter that reduces a picture to the next smaller target: the
// sum of 25 taps of the texture on sampler 0, tap k from register k (x, y:
// its offset in texture coordinates, z: its weight), tap 5r + c at column
// c's and row r's offsets. Read as the title lays its taps out, in 9 reads
// instead of 25: a tap's weight is its row's times its column's (the sums
// of the weights down each column and along each row give them), and along
// each axis taps 0 and 2 lie on the pixel's centre and taps 1 and 3 a texel
// before and after it. Each reduction halves its picture, so these taps lie
// on texel edges, where the linear sampler the pass binds reads the mean of
// the two texels beside them: together they weigh the four texels around
// the centre, which two reads take, each an inner texel and its outer
// neighbour in the ratio of their weights. Tap 4 is read as it is.
inline constexpr tol::u32 kFilterTaps = 25;
inline constexpr char kFilterText[] =
    "sampler2D source : register(s0);\n"
    "float4 taps[25] : register(c0);\n"
    "float4 main(float2 uv : TEXCOORD0) : COLOR0 {\n"
    "  float2 w[5];\n"
    "  for (int i = 0; i < 5; i++) {\n"
    "    w[i] = float2(0, 0);\n"
    "  }\n"
    "  for (int r = 0; r < 5; r++) {\n"
    "    for (int c = 0; c < 5; c++) {\n"
    "      w[c].x = w[c].x + taps[5 * r + c].z;\n"
    "      w[r].y = w[r].y + taps[5 * r + c].z;\n"
    "    }\n"
    "  }\n"
    "  float total = w[0].x + w[1].x + w[2].x + w[3].x + w[4].x;\n"
    "  float2 before = float2(taps[1].x, taps[5].y);\n"
    "  float2 after = float2(taps[3].x, taps[15].y);\n"
    "  float2 halfTexel = (after - before) * 0.25;\n"
    "  float2 centre = (w[0] + w[2]) * 0.5;\n"
    "  float2 a = w[1] + centre;\n"
    "  float2 b = w[3] + centre;\n"
    "  float2 at0 = before + halfTexel * centre / max(a, 1e-30);\n"
    "  float2 at1 = after - halfTexel * centre / max(b, 1e-30);\n"
    "  float2 at2 = float2(taps[4].x, taps[20].y);\n"
    "  float3 wx = float3(a.x, b.x, w[4].x) / (total != 0 ? total : 1);\n"
    "  float3 wy = float3(a.y, b.y, w[4].y);\n"
    "  float3 x = float3(at0.x, at1.x, at2.x);\n"
    "  float3 y = float3(at0.y, at1.y, at2.y);\n"
    "  float4 sum = float4(0, 0, 0, 0);\n"
    "  for (int j = 0; j < 3; j++) {\n"
    "    for (int k = 0; k < 3; k++) {\n"
    "      sum = sum + tex2D(source, uv + float2(x[k], y[j])) * (wx[k] * wy[j]);\n"
    "    }\n"
    "  }\n"
    "  return sum;\n"
    "}\n";

inline constexpr char kProfile[] = "ps_3_0";

}  // namespace pass_shaders
