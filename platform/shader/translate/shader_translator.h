#pragma once

// The host shader of a kept shader text: the vs_3_0/ps_3_0-style HLSL the
// shader compiler keeps, translated to GLSL 4.50 core through SPIR-V, and
// placed as host_shader_abi.h says, so that the game's constant writes,
// texture units and a vertex and a pixel shader translated apart meet the
// back end where it binds them.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "kit/core/types.h"

enum class HostShaderStage : tol::u8 { kVertex, kPixel };

struct HostShader {
  HostShaderStage stage;
  std::string glsl;        // GLSL 4.50 core, placed as host_shader_abi.h says
  tol::u64 text_hash = 0;  // ShaderTextHash of the source text
};

// The host shader for a kept shader text: from the memory cache, the disk
// cache or translated now; null when the text does not translate (one
// warning per text, naming `name` and the translator's first error line).
// Thread-safe.
std::shared_ptr<const HostShader> HostShaderForText(HostShaderStage stage, std::string_view text,
                                                    std::string_view name);

// The disk cache's folder (made on first write); empty: memory only.
void SetHostShaderCacheFolder(const std::filesystem::path& folder);

struct HostShaderCacheCounts {
  tol::u64 from_memory = 0, from_disk = 0, translated = 0, failed = 0;
};
HostShaderCacheCounts HostShaderCacheCountsNow();

// A shader the runtime was handed as console microcode with no text (a
// precompiled shader file of game data) is not translated: the first call
// for an address says so in one warning; later ones say nothing. Answers
// whether this call was the first.
bool ReportShaderWithoutText(HostShaderStage stage, tol::u32 address);

// Logs the counts at debug level, for the end of a run.
void LogHostShaderCacheCounts();

// Tests: forgets the memory cache, the counts and what was reported (the
// disk cache folder stays as set).
void ResetHostShaderCacheForTesting();
