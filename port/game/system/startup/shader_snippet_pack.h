#pragma once

// The vertex and pixel generators' snippet formats as a title's image
// carries them: HLSL fragments at the addresses the generators read, so
// that the texts they append for a material compile. Each format is a
// fragment that is valid where the assembly places it: constants declared
// with register(c%d) at the registers the generator passes, structure
// members, and comment lines that carry the values of the body's
// statements; each assembly a complete program with an entry point `main`.
// The title's image and the tests' images place the same pack.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/types.h"

namespace shader_snippets {

// A format's address and the kinds of the values the generator passes it,
// in order: 'd' an integer word, 'x' one in hexadecimal, 's' a guest text,
// 'g' a double.
struct Snippet {
  tol::u32 address;
  std::string_view values;
};
struct PackText {
  tol::u32 address;
  std::string text;  // placed with its terminating zero
};
struct PackWord {
  tol::u32 address;
  tol::u32 value;
};

// The last three hex digits of an address: the names and comments that
// must fit where formats lie a few bytes apart.
std::string ShortForm(tol::u32 address);

// The vertex generator: every format it appends, its assembly, and the
// wide assertion texts that lie between them (expression, file).
inline constexpr tol::u32 kVertexAssembly = 0x820B29B8;
std::span<const Snippet> VertexSnippets();
std::span<const tol::u32> VertexAssertionTexts();
// The bytes a placed vertex address has before the next one.
tol::u32 VertexRoom(tol::u32 address);
// The assembly and every format. The position transform, feature 0's
// constant, is one row-major 4x4 matrix: position times matrix, one
// register per row.
std::vector<PackText> VertexHlsl();

// The pixel generator: every format it appends, its assembly, the texts it
// passes by address, its wide assertion texts, and the tables of names,
// operation formats and component texts it reads.
inline constexpr tol::u32 kPixelAssembly = 0x820A9EF0;
inline constexpr tol::u32 kPixelNames = 0x82526A88;  // six names of 32 bytes
inline constexpr tol::u32 kPixelNameCount = 6;
inline constexpr tol::u32 kPixelOperationFormats = 0x82526A2C;  // sixteen text addresses
inline constexpr tol::u32 kPixelOperationFormatCount = 16;
inline constexpr tol::u32 kPixelComponentTexts = 0x82526A74;  // four text addresses
inline constexpr tol::u32 kPixelComponentTextCount = 4;
std::span<const Snippet> PixelSnippets();
std::span<const tol::u32> PixelPassedTexts();
std::span<const tol::u32> PixelAssertionTexts();
tol::u32 PixelRoom(tol::u32 address);
// What the texts passed by address, the names and the component texts
// read.
std::string PixelPassedText(tol::u32 address);
std::string PixelName(tol::u32 index);
std::string PixelComponentText(tol::u32 index);

// The pixel pack: the assembly (whose program reads its own constant
// ps_base at register(c255)), every format (the stage, binding and
// seven-register constants declared with register(c%d), the value list,
// operation and slot pieces without a line end as they go into one comment
// line, every other format a comment line with its values), the passed
// texts and the names; the operation formats and the component texts from
// `data` on (kPixelHlslDataSize bytes), with the table words naming them.
inline constexpr tol::u32 kPixelHlslDataSize = 256;
struct Pack {
  std::vector<PackText> texts;
  std::vector<PackWord> words;
};
Pack PixelHlsl(tol::u32 data);

}  // namespace shader_snippets
