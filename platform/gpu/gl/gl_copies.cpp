// Copies between host images of one format by copy calls (on the
// software rasterizer a copy call is a copy of the rows, once the drawing
// into the source is done, some forty times cheaper in processor time
// than a copy by a draw); conversions by draws, a texel fetch a pixel over
// one full-screen triangle: a depth image read as 32-bit colour words (the
// depth image read as depth, then as its stencil), and the presented
// picture as the display shows it. Copies out of a surface that holds one
// value are clears of the destination's rectangle, and so are the words of
// depth that holds one value.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "kit/host/logging.h"
#include "platform/gpu/gl/gl_backend.h"

namespace gpu_gl {

namespace {

constexpr const char* kCoverVertexShader = R"(#version 450 core
void main() {
  gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0);
}
)";

// The source texel of this pixel: the destination's pixel moved by the
// offset between the two rectangles.
constexpr const char* kFetchHeader = R"(
layout(location = 0) uniform ivec2 offset;
ivec2 SourceTexel() { return ivec2(gl_FragCoord.xy) + offset; }
)";

// The console's resolve of depth over 8-bit stencil leaves a 32-bit word a
// texel, the 24-bit depth in its top bits; the words read as the texels of
// a colour texture are A R G B from the top byte down. The floating-point
// depth has its exponent biased by 15 over a 20-bit mantissa, denormal
// below 2^-14, truncated.
constexpr const char* kDepthWordHeader = R"(
layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform usampler2D stencil;
out vec4 colour;
uint DepthFixed24(float depth) { return uint(round(double(depth) * 16777215.0lf)); }
uint DepthFloat24(float depth) {
  if (!(depth > 0.0)) return 0u;
  if (depth >= 2.0) return 0xFFFFFFu;
  uint bits = floatBitsToUint(depth);
  int exponent = int(bits >> 23) - 127 + 15;
  uint mantissa = (bits & 0x7FFFFFu) | 0x800000u;
  if (exponent >= 1) return uint(exponent) << 20 | (bits & 0x7FFFFFu) >> 3;
  int shift = 4 - exponent;
  return shift < 32 ? mantissa >> uint(shift) : 0u;
}
void Word(uint depth24) {
  uint word = depth24 << 8 | (texelFetch(stencil, SourceTexel(), 0).r & 0xFFu);
  colour = vec4((word >> 16) & 0xFFu, (word >> 8) & 0xFFu, word & 0xFFu, word >> 24) / 255.0;
}
)";

struct CopyProgramText {
  const char* header;
  const char* body;
};

// The display's view of the presented picture: the source's texels from
// `placement`.xy on, `placement`.zw of them a pixel, through the sampler's
// filter; each channel as the 8-bit value the display reads, then through
// the ramp (red, green, blue of each entry; a uniform block, which the
// software rasterizer reads far more cheaply than a texture).
constexpr const char* kPresentHeader = R"(
layout(binding = 0) uniform sampler2D image;
layout(binding = 3, std140) uniform Ramp { vec4 ramp[256]; };
layout(location = 1) uniform vec4 placement;
out vec4 colour;
)";
constexpr const char* kPresentBody = R"(void main() {
  vec2 at = placement.xy + gl_FragCoord.xy * placement.zw;
  vec4 c = texture(image, at / vec2(textureSize(image, 0)));
  ivec3 i = ivec3(clamp(c.rgb, 0.0, 1.0) * 255.0 + 0.5);
  colour = vec4(ramp[i.r].r, ramp[i.g].g, ramp[i.b].b, c.a);
})";
constexpr GLuint kRampBinding = 3;
static_assert(kRampBinding >= kUniformBindings, "the ramp's binding is none the state cache keeps");

// By CopyProgram.
constexpr CopyProgramText kCopyPrograms[] = {
    {"layout(binding = 0) uniform sampler2D image; out vec4 colour;",
     "void main() { colour = texelFetch(image, SourceTexel(), 0); }"},
    {kDepthWordHeader, "void main() { Word(DepthFixed24(texelFetch(image, SourceTexel(), 0).r)); }"},
    {kDepthWordHeader, "void main() { Word(DepthFloat24(texelFetch(image, SourceTexel(), 0).r)); }"},
    {kPresentHeader, kPresentBody},
};
static_assert(std::size(kCopyPrograms) == static_cast<size_t>(Backend::CopyProgram::kCount));

GLuint CompileCopyStage(GLenum stage, const std::string& text) {
  const GLuint shader = MakeShader(stage);
  const char* source = text.c_str();
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "Host GPU: a copy draw's shader does not compile: {}", log);
    FreeShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

void Backend::MakeCopyPrograms() {
  const GLuint cover = CompileCopyStage(GL_VERTEX_SHADER, kCoverVertexShader);
  for (size_t i = 0; i < copy_programs_.size(); ++i) {
    const CopyProgramText& p = kCopyPrograms[i];
    copy_programs_[i] = 0;
    if (cover == 0) continue;
    const GLuint pixel = CompileCopyStage(
        GL_FRAGMENT_SHADER, fmt::format("#version 450 core\n{}\n{}\n{}\n", kFetchHeader, p.header, p.body));
    if (pixel == 0) continue;
    const GLuint program = MakeProgram();
    glAttachShader(program, cover);
    glAttachShader(program, pixel);
    glLinkProgram(program);
    glDetachShader(program, cover);
    glDetachShader(program, pixel);
    FreeShader(pixel);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) {
      copy_programs_[i] = program;
    } else {
      FreeProgram(program);
    }
  }
  FreeShader(cover);
  copy_vao_ = MakeVertexArray();
  // Stencil read as an integer needs nearest filtering, or the texture
  // reads as incomplete.
  copy_sampler_ = MakeSampler();
  glSamplerParameteri(copy_sampler_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(copy_sampler_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  linear_sampler_ = MakeSampler();
  glSamplerParameteri(linear_sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(linear_sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  for (GLuint sampler : {copy_sampler_, linear_sampler_}) {
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  ramp_buffer_ = MakeBuffer();
  glNamedBufferStorage(ramp_buffer_, 256 * 16, nullptr, GL_DYNAMIC_STORAGE_BIT);
  ramp_held_.reset();
  ramp_filled_ = false;
  copy_framebuffer_ = MakeFramebuffer();
  const auto missing = std::count(copy_programs_.begin(), copy_programs_.end(), 0u);
  if (missing != 0) {
    TOL_LOG_DEBUG(tol::GetKitLogCategory(),
                  "Host GPU: {} of the conversion draws cannot be made here; what needs them is skipped", missing);
  }
}

void Backend::FreeCopyPrograms() {
  for (GLuint& program : copy_programs_) {
    FreeProgram(program);
    program = 0;
  }
  FreeVertexArray(copy_vao_);
  copy_vao_ = 0;
  for (GLuint* sampler : {&copy_sampler_, &linear_sampler_}) {
    FreeSampler(*sampler);
    *sampler = 0;
  }
  FreeBuffer(ramp_buffer_);
  ramp_buffer_ = 0;
  ramp_held_.reset();
  ramp_filled_ = false;
  FreeFramebuffer(copy_framebuffer_);
  copy_framebuffer_ = 0;
}

u32 Backend::CopyObjectCount() const {
  u32 count = 0;
  for (GLuint name : copy_programs_) count += name != 0 ? 1 : 0;
  for (GLuint name : {copy_vao_, copy_sampler_, linear_sampler_, ramp_buffer_, copy_framebuffer_}) {
    count += name != 0 ? 1 : 0;
  }
  return count;
}

void Backend::CopyDraw(CopyProgram which, GLuint source, GLint x, GLint y, const Rect& to) {
  const GLuint program = copy_programs_[static_cast<size_t>(which)];
  gl_.Blend(BlendState{});
  gl_.Cull(false, GL_BACK);
  gl_.PolygonMode(GL_FILL);
  gl_.PolygonOffset(0);
  gl_.Scissor(false, {});
  gl_.Viewport(to, 0.0f, 1.0f);
  gl_.ClipDistances(0);
  gl_.Program(program);
  gl_.VertexArray(copy_vao_);
  gl_.Texture(0, source);
  gl_.Sampler(0, copy_sampler_);
  glProgramUniform2i(program, 0, x - to.x, y - to.y);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

bool Backend::CopySurface(HostTarget& source, const ImageCopy& c, HostTexture* dest) {
  const SurfaceFill& fill = source.fill;
  const auto layer = static_cast<size_t>(c.layer);
  const LayerFill written{fill, {c.dx, c.dy, c.width, c.height}, c.level};
  if (dest != nullptr && layer < dest->layer_fills.size()) {
    if (fill.Known(source.depth) && dest->layer_fills[layer] == written) return false;
    dest->layer_fills[layer] = {};
  }
  if (!fill.Known(source.depth)) {
    WritePending(source);
    CopyImage(c);
    return true;
  }
  if (dest != nullptr) {
    if (layer >= dest->layer_fills.size()) dest->layer_fills.resize(layer + 1);
    dest->layer_fills[layer] = written;
  }
  // Cleared in the texture itself: on the software rasterizer a fill of
  // its rows, far cheaper than a clear through a framebuffer, which works
  // tile by tile.
  GpuWorkTimed work(*this, GpuWork::kClear);
  ClearImage(c.dest, c.level, written.rect, c.layer, source.internal, fill);
  return true;
}

void Backend::ClearImage(GLuint image, GLint level, const Rect& rect, GLint layer, GLenum internal,
                         const SurfaceFill& fill) {
  if (rect.width <= 0 || rect.height <= 0) return;
  NotePiece(image, rect);
  if (internal == GL_DEPTH24_STENCIL8) {
    // 24-bit depth over 8-bit stencil, as a clear of a framebuffer writes it.
    const double depth = std::clamp(static_cast<double>(*fill.depth), 0.0, 1.0);
    const u32 word = static_cast<u32>(std::lround(depth * 16777215.0)) << 8 | (static_cast<u32>(*fill.stencil) & 0xFF);
    glClearTexSubImage(image, level, rect.x, rect.y, layer, rect.width, rect.height, 1, GL_DEPTH_STENCIL,
                       GL_UNSIGNED_INT_24_8, &word);
  } else if (internal == GL_DEPTH32F_STENCIL8) {
    const struct {
      float depth;
      u32 stencil;
    } value = {*fill.depth, static_cast<u32>(*fill.stencil) & 0xFF};
    glClearTexSubImage(image, level, rect.x, rect.y, layer, rect.width, rect.height, 1, GL_DEPTH_STENCIL,
                       GL_FLOAT_32_UNSIGNED_INT_24_8_REV, &value);
  } else {
    glClearTexSubImage(image, level, rect.x, rect.y, layer, rect.width, rect.height, 1, GL_RGBA, GL_FLOAT,
                       fill.colour->data());
  }
}

void Backend::CopyImage(const ImageCopy& c) {
  NotePiece(c.dest, {c.dx, c.dy, c.width, c.height});
  GpuWorkTimed work(*this, GpuWork::kCopy);
  glCopyImageSubData(c.source, GL_TEXTURE_2D, 0, c.x, c.y, 0, c.dest, c.dest_target, c.level, c.dx, c.dy, c.layer,
                     c.width, c.height, 1);
}

bool Backend::DrawDepthWords(GLuint depth, GLenum internal, bool fixed, GLuint colour, u32 width, u32 height,
                             GLenum target, GLint layer) {
  const CopyProgram which = fixed ? CopyProgram::kDepthWordsFixed : CopyProgram::kDepthWordsFloat;
  if (copy_programs_[static_cast<size_t>(which)] == 0) return false;
  GpuWorkTimed work(*this, GpuWork::kCopy);
  // The image read as its stencil through a view of it, beside itself read
  // as depth: one draw writes the whole word. A layer of an array or cube
  // is read as depth through a view of that layer too.
  GLuint stencil = 0;
  glGenTextures(1, &stencil);
  glTextureView(stencil, GL_TEXTURE_2D, depth, internal, 0, 1, static_cast<GLuint>(layer), 1);
  glTextureParameteri(stencil, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_STENCIL_INDEX);
  GLuint depth_layer = 0;
  if (target != GL_TEXTURE_2D) {
    glGenTextures(1, &depth_layer);
    glTextureView(depth_layer, GL_TEXTURE_2D, depth, internal, 0, 1, static_cast<GLuint>(layer), 1);
    depth = depth_layer;
  }
  const GLuint framebuffer = copy_framebuffer_;
  glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, colour, 0);
  gl_.DrawFramebuffer(framebuffer);
  gl_.Depth(false, false, GL_ALWAYS);
  gl_.Stencil(StencilState{});
  gl_.ColorMask(0xF);
  gl_.Texture(1, stencil);
  gl_.Sampler(1, copy_sampler_);
  CopyDraw(which, depth, 0, 0, {0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height)});
  glDeleteTextures(1, &stencil);
  gl_.TextureDeleted(stencil);
  if (depth_layer != 0) {
    glDeleteTextures(1, &depth_layer);
    gl_.TextureDeleted(depth_layer);
  }
  return true;
}

namespace {

// DepthFloat24 of the depth words' shader, on the processor.
u32 DepthFloat24(float depth) {
  if (!(depth > 0.0f)) return 0;
  if (depth >= 2.0f) return 0xFFFFFF;
  const u32 bits = std::bit_cast<u32>(depth);
  const int exponent = static_cast<int>(bits >> 23) - 127 + 15;
  const u32 mantissa = (bits & 0x7FFFFF) | 0x800000;
  if (exponent >= 1) return static_cast<u32>(exponent) << 20 | (bits & 0x7FFFFF) >> 3;
  const int shift = 4 - exponent;
  return shift < 32 ? mantissa >> shift : 0;
}

}  // namespace

bool Backend::FillDepthWords(HostTexture& words, GLenum depth_internal, const SurfaceFill& fill, bool fixed) {
  // Floating-point depth between 0 and 1 is held as it was cleared, so the
  // shader would read that very value; fixed-point depth reads back through
  // a conversion of the driver's, which only the draw gives.
  if (fixed || depth_internal != GL_DEPTH32F_STENCIL8 || words.format.internal != GL_RGBA8 || !fill.depth ||
      !fill.stencil || !(*fill.depth >= 0.0f && *fill.depth <= 1.0f)) {
    return false;
  }
  const u32 word = DepthFloat24(*fill.depth) << 8 | (static_cast<u32>(*fill.stencil) & 0xFF);
  const std::array<u8, 4> rgba = {static_cast<u8>(word >> 16), static_cast<u8>(word >> 8), static_cast<u8>(word),
                                  static_cast<u8>(word >> 24)};
  const Rect whole{0, 0, static_cast<GLsizei>(words.width), static_cast<GLsizei>(words.height)};
  // Kept as the texture's one value: sampled by points, and not filled
  // again while it holds that word (the same depth resolved frame after
  // frame).
  SurfaceFill one;
  one.colour = {rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f};
  const LayerFill filled{one, whole, 0};
  if (!words.fill_owed && words.layer_fills.size() == 1 && words.layer_fills.front() == filled) return true;
  words.layer_fills.assign(1, filled);
  NotePiece(words.texture, whole);
  GpuWorkTimed work(*this, GpuWork::kClear);
  glClearTexImage(words.texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return true;
}

bool Backend::DrawPresented(const PresentDraw& p) {
  const GLuint program = copy_programs_[static_cast<size_t>(CopyProgram::kPresent)];
  if (program == 0) return false;
  const bool same =
      ramp_filled_ &&
      (p.ramp == nullptr ? !ramp_held_ : ramp_held_ && std::memcmp(&*ramp_held_, p.ramp, sizeof(GpuGammaRamp)) == 0);
  if (!same) {
    std::array<float, 256 * 4> entries;
    for (u32 i = 0; i < 256; ++i) {
      const auto entry = [&](const tol::be<tol::u16>(&channel)[256]) {
        return static_cast<float>(channel[i].value()) / 65535.0f;
      };
      const float identity = static_cast<float>(i) / 255.0f;
      entries[i * 4 + 0] = p.ramp != nullptr ? entry(p.ramp->red) : identity;
      entries[i * 4 + 1] = p.ramp != nullptr ? entry(p.ramp->green) : identity;
      entries[i * 4 + 2] = p.ramp != nullptr ? entry(p.ramp->blue) : identity;
      entries[i * 4 + 3] = 1.0f;
    }
    glNamedBufferSubData(ramp_buffer_, 0, sizeof(entries), entries.data());
    if (p.ramp != nullptr) {
      ramp_held_ = *p.ramp;
    } else {
      ramp_held_.reset();
    }
    ramp_filled_ = true;
  }
  GpuWorkTimed work(*this, GpuWork::kCopy);
  glNamedFramebufferTexture(copy_framebuffer_, GL_COLOR_ATTACHMENT0, p.dest, 0);
  gl_.DrawFramebuffer(copy_framebuffer_);
  gl_.ColorMask(0xF);
  gl_.Depth(false, false, GL_ALWAYS);
  gl_.Stencil(StencilState{});
  gl_.Blend(BlendState{});
  gl_.Cull(false, GL_BACK);
  gl_.PolygonMode(GL_FILL);
  gl_.PolygonOffset(0);
  gl_.Scissor(false, {});
  gl_.Viewport({0, 0, static_cast<GLsizei>(p.width), static_cast<GLsizei>(p.height)}, 0.0f, 1.0f);
  gl_.ClipDistances(0);
  gl_.Program(program);
  gl_.VertexArray(copy_vao_);
  gl_.Texture(0, p.source);
  gl_.Sampler(0, p.linear ? linear_sampler_ : copy_sampler_);
  glBindBufferBase(GL_UNIFORM_BUFFER, kRampBinding, ramp_buffer_);
  glProgramUniform4f(program, 1, static_cast<float>(p.from.x), static_cast<float>(p.from.y),
                     static_cast<float>(p.from.width) / static_cast<float>(p.width),
                     static_cast<float>(p.from.height) / static_cast<float>(p.height));
  glDrawArrays(GL_TRIANGLES, 0, 3);
  return true;
}

}  // namespace gpu_gl
