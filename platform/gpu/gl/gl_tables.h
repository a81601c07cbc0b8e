#pragma once

// The runtime's state codes as OpenGL's, one table each. A code a table
// does not know answers none; the back end then keeps the host's value and
// reports the code once.

#include <optional>

#include "kit/core/types.h"
#include "platform/gpu/gl/gl_api.h"
#include "platform/gpu/gpu_runtime.h"

namespace gpu_gl {

// gpu_compare codes: depth and stencil functions.
constexpr std::optional<GLenum> CompareFunction(tol::u32 code) {
  constexpr GLenum kTable[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  if (code < 8) return kTable[code];
  return std::nullopt;
}

// gpu_stencil codes.
constexpr std::optional<GLenum> StencilOperation(tol::u32 code) {
  constexpr GLenum kTable[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
  if (code < 8) return kTable[code];
  return std::nullopt;
}

// gpu_blend factor codes; 2 and 3 are no factor.
constexpr std::optional<GLenum> BlendFactor(tol::u32 code) {
  switch (code) {
    case gpu_blend::kZero:
      return GL_ZERO;
    case gpu_blend::kOne:
      return GL_ONE;
    case gpu_blend::kSourceColor:
      return GL_SRC_COLOR;
    case gpu_blend::kInverseSourceColor:
      return GL_ONE_MINUS_SRC_COLOR;
    case gpu_blend::kSourceAlpha:
      return GL_SRC_ALPHA;
    case gpu_blend::kInverseSourceAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
    case gpu_blend::kDestColor:
      return GL_DST_COLOR;
    case gpu_blend::kInverseDestColor:
      return GL_ONE_MINUS_DST_COLOR;
    case gpu_blend::kDestAlpha:
      return GL_DST_ALPHA;
    case gpu_blend::kInverseDestAlpha:
      return GL_ONE_MINUS_DST_ALPHA;
    case gpu_blend::kConstantColor:
      return GL_CONSTANT_COLOR;
    case gpu_blend::kInverseConstantColor:
      return GL_ONE_MINUS_CONSTANT_COLOR;
    case gpu_blend::kConstantAlpha:
      return GL_CONSTANT_ALPHA;
    case gpu_blend::kInverseConstantAlpha:
      return GL_ONE_MINUS_CONSTANT_ALPHA;
    case gpu_blend::kSourceAlphaSaturate:
      return GL_SRC_ALPHA_SATURATE;
    default:
      return std::nullopt;
  }
}

// gpu_blend operation codes. Minimum and maximum ignore the factors, on
// the console as on the host.
constexpr std::optional<GLenum> BlendEquation(tol::u32 code) {
  constexpr GLenum kTable[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_MIN, GL_MAX, GL_FUNC_REVERSE_SUBTRACT};
  if (code < 5) return kTable[code];
  return std::nullopt;
}

// Fill modes.
constexpr std::optional<GLenum> PolygonMode(tol::u32 code) {
  switch (code) {
    case kGpuFillSolid:
      return GL_FILL;
    case kGpuFillPoint:
      return GL_POINT;
    case kGpuFillWireframe:
      return GL_LINE;
    default:
      return std::nullopt;
  }
}

// The face the host culls for a gpu_cull code. The host's front face stays
// counter-clockwise; with the upper-left clip origin a face wound clockwise
// on the runtime's screen (y down) is then a host back face.
struct CullSetting {
  bool enabled = false;
  GLenum face = GL_BACK;
};
constexpr std::optional<CullSetting> Cull(tol::u32 code) {
  switch (code) {
    case gpu_cull::kNone:
      return CullSetting{false, GL_BACK};
    case gpu_cull::kClockwise:
      return CullSetting{true, GL_BACK};
    case gpu_cull::kCounterClockwise:
      return CullSetting{true, GL_FRONT};
    default:
      return std::nullopt;
  }
}

// A sampler's address field (3 bits of the fetch constant).
constexpr GLenum AddressMode(tol::u32 code) {
  constexpr GLenum kTable[] = {GL_REPEAT,        GL_MIRRORED_REPEAT,      GL_CLAMP_TO_EDGE,   GL_MIRROR_CLAMP_TO_EDGE,
                               GL_CLAMP_TO_EDGE, GL_MIRROR_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER};
  return kTable[code & 7];
}

// Sampler filters: 0 point, 1 linear, 4 anisotropic (linear with the
// sampler's anisotropy); the mip filter field: 0 nearest level, 1 between
// levels, 2 and 3 the base level only.
inline constexpr tol::u32 kFilterPoint = 0;
inline constexpr tol::u32 kFilterLinear = 1;
inline constexpr tol::u32 kFilterAnisotropic = 4;
constexpr GLenum MagFilter(tol::u32 code) { return code == kFilterPoint ? GL_NEAREST : GL_LINEAR; }
constexpr GLenum MinFilter(tol::u32 code, tol::u32 mip) {
  const bool linear = code != kFilterPoint;
  switch (mip & 3) {
    case 0:
      return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    case 1:
      return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    default:
      return linear ? GL_LINEAR : GL_NEAREST;
  }
}

// How a vertex element's bytes are read: the host attribute format and the
// byte swap that turns the guest's big-endian units into the host's.
struct VertexElementFormat {
  GLint components = 0;  // 1..4, or GL_BGRA
  GLenum type = GL_FLOAT;
  GLboolean normalized = GL_FALSE;
  tol::u32 size = 0;       // bytes
  tol::u32 swap_unit = 4;  // 4: 32-bit units, 2: 16-bit units
};

// The element types of the game's layouts by their whole type word: the
// fetch format in the low six bits, signedness (0x100) and the integer
// (not normalised) bit (0x200), and the channel order in the bits above.
constexpr std::optional<VertexElementFormat> ElementFormat(tol::u32 type) {
  switch (type) {
    case 0x002C83A4:
      return VertexElementFormat{1, GL_FLOAT, GL_FALSE, 4, 4};  // float1
    case 0x002C23A5:
      return VertexElementFormat{2, GL_FLOAT, GL_FALSE, 8, 4};  // float2
    case 0x002A23B9:
      return VertexElementFormat{3, GL_FLOAT, GL_FALSE, 12, 4};  // float3
    case 0x001A23A6:
      return VertexElementFormat{4, GL_FLOAT, GL_FALSE, 16, 4};  // float4
    case 0x00182886:
      return VertexElementFormat{GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4, 4};  // colour word, A R G B
    case 0x001A2286:
      return VertexElementFormat{4, GL_UNSIGNED_BYTE, GL_FALSE, 4, 4};  // four bytes, x lowest
    case 0x001A2086:
      return VertexElementFormat{4, GL_UNSIGNED_BYTE, GL_TRUE, 4, 4};  // the same, normalised
    case 0x002C235F:
      return VertexElementFormat{2, GL_HALF_FLOAT, GL_FALSE, 4, 2};  // half2
    case 0x001A2360:
      return VertexElementFormat{4, GL_HALF_FLOAT, GL_FALSE, 8, 2};  // half4
    case 0x002C2359:
      return VertexElementFormat{2, GL_SHORT, GL_FALSE, 4, 2};  // short2
    case 0x001A235A:
      return VertexElementFormat{4, GL_SHORT, GL_FALSE, 8, 2};  // short4
    case 0x002C2159:
      return VertexElementFormat{2, GL_SHORT, GL_TRUE, 4, 2};  // short2, normalised
    case 0x001A215A:
      return VertexElementFormat{4, GL_SHORT, GL_TRUE, 8, 2};  // short4, normalised
    case 0x002C2059:
      return VertexElementFormat{2, GL_UNSIGNED_SHORT, GL_TRUE, 4, 2};  // ushort2, normalised
    case 0x001A205A:
      return VertexElementFormat{4, GL_UNSIGNED_SHORT, GL_TRUE, 8, 2};  // ushort4, normalised
    default:
      return std::nullopt;
  }
}

// Texture and surface formats by the low six bits of their format word.
enum class TexelKind : tol::u8 { kColor, kDepthStencil, kCompressed };
struct TextureFormat {
  TexelKind kind = TexelKind::kColor;
  GLenum internal = GL_RGBA8;
  // Upload of guest texels (colour kinds): format and type, and the byte
  // swap (unit size) the guest's texels need first; 0 for none.
  GLenum format = GL_BGRA;
  GLenum type = GL_UNSIGNED_INT_8_8_8_8;
  tol::u32 swap_unit = 0;
  tol::u32 bytes_per_block = 4;  // a texel, or a 4x4 block
  tol::u32 block = 1;            // texels along a block's side
};
constexpr std::optional<TextureFormat> TextureFormatOf(tol::u32 format) {
  switch (format & 0x3F) {
    case 0x02:  // one 8-bit channel
      return TextureFormat{TexelKind::kColor, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 0, 1, 1};
    case 0x06:  // 8:8:8:8, a big-endian word A R G B: read as it lies
      return TextureFormat{TexelKind::kColor, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, 0, 4, 1};
    case 0x12:  // block-compressed, 16-bit units
      return TextureFormat{TexelKind::kCompressed, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 2, 8, 4};
    case 0x13:
      return TextureFormat{TexelKind::kCompressed, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 2, 16, 4};
    case 0x14:
      return TextureFormat{TexelKind::kCompressed, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 2, 16, 4};
    case 0x16:  // 24-bit depth and 8-bit stencil
      return TextureFormat{TexelKind::kDepthStencil, GL_DEPTH24_STENCIL8, 0, 0, 0, 4, 1};
    case 0x17:  // floating-point depth and 8-bit stencil
      return TextureFormat{TexelKind::kDepthStencil, GL_DEPTH32F_STENCIL8, 0, 0, 0, 4, 1};
    default:
      return std::nullopt;
  }
}

}  // namespace gpu_gl
