#pragma once

// The two static shader-source generators: the source text and parameter-
// binding words of a build, and the name part each gives the precompiled
// shader files.

#include <string_view>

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

// The generators write through ShaderSourceAppend, which keeps to the end
// its thread's builder set: text that would pass it is not written and the
// build is marked overflowed. Without bounds (end 0) nothing is limited.
class ShaderSourceBounds {
 public:
  explicit ShaderSourceBounds(u32 end);
  ~ShaderSourceBounds();
  ShaderSourceBounds(const ShaderSourceBounds&) = delete;
  ShaderSourceBounds& operator=(const ShaderSourceBounds&) = delete;
  bool overflowed() const;

 private:
  u32 previous_end_;
  bool previous_overflowed_;
};
// Appends at the output's cursor and advances it; false (nothing written)
// when the text does not fit.
bool ShaderSourceAppend(u32 output, std::string_view text);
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
