#pragma once

// The two-dimensional queue's shader texts, compiled once at start-up.
// Vertex shaders by slot: 0 textured, 1 coloured, 2 textured with the
// frame's limits, 3 opaque. Pixel shaders A to E are slots 0 to 4.

namespace queue_shaders {

inline constexpr char kEntry[] = "main";
inline constexpr char kVertexProfile[] = "vs_3_0";
inline constexpr char kPixelProfile[] = "ps_3_0";

// c0..c3: the overlay projection.
inline constexpr char kVertex0[] =
    "float4x4 Projection : register(c0);\n"
    "struct In { float3 p : POSITION; float2 uv : TEXCOORD0; float4 c : COLOR0; };\n"
    "struct Out { float4 p : POSITION; float2 uv : TEXCOORD0; float4 c : COLOR0; };\n"
    "Out main(In i) { Out o; o.p = mul(float4(i.p, 1), Projection); o.uv = i.uv; o.c = i.c; return o; }\n";
inline constexpr char kVertex1[] =
    "float4x4 Projection : register(c0);\n"
    "struct In { float3 p : POSITION; float4 c : COLOR0; };\n"
    "struct Out { float4 p : POSITION; float4 c : COLOR0; };\n"
    "Out main(In i) { Out o; o.p = mul(float4(i.p, 1), Projection); o.c = i.c; return o; }\n";
inline constexpr char kVertex2[] =
    "float4x4 Projection : register(c0);\n"
    "struct In { float3 p : POSITION; float2 uv : TEXCOORD0; float4 c : COLOR0; float4 limits : TEXCOORD1; };\n"
    "struct Out { float4 p : POSITION; float2 uv : TEXCOORD0; float4 c : COLOR0; float4 limits : TEXCOORD1; };\n"
    "Out main(In i) { Out o; o.p = mul(float4(i.p, 1), Projection); o.uv = i.uv; o.c = i.c;\n"
    "  o.limits = i.limits; return o; }\n";
inline constexpr char kVertex3[] =
    "float4x4 Projection : register(c0);\n"
    "struct In { float3 p : POSITION; float2 uv : TEXCOORD0; float4 c : COLOR0; float2 uv2 : TEXCOORD2; };\n"
    "struct Out { float4 p : POSITION; float2 uv : TEXCOORD0; float4 c : COLOR0; float2 uv2 : TEXCOORD2; };\n"
    "Out main(In i) { Out o; o.p = mul(float4(i.p, 1), Projection); o.uv = i.uv; o.c = i.c; o.uv2 = i.uv2;\n"
    "  return o; }\n";

// A: texture within the frame's limits, times the colour.
inline constexpr char kPixelA[] =
    "sampler2D Texture : register(s0);\n"
    "float4 main(float2 uv : TEXCOORD0, float4 c : COLOR0, float4 limits : TEXCOORD1) : COLOR {\n"
    "  return tex2D(Texture, clamp(uv, limits.xz, limits.yw)) * c; }\n";
// B: texture times the colour.
inline constexpr char kPixelB[] =
    "sampler2D Texture : register(s0);\n"
    "float4 main(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR { return tex2D(Texture, uv) * c; }\n";
// C: the colour alone.
inline constexpr char kPixelC[] = "float4 main(float4 c : COLOR0) : COLOR { return c; }\n";
// D: opaque texture.
inline constexpr char kPixelD[] =
    "sampler2D Texture : register(s0);\n"
    "float4 main(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR {\n"
    "  return float4(tex2D(Texture, uv).rgb * c.rgb, 1); }\n";
// E: opaque, the first texture times the second.
inline constexpr char kPixelE[] =
    "sampler2D Texture : register(s0);\n"
    "sampler2D Second : register(s1);\n"
    "float4 main(float2 uv : TEXCOORD0, float4 c : COLOR0, float2 uv2 : TEXCOORD2) : COLOR {\n"
    "  return float4(tex2D(Texture, uv).rgb * tex2D(Second, uv2).rgb * c.rgb, 1); }\n";

}  // namespace queue_shaders
