#include "platform/gpu/gl/gl_state_cache.h"

namespace gpu_gl {

void GlStateCache::Forget() {
  // The values a fresh context starts with, made true by setting them.
  *this = GlStateCache{};
  glDisable(GL_BLEND);
  glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LESS);
  glDisable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFF);
  glStencilMask(0xFFFFFFFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glDisable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, 0, 0);
  glDepthRangef(0, 1);
  for (GLenum i = 0; i < 8; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
  glUseProgram(0);
  glBindVertexArray(0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  for (GLuint unit = 0; unit < kTextureUnits; ++unit) {
    glBindTextureUnit(unit, 0);
    glBindSampler(unit, 0);
  }
  known_ = true;
}

void GlStateCache::Toggle(GLenum cap, bool& current, bool wanted) {
  if (current == wanted) return;
  current = wanted;
  ++calls_;
  if (wanted) {
    glEnable(cap);
  } else {
    glDisable(cap);
  }
}

void GlStateCache::Blend(const BlendState& b) {
  bool enabled = blend_.enabled;
  Toggle(GL_BLEND, enabled, b.enabled);
  blend_.enabled = enabled;
  if (!b.enabled) return;
  if (b.color_source != blend_.color_source || b.color_dest != blend_.color_dest ||
      b.alpha_source != blend_.alpha_source || b.alpha_dest != blend_.alpha_dest) {
    glBlendFuncSeparate(b.color_source, b.color_dest, b.alpha_source, b.alpha_dest);
    ++calls_;
  }
  if (b.color_equation != blend_.color_equation || b.alpha_equation != blend_.alpha_equation) {
    glBlendEquationSeparate(b.color_equation, b.alpha_equation);
    ++calls_;
  }
  blend_ = b;
}

void GlStateCache::ColorMask(tol::u32 mask) {
  mask &= 0xF;
  if (mask == color_mask_) return;
  color_mask_ = mask;
  glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
  ++calls_;
}

void GlStateCache::Depth(bool test, bool write, GLenum function) {
  Toggle(GL_DEPTH_TEST, depth_test_, test);
  // Without the test GL writes no depth either, as the console does not.
  if (!test) return;
  DepthMask(write);
  if (function != depth_function_) {
    depth_function_ = function;
    glDepthFunc(function);
    ++calls_;
  }
}

void GlStateCache::DepthMask(bool write) {
  if (write == depth_write_) return;
  depth_write_ = write;
  glDepthMask(write ? GL_TRUE : GL_FALSE);
  ++calls_;
}

void GlStateCache::StencilMask(GLuint mask) {
  if (mask == stencil_.write_mask) return;
  stencil_.write_mask = mask;
  glStencilMask(mask);
  ++calls_;
}

void GlStateCache::Stencil(const StencilState& s) {
  bool enabled = stencil_.enabled;
  Toggle(GL_STENCIL_TEST, enabled, s.enabled);
  stencil_.enabled = enabled;
  if (!s.enabled) return;
  if (s.function != stencil_.function || s.reference != stencil_.reference || s.read_mask != stencil_.read_mask) {
    glStencilFunc(s.function, s.reference, s.read_mask);
    ++calls_;
  }
  StencilMask(s.write_mask);
  if (s.fail != stencil_.fail || s.depth_fail != stencil_.depth_fail || s.pass != stencil_.pass) {
    glStencilOp(s.fail, s.depth_fail, s.pass);
    ++calls_;
  }
  stencil_ = s;
}

void GlStateCache::Cull(bool enabled, GLenum face) {
  Toggle(GL_CULL_FACE, cull_, enabled);
  if (enabled && face != cull_face_) {
    cull_face_ = face;
    glCullFace(face);
    ++calls_;
  }
}

void GlStateCache::PolygonMode(GLenum mode) {
  if (mode == polygon_mode_) return;
  polygon_mode_ = mode;
  glPolygonMode(GL_FRONT_AND_BACK, mode);
  ++calls_;
}

void GlStateCache::PolygonOffset(float units) {
  Toggle(GL_POLYGON_OFFSET_FILL, offset_enabled_, units != 0);
  if (units != 0 && units != offset_units_) {
    offset_units_ = units;
    glPolygonOffset(0, units);
    ++calls_;
  }
}

void GlStateCache::Scissor(bool enabled, const Rect& rect) {
  Toggle(GL_SCISSOR_TEST, scissor_, enabled);
  if (enabled && !(rect == scissor_rect_)) {
    scissor_rect_ = rect;
    glScissor(rect.x, rect.y, rect.width, rect.height);
    ++calls_;
  }
}

void GlStateCache::Viewport(const Rect& rect, float near_depth, float far_depth) {
  if (!(rect == viewport_)) {
    viewport_ = rect;
    glViewport(rect.x, rect.y, rect.width, rect.height);
    ++calls_;
  }
  if (near_depth != near_ || far_depth != far_) {
    near_ = near_depth;
    far_ = far_depth;
    glDepthRangef(near_depth, far_depth);
    ++calls_;
  }
}

void GlStateCache::ClipDistances(tol::u32 mask) {
  mask &= 0xFF;
  for (GLenum i = 0; i < 8 && mask != clip_mask_; ++i) {
    bool on = (clip_mask_ >> i & 1) != 0;
    Toggle(GL_CLIP_DISTANCE0 + i, on, (mask >> i & 1) != 0);
    clip_mask_ = (clip_mask_ & ~(1u << i)) | (on ? 1u << i : 0u);
  }
}

void GlStateCache::Program(GLuint program) {
  if (program == program_) return;
  program_ = program;
  glUseProgram(program);
  ++calls_;
}

void GlStateCache::VertexArray(GLuint vao) {
  if (vao == vao_) return;
  vao_ = vao;
  glBindVertexArray(vao);
  ++calls_;
}

void GlStateCache::DrawFramebuffer(GLuint framebuffer) {
  if (framebuffer == draw_framebuffer_) return;
  draw_framebuffer_ = framebuffer;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  ++calls_;
}

void GlStateCache::Texture(tol::u32 unit, GLuint texture) {
  if (unit >= kTextureUnits || textures_[unit] == texture) return;
  textures_[unit] = texture;
  glBindTextureUnit(unit, texture);
  ++calls_;
}

void GlStateCache::Sampler(tol::u32 unit, GLuint sampler) {
  if (unit >= kTextureUnits || samplers_[unit] == sampler) return;
  samplers_[unit] = sampler;
  glBindSampler(unit, sampler);
  ++calls_;
}

void GlStateCache::UniformRange(tol::u32 binding, GLuint buffer, GLintptr offset, GLsizeiptr size) {
  if (binding >= kUniformBindings) return;
  Range& r = ranges_[binding];
  if (r.buffer == buffer && r.offset == offset && r.size == size) return;
  r = {buffer, offset, size};
  glBindBufferRange(GL_UNIFORM_BUFFER, binding, buffer, offset, size);
  ++calls_;
}

}  // namespace gpu_gl
