#pragma once

// The depth restore pass: puts one render-target set's resolved depth back
// into EDRAM under another set's depth surface. It reads the resolved depth
// texture as 32-bit colour, draws it into a colour surface placed where the
// destination depth surface lies, then draws again with depth tests on so
// the GPU rebuilds its hierarchical depth from the restored values. The
// frame renderer keeps one pass per pair of sets.

#include <type_traits>

#include "platform/gpu/gpu_types.h"
#include "port/generated/default/orvendrake_pch.h"

struct DepthRestorePass {
  GpuTextureHeader texture;  // +0: the source set's resolved depth, read as ARGB
  be<u32> colourSurface;     // +52: made by the pass; 0 when none
  be<u32> depthSurface;      // +56: the destination set's (not owned)
  be<f32> widthRatio;        // +60: source width / destination width
  be<f32> heightRatio;       // +64

  // Clears the surface fields, makes the shared shaders and layout when
  // they are missing, then CreateTarget.
  static void Init(u32 pass, u32 source, u32 destination);
  // Releases the colour surface it held, points the texture at the source
  // set's depth memory, makes a colour surface at the destination depth
  // surface's place in EDRAM and keeps the ratios. A failed creation, or a
  // missing set, leaves no surface, and Draw then does nothing.
  static void CreateTarget(u32 pass, u32 source, u32 destination);
  // The restore's two draws on the game's device, then the frame's usual
  // depth, hierarchical-depth and sampler states again.
  static void Draw(u32 pass);

  // The frame-target code's names for the same three operations.
  static void Construct(u32 pass, u32 source, u32 destination) { Init(pass, source, destination); }
  static void Bind(u32 pass, u32 source, u32 destination) { CreateTarget(pass, source, destination); }
  static void Apply(u32 pass) { Draw(pass); }
};
static_assert(sizeof(DepthRestorePass) == 68);
static_assert(offsetof(DepthRestorePass, colourSurface) == 52 && offsetof(DepthRestorePass, heightRatio) == 64);
static_assert(std::is_trivially_copyable_v<DepthRestorePass>);

using DepthDownsampler = DepthRestorePass;

// The texture format the pass reads depth as: ARGB, 8 bits a channel.
inline constexpr u32 kDepthRestoreFormat = 0x18280186;

// The port's texts of the two shaders: the rectangle's corners are clip
// space (A = -1, B = 1), mapped onto the whole source texture (its top row
// at the top), and each pixel is the source's 32-bit texel as it is, point
// sampled on sampler 0. Register 0's ratios are not needed by a fetch in
// texture coordinates.
inline constexpr char kDepthRestoreVertexText[] =
    "struct Output {\n"
    "  float4 position : POSITION;\n"
    "  float2 uv : TEXCOORD0;\n"
    "};\n"
    "Output main(float2 corner : POSITION) {\n"
    "  Output o;\n"
    "  o.position = float4(corner, 0.0, 1.0);\n"
    "  o.uv = float2(0.5 + 0.5 * corner.x, 0.5 - 0.5 * corner.y);\n"
    "  return o;\n"
    "}\n";
inline constexpr char kDepthRestorePixelText[] =
    "sampler2D depth : register(s0);\n"
    "float4 main(float2 uv : TEXCOORD0) : COLOR0 {\n"
    "  return tex2D(depth, uv);\n"
    "}\n";

// What the pass takes from the game image: the corner coordinates A and B
// of its rectangle, the constant K of its register 0 and the two shaders'
// microcode. The port's image holds placeholders (a full-screen rectangle
// and the stand-in compiler's code of the texts above); a loaded image
// brings its own, and tests set what they need.
struct DepthRestoreImage {
  be<f32> cornerA;
  be<f32> cornerB;
  be<f32> constantK;
  be<u32> vertexShaderCode;  // guest address of the microcode
  be<u32> vertexShaderSize;
  be<u32> pixelShaderCode;
  be<u32> pixelShaderSize;
};
DepthRestoreImage& DepthRestoreImageData();

// The shared objects the first Init makes; they live for the whole run.
be<u32>& DepthRestoreVertexShader();
be<u32>& DepthRestorePixelShader();
be<u32>& DepthRestoreVertexLayout();
