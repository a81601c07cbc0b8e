// Copies between host images done by draws: a texel fetch a pixel, one
// full-screen triangle over the destination's rectangle. On a GPU a copy
// call is the GPU's work either way; on the software rasterizer a copy
// call is a copy on the calling thread (the submission thread), while a
// draw's pixels are its own threads' work. Depth and stencil are copied in two draws
// (the depth image read as depth, then as its stencil, whose reference
// the pixel shader gives), and a depth image read as 32-bit colour words
// is made the same way.
#include <fmt/format.h>

#include <algorithm>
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
  uint word = depth24 << 8;
  colour = vec4((word >> 16) & 0xFFu, (word >> 8) & 0xFFu, word & 0xFFu, word >> 24) / 255.0;
}
)";

struct CopyProgramText {
  const char* extension;
  const char* header;
  const char* body;
};

// By CopyProgram.
constexpr CopyProgramText kCopyPrograms[] = {
    {"", "layout(binding = 0) uniform sampler2D image; out vec4 colour;",
     "void main() { colour = texelFetch(image, SourceTexel(), 0); }"},
    {"", "layout(binding = 0) uniform sampler2D image;",
     "void main() { gl_FragDepth = texelFetch(image, SourceTexel(), 0).r; }"},
    {"#extension GL_ARB_shader_stencil_export : require\n", "layout(binding = 0) uniform usampler2D image;",
     "void main() { gl_FragStencilRefARB = int(texelFetch(image, SourceTexel(), 0).r & 0xFFu); }"},
    {"", kDepthWordHeader, "void main() { Word(DepthFixed24(texelFetch(image, SourceTexel(), 0).r)); }"},
    {"", kDepthWordHeader, "void main() { Word(DepthFloat24(texelFetch(image, SourceTexel(), 0).r)); }"},
    {"", "layout(binding = 0) uniform usampler2D image; out vec4 colour;",
     "void main() { colour = vec4(0.0, 0.0, float(texelFetch(image, SourceTexel(), 0).r & 0xFFu) / 255.0, 0.0); }"},
};
static_assert(std::size(kCopyPrograms) == static_cast<size_t>(Backend::CopyProgram::kCount));

GLuint CompileCopyStage(GLenum stage, const std::string& text) {
  const GLuint shader = glCreateShader(stage);
  const char* source = text.c_str();
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "Host GPU: a copy draw's shader does not compile: {}", log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

bool HasExtension(const char* name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const auto* extension = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (extension != nullptr && std::strcmp(extension, name) == 0) return true;
  }
  return false;
}

}  // namespace

void Backend::MakeCopyPrograms() {
  const bool stencil_export = HasExtension("GL_ARB_shader_stencil_export");
  const GLuint cover = CompileCopyStage(GL_VERTEX_SHADER, kCoverVertexShader);
  for (size_t i = 0; i < copy_programs_.size(); ++i) {
    const CopyProgramText& p = kCopyPrograms[i];
    copy_programs_[i] = 0;
    if (cover == 0 || (*p.extension != '\0' && !stencil_export)) continue;
    const GLuint pixel = CompileCopyStage(GL_FRAGMENT_SHADER, fmt::format("#version 450 core\n{}{}\n{}\n{}\n",
                                                                          p.extension, kFetchHeader, p.header, p.body));
    if (pixel == 0) continue;
    const GLuint program = glCreateProgram();
    glAttachShader(program, cover);
    glAttachShader(program, pixel);
    glLinkProgram(program);
    glDetachShader(program, cover);
    glDetachShader(program, pixel);
    glDeleteShader(pixel);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) {
      copy_programs_[i] = program;
    } else {
      glDeleteProgram(program);
    }
  }
  if (cover != 0) glDeleteShader(cover);
  glCreateVertexArrays(1, &copy_vao_);
  // Stencil read as an integer needs nearest filtering, or the texture
  // reads as incomplete.
  glCreateSamplers(1, &copy_sampler_);
  glSamplerParameteri(copy_sampler_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(copy_sampler_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  copy_framebuffers_ = {MakeFramebuffer(), MakeFramebuffer()};
  glNamedFramebufferDrawBuffer(copy_framebuffers_[1], GL_NONE);
  const auto missing = std::count(copy_programs_.begin(), copy_programs_.end(), 0u);
  if (missing != 0) {
    TOL_LOG_DEBUG(tol::GetKitLogCategory(),
                  "Host GPU: {} of the copy draws cannot be made here; copy calls do their "
                  "work",
                  missing);
  }
}

void Backend::FreeCopyPrograms() {
  for (GLuint& program : copy_programs_) {
    if (program != 0) glDeleteProgram(program);
    program = 0;
  }
  if (copy_vao_ != 0) glDeleteVertexArrays(1, &copy_vao_);
  copy_vao_ = 0;
  if (copy_sampler_ != 0) glDeleteSamplers(1, &copy_sampler_);
  copy_sampler_ = 0;
  for (GLuint& framebuffer : copy_framebuffers_) {
    FreeFramebuffer(framebuffer);
    framebuffer = 0;
  }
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

void Backend::BindCopyDestination(const ImageCopy& c) {
  const GLuint framebuffer = copy_framebuffers_[c.depth ? 1 : 0];
  const GLenum attachment = c.depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
  if (c.dest_target == GL_TEXTURE_2D) {
    glNamedFramebufferTexture(framebuffer, attachment, c.dest, c.level);
  } else {
    glNamedFramebufferTextureLayer(framebuffer, attachment, c.dest, c.level, c.layer);
  }
  gl_.DrawFramebuffer(framebuffer);
}

void Backend::CopySurface(HostTarget& source, const ImageCopy& c, HostTexture* dest) {
  const SurfaceFill& fill = source.fill;
  const auto layer = static_cast<size_t>(c.layer);
  const bool whole_layer = dest != nullptr && c.level == 0 && dest->levels == 1 && c.dx == 0 && c.dy == 0 &&
                           c.width == static_cast<GLsizei>(dest->width) &&
                           c.height == static_cast<GLsizei>(dest->height);
  if (dest != nullptr && layer < dest->layer_fills.size()) {
    if (whole_layer && fill.Known(source.depth) && dest->layer_fills[layer] == fill) return;
    dest->layer_fills[layer] = {};
  }
  if (!fill.Known(source.depth)) {
    WritePending(source);
    CopyImage(c);
    return;
  }
  if (whole_layer) {
    if (layer >= dest->layer_fills.size()) dest->layer_fills.resize(layer + 1);
    dest->layer_fills[layer] = fill;
  }
  GpuWorkTimed work(*this, GpuWork::kClear);
  BindCopyDestination(c);
  gl_.ColorMask(0xF);
  gl_.DepthMask(true);
  gl_.StencilMask(0xFF);
  gl_.Scissor(true, {c.dx, c.dy, c.width, c.height});
  if (source.depth) {
    glClearBufferfi(GL_DEPTH_STENCIL, 0, *fill.depth, *fill.stencil);
  } else {
    glClearBufferfv(GL_COLOR, 0, fill.colour->data());
  }
}

void Backend::CopyImage(const ImageCopy& c) {
  GpuWorkTimed work(*this, GpuWork::kCopy);
  const bool by_draws = c.depth ? copy_programs_[static_cast<size_t>(CopyProgram::kDepth)] != 0 &&
                                      copy_programs_[static_cast<size_t>(CopyProgram::kStencil)] != 0
                                : copy_programs_[static_cast<size_t>(CopyProgram::kColour)] != 0;
  if (!by_draws) {
    glCopyImageSubData(c.source, GL_TEXTURE_2D, 0, c.x, c.y, 0, c.dest, c.dest_target, c.level, c.dx, c.dy, c.layer,
                       c.width, c.height, 1);
    return;
  }
  BindCopyDestination(c);
  const Rect to{c.dx, c.dy, c.width, c.height};
  if (!c.depth) {
    gl_.ColorMask(0xF);
    gl_.Depth(false, false, GL_ALWAYS);
    gl_.Stencil(StencilState{});
    CopyDraw(CopyProgram::kColour, c.source, c.x, c.y, to);
    return;
  }
  gl_.Depth(true, true, GL_ALWAYS);
  gl_.Stencil(StencilState{});
  CopyDraw(CopyProgram::kDepth, c.source, c.x, c.y, to);
  StencilState replace;
  replace.enabled = true;
  replace.fail = replace.depth_fail = replace.pass = GL_REPLACE;
  gl_.Depth(false, false, GL_ALWAYS);
  gl_.Stencil(replace);
  glTextureParameteri(c.source, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_STENCIL_INDEX);
  CopyDraw(CopyProgram::kStencil, c.source, c.x, c.y, to);
  glTextureParameteri(c.source, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_DEPTH_COMPONENT);
}

bool Backend::DrawDepthWords(GLuint depth, bool fixed, GLuint colour, u32 width, u32 height) {
  const GLuint words =
      copy_programs_[static_cast<size_t>(fixed ? CopyProgram::kDepthWordsFixed : CopyProgram::kDepthWordsFloat)];
  if (words == 0 || copy_programs_[static_cast<size_t>(CopyProgram::kStencilWord)] == 0) return false;
  GpuWorkTimed work(*this, GpuWork::kCopy);
  const GLuint framebuffer = copy_framebuffers_[0];
  glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, colour, 0);
  gl_.DrawFramebuffer(framebuffer);
  gl_.Depth(false, false, GL_ALWAYS);
  gl_.Stencil(StencilState{});
  const Rect to{0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height)};
  // Red, green and alpha hold the depth; blue the stencil.
  gl_.ColorMask(0xB);
  CopyDraw(fixed ? CopyProgram::kDepthWordsFixed : CopyProgram::kDepthWordsFloat, depth, 0, 0, to);
  gl_.ColorMask(0x4);
  glTextureParameteri(depth, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_STENCIL_INDEX);
  CopyDraw(CopyProgram::kStencilWord, depth, 0, 0, to);
  glTextureParameteri(depth, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_DEPTH_COMPONENT);
  return true;
}

}  // namespace gpu_gl
