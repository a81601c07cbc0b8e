#pragma once

// The shader compiler the game links: source text in, a compiled code
// object and a messages object out. Nothing here runs shaders (the graphics
// runtime records what it is given), so "compiling" checks what a compiler
// would refuse outright (no text, an unknown profile, no entry point of
// that name) and hands back code the graphics runtime accepts: a header
// naming the profile and the text's hash, then the source text
// (shader_microcode.h).
//
// Both result objects live in guest memory and start with a class table
// whose slots the game's code calls: +8 releases the object, +12 answers
// its data address, +16 its size in bytes.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"
#include "platform/shader/shader_microcode.h"

struct ShaderCompilerObject {
  tol::be<tol::u32> table;  // +0
  tol::be<tol::u32> data;   // +4
  tol::be<tol::u32> size;   // +8
};
static_assert(sizeof(ShaderCompilerObject) == 12);
static_assert(std::is_trivially_copyable_v<ShaderCompilerObject>);

inline constexpr tol::u32 kShaderObjectReleaseSlot = 8;
inline constexpr tol::u32 kShaderObjectDataSlot = 12;
inline constexpr tol::u32 kShaderObjectSizeSlot = 16;

inline constexpr tol::s32 kShaderCompileOk = 0;
inline constexpr tol::s32 kShaderCompileFailed = static_cast<tol::s32>(0x80004005);
inline constexpr tol::s32 kShaderCompileOutOfMemory = static_cast<tol::s32>(0x8007000E);
// Longest source text taken.
inline constexpr tol::u32 kMaxShaderSource = 64 * 1024;
// A text holding this fails to compile, with a message naming it.
inline constexpr char kShaderCompileFailMarker[] = "#error";
// The wrapper's parameter block.
inline constexpr tol::u32 kShaderCompileParameterSize = 68;

// Compiles `length` bytes of text for the entry point and profile
// (zero-terminated guest texts: "ps_3_0", "vs_3_0" and the like). Macros,
// the include handler and the flags are taken and not used. Each out
// argument is the guest address of a word, or 0 when not wanted: on
// success the code object goes to `code_out`; a failure stores 0 there and
// answers a negative status, with the reason in a messages object at
// `messages_out`. A compile that succeeds stores a new ShaderConstantTable
// at `constants_out` (shader_constant_table.h); a failure stores 0. Thread-safe; the same text gives the same code.
tol::s32 ShaderCompilerCompileSource(tol::u32 text, tol::u32 length, tol::u32 macros, tol::u32 include, tol::u32 entry,
                                     tol::u32 profile, tol::u32 flags, tol::u32 code_out, tol::u32 messages_out,
                                     tol::u32 constants_out);
// The wrapper the shader builds call: the same, with a parameter block of
// kShaderCompileParameterSize bytes (passed all zero; not used).
tol::s32 ShaderCompilerCompile(tol::u32 text, tol::u32 length, tol::u32 macros, tol::u32 include, tol::u32 entry,
                               tol::u32 profile, tol::u32 flags, tol::u32 code_out, tol::u32 messages_out,
                               tol::u32 constants_out, tol::u32 parameters);

// A result object's data address and size, and its release (0 is ignored),
// as the object's table slots answer them.
tol::u32 ShaderCompilerObjectData(tol::u32 object);
tol::u32 ShaderCompilerObjectSize(tol::u32 object);
void ShaderCompilerReleaseObject(tol::u32 object);

// The code the compiler makes of a text that compiles for the profile
// (shader_microcode.h). Empty for a profile it does not know.
// Tools use it to write precompiled shader files.
std::vector<tol::u8> ShaderCompilerMicrocode(std::string_view profile, std::string_view text);

// What the compiler keeps of each compile, for callers and tests: the
// text as compiled, its profile and entry point, the status and the code
// handed back (empty on failure). Each record is kept under a key: the
// words the caller named before compiling (a shader build names its cache
// entry's description words), else the text's 64-bit hash. A later compile
// under the same key replaces the record, so a run keeps one per key.
struct ShaderCompileRecord {
  std::string key;
  std::string text;
  std::string profile;
  std::string entry;
  tol::s32 status = 0;
  std::vector<tol::u8> code;
};
// Names the key of the next compile on this thread (`size` bytes of guest
// memory at `words`); the compile takes it, so a key serves one compile.
void ShaderCompilerKeyNextCompile(tol::u32 words, tol::u32 size);
// The key a compile without a named key is kept under.
std::string ShaderCompilerTextKey(std::string_view text);
// The latest record under `key`, or nothing.
std::optional<ShaderCompileRecord> ShaderCompilerFindCompiled(std::string_view key);
// The key a caller named for the compile that handed back exactly this
// code (the latest such record), or nothing when no compile under a named
// key made it.
std::optional<std::string> ShaderCompilerNamedKeyOfCode(const std::vector<tol::u8>& code);
// Records kept now.
size_t ShaderCompilerKeptCount();
// Compiles since the address space began, kept or failed: a caller that
// finds its shaders again compiles none.
tol::u64 ShaderCompilerCompileCount();

// Tests: while set, every compile fails with a message.
void ShaderCompilerSetFailing(bool failing);
// Result objects handed back and not yet released (leak checks).
tol::u32 ShaderCompilerLiveBuffers();
