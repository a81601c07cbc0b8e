#pragma once

// The fixed texts and microcode of the shader building and the shader sets:
// the fixed pixel shader's source, the built-in shaders' microcode, the
// build header, names, entry point and profiles, and what the cache-file
// names are made of. The game image holds its own; these are the port's.

#include <string_view>

#include "port/game/render/shader_gen/shader_generators.h"
#include "port/generated/default/orvendrake_pch.h"

// The fixed pixel shader: a straight copy of the screen texture.
inline constexpr std::string_view kFixedPixelShaderSource =
    "sampler2D screen : register(s0);\n"
    "float4 main(float2 uv : TEXCOORD0) : COLOR0\n"
    "{\n"
    "    return tex2D(screen, uv) * 1.0f;\n"
    "}\n\n";
static_assert(kFixedPixelShaderSource.size() == 119);

// A build's first line names it; vertex builds without a name use the
// default name.
inline constexpr char kShaderHeaderFormat[] = "// %s\n";
inline constexpr char kDefaultShaderBuildName[] = "unnamed";
inline constexpr char kFixedPixelRegistrationName[] = "fixed pixel shader";
inline constexpr char kPixelShaderProfile[] = "ps_3_0";
inline constexpr char kVertexShaderProfile[] = "vs_3_0";
// The built-in vertex shaders, numbers 1 to 4.
inline constexpr u32 kBuiltInVertexShaderCount = 4;

// Cache-file names: prefix, directory, set name, generator cache name, the
// number 0 and the kind suffix, in that order.
inline constexpr char kShaderCacheFileNameFormat[] = "%s%s%s_%s_%d%s";
inline constexpr char kShaderCacheResourcePrefix[] = "";
inline constexpr char kShaderCacheStartupPrefix[] = "game:\\";
inline constexpr char kShaderCacheDirectory[] = "shaders\\";
inline constexpr char kPixelCacheFileSuffix[] = ".psc";
inline constexpr char kVertexCacheFileSuffix[] = ".vsc";
// What the resource loader tells vertex cache files by: the separator
// before the vertex generator's cache name.
inline constexpr char kVertexCacheFileMarker[] = "_xvu";
static_assert(std::string_view(kVertexCacheFileMarker).substr(1) == kVertexGeneratorCacheName);
// The set whose files the start-up load reads; six letters.
inline constexpr char kDefaultShaderSetName[] = "common";
static_assert(sizeof(kDefaultShaderSetName) == 7);
inline constexpr u32 kShaderSetNameBufferSize = 256;

// Guest addresses of the texts above, for the compiler, the formatter and
// the graphics runtime.
namespace ShaderTexts {
u32 FixedPixelSource();
u32 HeaderFormat();
u32 DefaultBuildName();
u32 FixedPixelRegistrationName();
u32 EntryName();
u32 PixelProfile();
u32 VertexProfile();
u32 FileNameFormat();
u32 ResourcePrefix();
u32 StartupPrefix();
u32 Directory();
u32 PixelSuffix();
u32 VertexSuffix();
u32 DefaultSetName();

// Built-in microcode: the pixel block, and vertex blocks 1 to 4 (0 and
// numbers past 4 answer 0).
u32 BuiltInPixelMicrocode();
u32 BuiltInPixelMicrocodeSize();
u32 BuiltInVertexMicrocode(u32 number);
u32 BuiltInVertexMicrocodeSize(u32 number);
}  // namespace ShaderTexts
