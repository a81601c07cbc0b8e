#pragma once

// One translated shader as the disk cache keeps it, a file a shader:
//
//   +0   8 bytes  kHostShaderFileMagic
//   +8   u32      kHostShaderTranslatorVersion
//   +12  u8       stage (0 vertex, 1 pixel), then three zero bytes
//   +16  u64      ShaderTextHash of the source text
//   +24  u32      source text length t
//   +28  u32      GLSL length g
//   +32  t bytes  the source text
//   ..   g bytes  the GLSL
//   ..   u64      FNV-1a of every byte before it
//
// Little-endian (a host file, never guest data). The file holds the whole
// source text, so a file another text made (a hash shared by two texts, a
// file copied over) is refused, never taken for this one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/types.h"
#include "platform/shader/translate/shader_translator.h"

inline constexpr char kHostShaderFileMagic[8] = {'O', 'R', 'V', 'H', 'S', 'H', 'D', 'R'};
// Changes whenever a translation of the same text would change.
inline constexpr tol::u32 kHostShaderTranslatorVersion = 3;
inline constexpr size_t kHostShaderFileHeaderSize = 32;
// Longest GLSL a file may claim (a translation is a few times its text).
inline constexpr tol::u32 kHostShaderMaxGlsl = 1024 * 1024;

std::vector<tol::u8> HostShaderFileBytes(const HostShader& shader, std::string_view text);

// The GLSL a file holds for this stage and text, or why it cannot be taken
// (too short or long, not a cache file, another translator's, another
// stage's or text's, damaged).
struct HostShaderFileRead {
  std::optional<std::string> glsl;
  std::string fault;
  // The fault is only that another version of the translator wrote it: a
  // file to replace, not a damaged one.
  bool stale = false;
};
HostShaderFileRead ReadHostShaderFile(const std::vector<tol::u8>& bytes, HostShaderStage stage, std::string_view text);

// The file's name in the cache folder: stage and text hash.
std::string HostShaderFileName(HostShaderStage stage, tol::u64 text_hash);
