#pragma once

// The two static shader-source generators: the source text and parameter-
// binding words of a build, and the name part each gives the precompiled
// shader files.

#include <string_view>

#include "port/game/render/shader_gen/shader_text.h"
#include "port/generated/default/orvendrake_pch.h"

// The generator objects; each holds its class table and nothing else.
inline constexpr u32 kVertexShaderGeneratorObject = 0x82532BD0;
inline constexpr u32 kPixelShaderGeneratorObject = 0x82532BD4;

// The query slots of their class tables that answer the file tag.
inline constexpr u32 kVertexFileTagSlot = 16;
inline constexpr u32 kPixelFileTagSlot = 12;

// The generators' cache names, which the shader cache-file names carry.
inline constexpr char kPixelGeneratorCacheName[] = "xpu";
inline constexpr char kVertexGeneratorCacheName[] = "xvu";

// The file tag (cache name): the address of a text, through the generator's
// class table. The port's generators are host code with no table; a
// generator without one answers its own cache name. A table without the
// slot answers 0 (logged).
namespace VertexShaderGenerator {
u32 GetFileTag();
// Writes the text of the fixed vertex shader number 5 at the output's
// cursor; the request word is the description's feature bits. Least form:
// one fixed text that passes positions through, naming the request word in
// a comment line.
void WriteFixedText(u32 request, u32 output);
}  // namespace VertexShaderGenerator

namespace PixelShaderGenerator {
u32 GetFileTag();
}  // namespace PixelShaderGenerator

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
