#pragma once

// The two static shader-source generators as the shader cache reaches them
// outside a build: the name part each gives the precompiled shader files.

#include "port/generated/default/orvendrake_pch.h"

// The generator objects; each holds its class table and nothing else.
inline constexpr u32 kVertexShaderGeneratorObject = 0x82532BD0;
inline constexpr u32 kPixelShaderGeneratorObject = 0x82532BD4;

// The query slots of their class tables that answer the file tag.
inline constexpr u32 kVertexFileTagSlot = 16;
inline constexpr u32 kPixelFileTagSlot = 12;

// The file tag: the address of a text, through the generator's class table.
// A generator without a table, or a slot nothing is registered at, answers
// 0 (logged).
namespace VertexShaderGenerator {
u32 GetFileTag();
}  // namespace VertexShaderGenerator

namespace PixelShaderGenerator {
u32 GetFileTag();
}  // namespace PixelShaderGenerator

namespace ShaderGenerators {
// The frame's shader-dump check. Least form: dumping generated shader
// sources is not built yet; the call is recorded in the kit's call log.
void DumpIfRequested();
}  // namespace ShaderGenerators
