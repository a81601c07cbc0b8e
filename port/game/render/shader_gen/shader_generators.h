#pragma once

// The two static shader-source generators: the source text and parameter-
// binding words of a build, and the name part each gives the precompiled
// shader files.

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

// What a generator writes through. The caller points the cursor into its
// text buffer (kShaderSourceBufferSize bytes) and clears the count; the
// generator appends its text, leaves the cursor at the end, sets the count
// and stores the binding block it allocated (allocator A) through the slot.
struct ShaderSourceOutput {
  be<u32> cursor;
  be<u32> bindingCount;
  be<u32> bindingSlot;  // the entry's binding-block word, or 0: no block wanted
};
static_assert(sizeof(ShaderSourceOutput) == 12);

inline constexpr u32 kShaderSourceBufferSize = 16384;
// The function every generated text defines for the compiler.
inline constexpr char kShaderSourceEntryName[] = "main";

// A for the descriptions whose flags are exactly 0x80000003 or 0x88000003,
// B for the others. Least form: a short fixed text per generator carrying
// the description's keyed words in a comment line; the vertex texts bind
// the world matrix (binding code 14), the pixel texts bind nothing.
void GeneratePixelShaderSourceA(u32 description, u32 output);
void GeneratePixelShaderSourceB(u32 description, u32 output);
void GenerateVertexShaderSourceA(u32 description, u32 output);
void GenerateVertexShaderSourceB(u32 description, u32 output);

// The binding code the vertex texts ask for: the world matrix.
inline constexpr u32 kWorldMatrixBinding = 14;
