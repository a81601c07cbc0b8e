#pragma once

// The code the stand-in shader compiler makes, and the checks the graphics
// runtime's shader creation makes of it. Big-endian, as all guest data:
//
//   +0   u32      tag (kShaderMicrocodeTag)
//   +4   8 bytes  profile name ("ps_3_0", "vs_3_0"), zero-padded
//   +12  u32      text hash, high word (FNV-1a, 64 bits)
//   +16  u32      text hash, low word
//   +20  u32      text length n
//   +24  n bytes  the source text as compiled
//
// Header-only so that the graphics runtime checks code without linking the
// compiler, and so that fixed microcode can be made at compile time.

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "kit/core/types.h"

// 'SHC1'.
inline constexpr tol::u32 kShaderMicrocodeTag = 0x53484331;
inline constexpr tol::u32 kShaderMicrocodeProfileSize = 8;
inline constexpr tol::u32 kShaderMicrocodeHeaderSize = 24;
inline constexpr tol::u32 kShaderMicrocodeProfileAt = 4;
inline constexpr tol::u32 kShaderMicrocodeHashAt = 12;
inline constexpr tol::u32 kShaderMicrocodeLengthAt = 20;

// FNV-1a, 64 bits.
constexpr tol::u64 ShaderTextHash(std::string_view text) {
  tol::u64 hash = 0xCBF29CE484222325ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

// The kind a profile name compiles for; kNone for a name this compiler
// does not know.
enum class ShaderProfileKind { kNone, kPixel, kVertex };
constexpr ShaderProfileKind ShaderProfileKindOf(std::string_view profile) {
  if (profile.size() > kShaderMicrocodeProfileSize) return ShaderProfileKind::kNone;
  if (profile.substr(0, 3) == "ps_") return ShaderProfileKind::kPixel;
  if (profile.substr(0, 3) == "vs_") return ShaderProfileKind::kVertex;
  return ShaderProfileKind::kNone;
}

namespace shader_microcode {

constexpr void PutWord(tol::u8* at, tol::u32 value) {
  at[0] = static_cast<tol::u8>(value >> 24);
  at[1] = static_cast<tol::u8>(value >> 16);
  at[2] = static_cast<tol::u8>(value >> 8);
  at[3] = static_cast<tol::u8>(value);
}

constexpr tol::u32 Word(const tol::u8* at) {
  return tol::u32{at[0]} << 24 | tol::u32{at[1]} << 16 | tol::u32{at[2]} << 8 | tol::u32{at[3]};
}

// Writes the header for `text` at `code` (kShaderMicrocodeHeaderSize bytes).
constexpr void PutHeader(tol::u8* code, std::string_view profile, std::string_view text) {
  PutWord(code, kShaderMicrocodeTag);
  for (tol::u32 i = 0; i < kShaderMicrocodeProfileSize; ++i) {
    code[kShaderMicrocodeProfileAt + i] = i < profile.size() ? static_cast<tol::u8>(profile[i]) : 0;
  }
  const tol::u64 hash = ShaderTextHash(text);
  PutWord(code + kShaderMicrocodeHashAt, static_cast<tol::u32>(hash >> 32));
  PutWord(code + kShaderMicrocodeHashAt + 4, static_cast<tol::u32>(hash));
  PutWord(code + kShaderMicrocodeLengthAt, static_cast<tol::u32>(text.size()));
}

}  // namespace shader_microcode

// Fixed microcode made at compile time from a text literal, for data the
// program supplies in place of the game image's precompiled blobs. The
// profile must be one the compiler knows.
template <size_t N>
constexpr std::array<tol::u8, kShaderMicrocodeHeaderSize + N - 1> FixedShaderMicrocode(std::string_view profile,
                                                                                       const char (&text)[N]) {
  std::array<tol::u8, kShaderMicrocodeHeaderSize + N - 1> code{};
  shader_microcode::PutHeader(code.data(), profile, std::string_view(text, N - 1));
  for (size_t i = 0; i + 1 < N; ++i) code[kShaderMicrocodeHeaderSize + i] = static_cast<tol::u8>(text[i]);
  return code;
}

// The compiled text a well-formed block carries (no checks: see
// ShaderMicrocodeFault).
inline std::string_view ShaderMicrocodeText(const tol::u8* code, tol::u32 size) {
  if (size < kShaderMicrocodeHeaderSize) return {};
  const tol::u32 length = shader_microcode::Word(code + kShaderMicrocodeLengthAt);
  if (length > size - kShaderMicrocodeHeaderSize) return {};
  return {reinterpret_cast<const char*>(code + kShaderMicrocodeHeaderSize), length};
}

// Why `size` bytes of code cannot make a shader of the kind asked for, or
// empty when they can: too short for the header, a wrong tag, a profile
// unknown or of the other kind, a text length past the end or short of it,
// a hash that is not the text's.
inline std::string_view ShaderMicrocodeFault(const tol::u8* code, tol::u32 size, ShaderProfileKind kind) {
  if (size < kShaderMicrocodeHeaderSize) return "shorter than its header";
  if (shader_microcode::Word(code) != kShaderMicrocodeTag) return "not the shader compiler's code (wrong tag)";
  // The field holds at most eight characters, so only its start tells.
  const tol::u8* profile = code + kShaderMicrocodeProfileAt;
  const ShaderProfileKind made_for = profile[1] != 's' || profile[2] != '_' ? ShaderProfileKind::kNone
                                     : profile[0] == 'p'                    ? ShaderProfileKind::kPixel
                                     : profile[0] == 'v'                    ? ShaderProfileKind::kVertex
                                                                            : ShaderProfileKind::kNone;
  if (made_for == ShaderProfileKind::kNone) return "an unknown profile";
  if (made_for != kind) return "compiled for the other kind of shader";
  const tol::u32 length = shader_microcode::Word(code + kShaderMicrocodeLengthAt);
  if (length != size - kShaderMicrocodeHeaderSize) return "a text length that does not fit its size";
  const tol::u64 hash = tol::u64{shader_microcode::Word(code + kShaderMicrocodeHashAt)} << 32 |
                        shader_microcode::Word(code + kShaderMicrocodeHashAt + 4);
  if (hash != ShaderTextHash(ShaderMicrocodeText(code, size))) return "a text hash that does not match its text";
  return {};
}
