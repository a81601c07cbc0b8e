#pragma once

// What the back end last set in its context, so that a state reaches GL
// only when it differs. Every GL call made through here is counted: a
// frame drawn twice makes in its second run only the calls that change
// something. Checked (tests), each setter first reads what GL holds and
// counts the calls GL did not need and the values this cache believed
// that GL did not hold.

#include <array>

#include "kit/core/types.h"
#include "platform/gpu/gl/gl_api.h"

namespace gpu_gl {

struct BlendState {
  bool enabled = false;
  GLenum color_source = GL_ONE, color_dest = GL_ZERO, alpha_source = GL_ONE, alpha_dest = GL_ZERO;
  GLenum color_equation = GL_FUNC_ADD, alpha_equation = GL_FUNC_ADD;
  bool operator==(const BlendState&) const = default;
};

struct StencilState {
  bool enabled = false;
  GLenum function = GL_ALWAYS;
  GLint reference = 0;
  // The surfaces' stencil has eight bits: masks keep to them, so that a
  // mask that differs only above them makes no call.
  GLuint read_mask = 0xFF;
  GLuint write_mask = 0xFF;
  GLenum fail = GL_KEEP, depth_fail = GL_KEEP, pass = GL_KEEP;
  bool operator==(const StencilState&) const = default;
};

struct Rect {
  GLint x = 0, y = 0;
  GLsizei width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// The pixel shaders' sixteen units, then the vertex shaders' four
// (platform/shader/translate/host_shader_abi.h).
inline constexpr tol::u32 kTextureUnits = 20;
inline constexpr tol::u32 kUniformBindings = 3;

class GlStateCache {
 public:
  // What a fresh context holds, as this cache takes it: called once the
  // context is current, and after anything else may have changed it.
  void Forget();
  // GL unbound a deleted object from where the context had it bound.
  void TextureDeleted(GLuint texture);
  void SamplerDeleted(GLuint sampler);
  void FramebufferDeleted(GLuint framebuffer);
  void VertexArrayDeleted(GLuint vao);
  // A program about to be deleted is made current no more first, so that
  // its name is free at once and cannot be taken for the current one.
  void ProgramDeleted(GLuint program);
  void Check(bool on) { checking_ = on; }

  void Blend(const BlendState& b);
  void ColorMask(tol::u32 mask);  // bit 0 red .. bit 3 alpha
  void Depth(bool test, bool write, GLenum function);
  void Stencil(const StencilState& s);
  // The write masks a clear needs, whatever the tests' switches.
  void DepthMask(bool write);
  void StencilMask(GLuint mask);
  void Cull(bool enabled, GLenum face);
  void PolygonMode(GLenum mode);
  void PolygonOffset(float units);  // 0: off
  void Scissor(bool enabled, const Rect& rect);
  void Viewport(const Rect& rect, float near_depth, float far_depth);
  void ClipDistances(tol::u32 mask);
  void Program(GLuint program);
  void VertexArray(GLuint vao);
  void DrawFramebuffer(GLuint framebuffer);
  void Texture(tol::u32 unit, GLuint texture);
  void Sampler(tol::u32 unit, GLuint sampler);
  void UniformRange(tol::u32 binding, GLuint buffer, GLintptr offset, GLsizeiptr size);

  tol::u64 calls() const { return calls_; }
  tol::u64 redundant() const { return redundant_; }
  tol::u64 stale() const { return stale_; }

 private:
  void Toggle(GLenum cap, bool& current, bool wanted);
  // Checking: a setter about to call GL for a value, and one that keeps
  // the value it takes GL to hold; each told whether GL held it.
  void Calling(bool gl_holds_it);
  void Kept(bool gl_holds_it);

  tol::u64 calls_ = 0;
  bool checking_ = false;
  tol::u64 redundant_ = 0;
  tol::u64 stale_ = 0;
  bool known_ = false;
  BlendState blend_;
  tol::u32 color_mask_ = 0xF;
  bool depth_test_ = false;
  bool depth_write_ = true;
  GLenum depth_function_ = GL_LESS;
  StencilState stencil_;
  bool cull_ = false;
  GLenum cull_face_ = GL_BACK;
  GLenum polygon_mode_ = GL_FILL;
  bool offset_enabled_ = false;
  float offset_units_ = 0;
  bool scissor_ = false;
  Rect scissor_rect_;
  Rect viewport_;
  float near_ = 0, far_ = 1;
  tol::u32 clip_mask_ = 0;
  GLuint program_ = 0;
  GLuint vao_ = 0;
  GLuint draw_framebuffer_ = 0;
  std::array<GLuint, kTextureUnits> textures_{};
  std::array<GLuint, kTextureUnits> samplers_{};
  struct Range {
    GLuint buffer = 0;
    GLintptr offset = -1;
    GLsizeiptr size = 0;
  };
  std::array<Range, kUniformBindings> ranges_{};
};

}  // namespace gpu_gl
