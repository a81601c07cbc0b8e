#pragma once

// How a translated shader meets the host back end that draws with it. The
// translator places every resource by these numbers and the back end binds
// by them, so that a vertex and a pixel shader translated apart link, and
// the game's constant writes land where the shader reads them.
//
// - Float constants: one std140 uniform block a stage holding the 256
//   four-float registers as the runtime's shadows hold them, vertex at
//   binding kHostVertexConstantsBinding, pixel at kHostPixelConstantsBinding.
//   A constant sits at the register its text names (`register(cN)`), or at
//   the register the compiler's constant table gives it.
// - Samplers: a pixel shader's sN samples texture unit N; a vertex
//   shader's sN unit kHostVertexSamplerUnitBase + N.
// - Varyings: placed by semantic (HostVaryingLocation), never by order;
//   each a vec4, and a vertex shader declares and writes all
//   kHostVaryingCount of them (zeros where its text writes nothing), so any
//   vertex shader links with any pixel shader.
// - Vertex inputs: placed by the layout element's usage and usage index
//   (HostAttributeLocation), the codes of the runtime's vertex elements;
//   each declared a float vec4 (feed them as floats, normalised or not,
//   never as integer attributes).
// - The GLSL names the translation gives start with `tol_`: the constant
//   blocks `tol_VertexConstants` and `tol_PixelConstants` (one vec4[256]
//   each), the draw-state block `tol_DrawState`, the pixel outputs
//   `tol_target_N` at location N.
// - The back end's own per-draw values in one more block at
//   kHostDrawStateBinding, declared alike by both stages: the alpha test,
//   vec4 {function code, reference 0..1, enabled, 0}, and the depth offset,
//   vec4 {clip-space z added per w, 0, 0, 0}, which the vertex stage adds
//   to its position.
// - Clip space is the runtime's: upper-left origin, depth 0 to 1; the back
//   end sets the host's clip control once, so no shader flips anything.

#include <optional>
#include <string_view>

#include "kit/core/types.h"

inline constexpr tol::u32 kHostVertexConstantsBinding = 0;
inline constexpr tol::u32 kHostPixelConstantsBinding = 1;
inline constexpr tol::u32 kHostDrawStateBinding = 2;
inline constexpr tol::u32 kHostConstantRegisters = 256;

inline constexpr tol::u32 kHostPixelSamplerCount = 16;
inline constexpr tol::u32 kHostVertexSamplerUnitBase = 16;
inline constexpr tol::u32 kHostVertexSamplerCount = 4;

// TEXCOORD0..7 at 0..7, COLOR0..1 at 8..9.
inline constexpr tol::u32 kHostTexcoordVaryings = 8;
inline constexpr tol::u32 kHostColorVaryings = 2;
inline constexpr tol::u32 kHostVaryingCount = kHostTexcoordVaryings + kHostColorVaryings;

enum class HostVaryingSemantic { kTexcoord, kColor };

constexpr std::optional<tol::u32> HostVaryingLocation(HostVaryingSemantic semantic, tol::u32 index) {
  switch (semantic) {
    case HostVaryingSemantic::kTexcoord:
      if (index < kHostTexcoordVaryings) return index;
      break;
    case HostVaryingSemantic::kColor:
      if (index < kHostColorVaryings) return kHostTexcoordVaryings + index;
      break;
  }
  return std::nullopt;
}

// Vertex element usages (the runtime's GpuVertexElement::usage codes).
inline constexpr tol::u8 kHostUsagePosition = 0;
inline constexpr tol::u8 kHostUsageBlendWeight = 1;
inline constexpr tol::u8 kHostUsageBlendIndices = 2;
inline constexpr tol::u8 kHostUsageNormal = 3;
inline constexpr tol::u8 kHostUsagePointSize = 4;
inline constexpr tol::u8 kHostUsageTexcoord = 5;
inline constexpr tol::u8 kHostUsageTangent = 6;
inline constexpr tol::u8 kHostUsageBinormal = 7;
inline constexpr tol::u8 kHostUsageColor = 10;

inline constexpr tol::u32 kHostAttributeCount = 16;

// The vertex attribute an input of this usage and index reads:
// POSITION0 0, NORMAL0 1, COLOR0..1 2..3, TEXCOORD0..7 4..11,
// BLENDWEIGHT0 12, BLENDINDICES0 13, TANGENT0 14, BINORMAL0 15.
// None for anything else (such an input reads the host's default, 0,0,0,1).
constexpr std::optional<tol::u32> HostAttributeLocation(tol::u8 usage, tol::u8 index) {
  switch (usage) {
    case kHostUsagePosition:
      if (index == 0) return 0u;
      break;
    case kHostUsageNormal:
      if (index == 0) return 1u;
      break;
    case kHostUsageColor:
      if (index < 2) return 2u + index;
      break;
    case kHostUsageTexcoord:
      if (index < 8) return 4u + index;
      break;
    case kHostUsageBlendWeight:
      if (index == 0) return 12u;
      break;
    case kHostUsageBlendIndices:
      if (index == 0) return 13u;
      break;
    case kHostUsageTangent:
      if (index == 0) return 14u;
      break;
    case kHostUsageBinormal:
      if (index == 0) return 15u;
      break;
    default:
      break;
  }
  return std::nullopt;
}

// The usage code of an HLSL input semantic's name ("POSITION", "TEXCOORD",
// case as written in the text), or none.
constexpr std::optional<tol::u8> HostUsageOfSemantic(std::string_view name) {
  if (name == "POSITION" || name == "SV_Position" || name == "SV_POSITION") return kHostUsagePosition;
  if (name == "BLENDWEIGHT") return kHostUsageBlendWeight;
  if (name == "BLENDINDICES") return kHostUsageBlendIndices;
  if (name == "NORMAL") return kHostUsageNormal;
  if (name == "PSIZE") return kHostUsagePointSize;
  if (name == "TEXCOORD") return kHostUsageTexcoord;
  if (name == "TANGENT") return kHostUsageTangent;
  if (name == "BINORMAL") return kHostUsageBinormal;
  if (name == "COLOR") return kHostUsageColor;
  return std::nullopt;
}
