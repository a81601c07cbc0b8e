#pragma once

// The shader compiler the game links: source text in, a compiled code
// buffer out. Nothing here runs shaders (the graphics runtime records what
// it is given), so "compiling" checks what a compiler would refuse outright
// (no text, an unknown profile, no entry point of that name) and hands back
// code the graphics runtime accepts: a tagged header and the source text.

#include <string_view>
#include <type_traits>
#include <vector>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

// The compiler's output buffer, in guest memory.
struct ShaderCodeBuffer {
  tol::be<tol::u32> data;  // +0: the code
  tol::be<tol::u32> size;  // +4: its size in bytes
};
static_assert(sizeof(ShaderCodeBuffer) == 8);
static_assert(std::is_trivially_copyable_v<ShaderCodeBuffer>);

// The header word the code starts with: 'PS30' or 'VS30' by the profile.
inline constexpr tol::u32 kPixelShaderCodeTag = 0x50533330;
inline constexpr tol::u32 kVertexShaderCodeTag = 0x56533330;

inline constexpr tol::s32 kShaderCompileOk = 0;
inline constexpr tol::s32 kShaderCompileFailed = static_cast<tol::s32>(0x80004005);
inline constexpr tol::s32 kShaderCompileOutOfMemory = static_cast<tol::s32>(0x8007000E);
// Longest source text taken.
inline constexpr tol::u32 kMaxShaderSource = 64 * 1024;

// Compiles `length` bytes of source at `source` for the entry point and
// profile (zero-terminated guest texts: "ps_3_0", "vs_3_0" and the like).
// On success *code is a ShaderCodeBuffer; otherwise *code is 0 and the
// answer a failure status. `code` may be null (nothing is handed back).
tol::s32 ShaderCompilerCompileSource(tol::u32 source, tol::u32 length, tol::u32 entry, tol::u32 profile,
                                     tol::be<tol::u32>* code);
// The code the compiler makes of a text that compiles for the profile: the
// profile's tag word, then the text. Empty for a profile it does not know.
// Tools use it to write precompiled shader files.
std::vector<tol::u8> ShaderCompilerMicrocode(std::string_view profile, std::string_view text);
// Releases a buffer ShaderCompilerCompileSource handed back; 0 is ignored.
void ShaderCompilerReleaseBuffer(tol::u32 code);
// Buffers handed back and not yet released (leak checks).
tol::u32 ShaderCompilerLiveBuffers();
