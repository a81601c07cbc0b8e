/*
 * Filters state changes on their way to GL. A setter compares the wanted value with the member
 * that mirrors it, and on a difference updates the member, calls GL and adds to calls_. With
 * checking on it first asks GL what it holds and reports that through Calling or Kept, which
 * affects the counts but not the decision to call. On and off switches share Toggle, and a state
 * switched off leaves its details as they were in both GL and the mirror. Forget has to run on the
 * current context before the mirror can stand for it.
 */
#include "platform/gpu/gl/gl_state_cache.h"

#include <utility>

namespace gpu_gl {

namespace {

// Has room for one integer, so it suits names that answer a single value. The scissor box,
// viewport and polygon mode are read into arrays by their setters.
GLint Integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

bool Enabled(GLenum cap) { return glIsEnabled(cap) == GL_TRUE; }

}  // namespace

// Resets the mirror by assigning a default-built cache, then sends the matching values straight to
// GL. The setters would not do here: against a fresh mirror these values compare equal and nothing
// would be sent.
void GlStateCache::Forget() {
  // The values a fresh context starts with, made true by setting them. The
  // counts and the checking survive.
  const tol::u64 calls = calls_;
  const bool checking = checking_;
  const tol::u64 redundant = redundant_;
  const tol::u64 stale = stale_;
  *this = GlStateCache{};
  // The GL calls below are not added to calls_, so the count covers just what the setters send.
  calls_ = calls;
  checking_ = checking;
  redundant_ = redundant;
  stale_ = stale;
  // From here on the values have to agree with the member initialisers in the header, such as all
  // channels on for color_mask_ 0xF. A default changed in one place alone would make a later
  // setter skip a call that GL needs.
  glDisable(GL_BLEND);
  glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LESS);
  glDisable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 0, 0xFF);
  glStencilMask(0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glDisable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(0, 0);
  glDisable(GL_SCISSOR_TEST);
  glScissor(0, 0, 0, 0);
  // A new context's viewport has the size of its window, so it is set to zero to match the empty
  // Rect in viewport_.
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
  // ranges_ starts with offset -1, which no valid range uses, so the first UniformRange on a
  // binding is sent even though GL holds no buffer there.
  for (GLuint binding = 0; binding < kUniformBindings; ++binding) glBindBufferBase(GL_UNIFORM_BUFFER, binding, 0);
  known_ = true;
}

// Clears the name from the mirror without a GL call. GL may hand the freed name to a new texture,
// and a unit still recorded with it would then skip the bind the new texture needs.
void GlStateCache::TextureDeleted(GLuint texture) {
  // GL unbinds a deleted texture from the units of the current context.
  for (GLuint& bound : textures_) {
    if (bound == texture) bound = 0;
  }
}

void GlStateCache::SamplerDeleted(GLuint sampler) {
  // One sampler can sit on several units, so the scan goes on after a match.
  for (GLuint& bound : samplers_) {
    if (bound == sampler) bound = 0;
  }
}

// GL falls back to framebuffer 0 when the bound one is deleted, and the mirror follows it.
void GlStateCache::FramebufferDeleted(GLuint framebuffer) {
  if (framebuffer != 0 && draw_framebuffer_ == framebuffer) draw_framebuffer_ = 0;
}

void GlStateCache::VertexArrayDeleted(GLuint vao) {
  if (vao != 0 && vao_ == vao) vao_ = 0;
}

// Unlike the other deletions this one goes through a setter, so it can send a counted call. GL
// keeps a deleted program alive while it is current.
void GlStateCache::ProgramDeleted(GLuint program) {
  if (program != 0 && program_ == program) Program(0);
}

// If the mirror has GL_LESS, GL_LEQUAL is wanted and GL already holds GL_LEQUAL, the call is still
// made and counts as redundant.
void GlStateCache::Calling(bool gl_holds_it) {
  if (gl_holds_it) ++redundant_;
}

// If GL_LESS is both mirrored and wanted but GL holds GL_ALWAYS, no call is made and GL keeps
// GL_ALWAYS; that counts as stale.
void GlStateCache::Kept(bool gl_holds_it) {
  if (!gl_holds_it) ++stale_;
}

void GlStateCache::Toggle(GLenum cap, bool& current, bool wanted) {
  // GL is asked before the change, since afterwards it would agree in any case. Testing checking_
  // first spares ordinary runs the query, which can make the driver wait.
  const bool held = checking_ && Enabled(cap) == wanted;
  if (current == wanted) {
    if (checking_) Kept(held);
    return;
  }
  if (checking_) Calling(held);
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
  // The factors and equations in blend_ stay as GL still has them, so blending turned on again
  // with the same ones costs one call.
  if (!b.enabled) return;
  const bool functions_held = checking_ && Integer(GL_BLEND_SRC_RGB) == static_cast<GLint>(b.color_source) &&
                              Integer(GL_BLEND_DST_RGB) == static_cast<GLint>(b.color_dest) &&
                              Integer(GL_BLEND_SRC_ALPHA) == static_cast<GLint>(b.alpha_source) &&
                              Integer(GL_BLEND_DST_ALPHA) == static_cast<GLint>(b.alpha_dest);
  // One GL call sets all four factors, so a difference in any of them sends the group and counts
  // once.
  if (b.color_source != blend_.color_source || b.color_dest != blend_.color_dest ||
      b.alpha_source != blend_.alpha_source || b.alpha_dest != blend_.alpha_dest) {
    if (checking_) Calling(functions_held);
    glBlendFuncSeparate(b.color_source, b.color_dest, b.alpha_source, b.alpha_dest);
    ++calls_;
  } else if (checking_) {
    Kept(functions_held);
  }
  const bool equations_held = checking_ && Integer(GL_BLEND_EQUATION_RGB) == static_cast<GLint>(b.color_equation) &&
                              Integer(GL_BLEND_EQUATION_ALPHA) == static_cast<GLint>(b.alpha_equation);
  if (b.color_equation != blend_.color_equation || b.alpha_equation != blend_.alpha_equation) {
    if (checking_) Calling(equations_held);
    glBlendEquationSeparate(b.color_equation, b.alpha_equation);
    ++calls_;
  } else if (checking_) {
    Kept(equations_held);
  }
  // Stored only now, because both comparisons above need the previous values.
  blend_ = b;
}

void GlStateCache::ColorMask(tol::u32 mask) {
  mask &= 0xF;
  bool held = false;
  if (checking_) {
    GLboolean gl[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, gl);
    // GL's four booleans are packed in the mask's bit order: red, green and blue on with alpha off
    // gives 1 | 2 | 4 = 7.
    held = ((gl[0] ? 1u : 0u) | (gl[1] ? 2u : 0u) | (gl[2] ? 4u : 0u) | (gl[3] ? 8u : 0u)) == mask;
  }
  if (mask == color_mask_) {
    if (checking_) Kept(held);
    return;
  }
  if (checking_) Calling(held);
  color_mask_ = mask;
  glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
  ++calls_;
}

void GlStateCache::Depth(bool test, bool write, GLenum function) {
  Toggle(GL_DEPTH_TEST, depth_test_, test);
  // Without the test GL writes no depth either, as the console does not.
  if (!test) return;
  // Shares depth_write_ with callers that set the mask for a clear, so a mask left by a clear is
  // noticed here and replaced if it differs.
  DepthMask(write);
  const bool held = checking_ && Integer(GL_DEPTH_FUNC) == static_cast<GLint>(function);
  if (function != depth_function_) {
    if (checking_) Calling(held);
    depth_function_ = function;
    glDepthFunc(function);
    ++calls_;
  } else if (checking_) {
    Kept(held);
  }
}

void GlStateCache::DepthMask(bool write) {
  bool held = false;
  if (checking_) {
    GLboolean gl = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &gl);
    held = (gl == GL_TRUE) == write;
  }
  if (write == depth_write_) {
    if (checking_) Kept(held);
    return;
  }
  if (checking_) Calling(held);
  depth_write_ = write;
  glDepthMask(write ? GL_TRUE : GL_FALSE);
  ++calls_;
}

void GlStateCache::StencilMask(GLuint mask) {
  const bool held = checking_ && static_cast<GLuint>(Integer(GL_STENCIL_WRITEMASK)) == mask;
  if (mask == stencil_.write_mask) {
    if (checking_) Kept(held);
    return;
  }
  if (checking_) Calling(held);
  // Written into stencil_ itself, so that the next Stencil call compares with the mask a clear
  // left behind.
  stencil_.write_mask = mask;
  glStencilMask(mask);
  ++calls_;
}

void GlStateCache::Stencil(const StencilState& s) {
  bool enabled = stencil_.enabled;
  Toggle(GL_STENCIL_TEST, enabled, s.enabled);
  stencil_.enabled = enabled;
  if (!s.enabled) return;
  // GL answers the reference as clamped to the bound surface's stencil
  // bits, so it is compared as the surfaces' eight bits hold it.
  const bool function_held = checking_ && Integer(GL_STENCIL_FUNC) == static_cast<GLint>(s.function) &&
                             (Integer(GL_STENCIL_REF) & 0xFF) == (s.reference & 0xFF) &&
                             static_cast<GLuint>(Integer(GL_STENCIL_VALUE_MASK)) == s.read_mask;
  if (s.function != stencil_.function || s.reference != stencil_.reference || s.read_mask != stencil_.read_mask) {
    if (checking_) Calling(function_held);
    glStencilFunc(s.function, s.reference, s.read_mask);
    ++calls_;
  } else if (checking_) {
    Kept(function_held);
  }
  StencilMask(s.write_mask);
  const bool operations_held = checking_ && Integer(GL_STENCIL_FAIL) == static_cast<GLint>(s.fail) &&
                               Integer(GL_STENCIL_PASS_DEPTH_FAIL) == static_cast<GLint>(s.depth_fail) &&
                               Integer(GL_STENCIL_PASS_DEPTH_PASS) == static_cast<GLint>(s.pass);
  if (s.fail != stencil_.fail || s.depth_fail != stencil_.depth_fail || s.pass != stencil_.pass) {
    if (checking_) Calling(operations_held);
    glStencilOp(s.fail, s.depth_fail, s.pass);
    ++calls_;
  } else if (checking_) {
    Kept(operations_held);
  }
  // StencilMask has already stored the write mask; the function and operations follow once they
  // have been compared with the old values.
  stencil_ = s;
}

void GlStateCache::Cull(bool enabled, GLenum face) {
  Toggle(GL_CULL_FACE, cull_, enabled);
  if (!enabled) return;
  const bool held = checking_ && Integer(GL_CULL_FACE_MODE) == static_cast<GLint>(face);
  if (face != cull_face_) {
    if (checking_) Calling(held);
    cull_face_ = face;
    glCullFace(face);
    ++calls_;
  } else if (checking_) {
    Kept(held);
  }
}

void GlStateCache::PolygonMode(GLenum mode) {
  bool held = false;
  if (checking_) {
    // The polygon mode query can answer two values, front and back, so there is room for both. The
    // first is enough, as this cache sets both faces together.
    GLint gl[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, gl);
    held = gl[0] == static_cast<GLint>(mode);
  }
  if (mode == polygon_mode_) {
    if (checking_) Kept(held);
    return;
  }
  if (checking_) Calling(held);
  polygon_mode_ = mode;
  glPolygonMode(GL_FRONT_AND_BACK, mode);
  ++calls_;
}

void GlStateCache::PolygonOffset(float units) {
  Toggle(GL_POLYGON_OFFSET_FILL, offset_enabled_, units != 0);
  // offset_units_ survives being switched off: units 2, then 0, then 2 again send an enable and an
  // offset, a disable, then just an enable.
  if (units == 0) return;
  GLfloat gl = 0;
  if (checking_) glGetFloatv(GL_POLYGON_OFFSET_UNITS, &gl);
  if (units != offset_units_) {
    if (checking_) Calling(gl == units);
    offset_units_ = units;
    glPolygonOffset(0, units);
    ++calls_;
  } else if (checking_) {
    Kept(gl == units);
  }
}

void GlStateCache::Scissor(bool enabled, const Rect& rect) {
  Toggle(GL_SCISSOR_TEST, scissor_, enabled);
  if (!enabled) return;
  GLint gl[4] = {};
  if (checking_) glGetIntegerv(GL_SCISSOR_BOX, gl);
  // Without checking this compares a zeroed box and means nothing, so both uses below stand behind
  // checking_.
  const bool held = Rect{gl[0], gl[1], gl[2], gl[3]} == rect;
  if (!(rect == scissor_rect_)) {
    if (checking_) Calling(held);
    scissor_rect_ = rect;
    glScissor(rect.x, rect.y, rect.width, rect.height);
    ++calls_;
  } else if (checking_) {
    Kept(held);
  }
}

void GlStateCache::Viewport(const Rect& rect, float near_depth, float far_depth) {
  GLint gl[4] = {};
  GLfloat range[2] = {};
  if (checking_) {
    glGetIntegerv(GL_VIEWPORT, gl);
    glGetFloatv(GL_DEPTH_RANGE, range);
  }
  const bool rect_held = Rect{gl[0], gl[1], gl[2], gl[3]} == rect;
  const bool range_held = range[0] == near_depth && range[1] == far_depth;
  // The rectangle and the depth range are compared apart, so a change of both counts two calls and
  // a change of one counts one.
  if (!(rect == viewport_)) {
    if (checking_) Calling(rect_held);
    viewport_ = rect;
    glViewport(rect.x, rect.y, rect.width, rect.height);
    ++calls_;
  } else if (checking_) {
    Kept(rect_held);
  }
  if (near_depth != near_ || far_depth != far_) {
    if (checking_) Calling(range_held);
    near_ = near_depth;
    far_ = far_depth;
    glDepthRangef(near_depth, far_depth);
    ++calls_;
  } else if (checking_) {
    Kept(range_held);
  }
}

void GlStateCache::ClipDistances(tol::u32 mask) {
  mask &= 0xFF;
  for (GLenum i = 0; i < 8; ++i) {
    // Toggle needs a bool to refer to, so each bit is copied out and written back. Going from mask
    // 3 to mask 6 turns distance 0 off, keeps 1 and turns 2 on: two calls.
    bool on = (clip_mask_ >> i & 1) != 0;
    Toggle(GL_CLIP_DISTANCE0 + i, on, (mask >> i & 1) != 0);
    clip_mask_ = (clip_mask_ & ~(1u << i)) | (on ? 1u << i : 0u);
  }
}

void GlStateCache::Program(GLuint program) {
  const bool held = checking_ && Integer(GL_CURRENT_PROGRAM) == static_cast<GLint>(program);
  if (program == program_) {
    if (checking_) Kept(held);
    return;
  }
  if (checking_) Calling(held);
  program_ = program;
  glUseProgram(program);
  ++calls_;
}

void GlStateCache::VertexArray(GLuint vao) {
  const bool held = checking_ && Integer(GL_VERTEX_ARRAY_BINDING) == static_cast<GLint>(vao);
  if (vao == vao_) {
    if (checking_) Kept(held);
    return;
  }
  if (checking_) Calling(held);
  vao_ = vao;
  glBindVertexArray(vao);
  ++calls_;
}

void GlStateCache::DrawFramebuffer(GLuint framebuffer) {
  const bool held = checking_ && Integer(GL_DRAW_FRAMEBUFFER_BINDING) == static_cast<GLint>(framebuffer);
  if (framebuffer == draw_framebuffer_) {
    if (checking_) Kept(held);
    return;
  }
  if (checking_) Calling(held);
  draw_framebuffer_ = framebuffer;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  ++calls_;
}

void GlStateCache::Texture(tol::u32 unit, GLuint texture) {
  if (unit >= kTextureUnits) return;
  bool held = false;
  if (checking_) {
    // A texture is held when its own target's binding is it; none when no
    // target holds one (binding 0 empties them all).
    GLint target = 0;
    // Name 0 is no texture object and has no target to ask for, so it is judged by the bindings
    // alone.
    if (texture != 0) glGetTextureParameteriv(texture, GL_TEXTURE_TARGET, &target);
    // The binding queries answer for the active unit, so this unit is selected for the loop and
    // unit 0 is made active again after it.
    glActiveTexture(GL_TEXTURE0 + unit);
    held = true;
    for (const auto& [kind, binding] :
         {std::pair{GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D}, std::pair{GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP},
          std::pair{GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY}}) {
      const GLuint bound = static_cast<GLuint>(Integer(binding));
      // For a 2D texture only the 2D binding is compared, so a cube map on the same unit does not
      // count against it.
      if (texture == 0 ? bound != 0 : (static_cast<GLint>(kind) == target && bound != texture)) held = false;
    }
    glActiveTexture(GL_TEXTURE0);
  }
  if (textures_[unit] == texture) {
    if (checking_) Kept(held);
    return;
  }
  if (checking_) Calling(held);
  textures_[unit] = texture;
  glBindTextureUnit(unit, texture);
  ++calls_;
}

void GlStateCache::Sampler(tol::u32 unit, GLuint sampler) {
  // Valid units are 0 to 19; a higher one is ignored, with no call and no count.
  if (unit >= kTextureUnits) return;
  bool held = false;
  if (checking_) {
    glActiveTexture(GL_TEXTURE0 + unit);
    held = static_cast<GLuint>(Integer(GL_SAMPLER_BINDING)) == sampler;
    glActiveTexture(GL_TEXTURE0);
  }
  if (samplers_[unit] == sampler) {
    if (checking_) Kept(held);
    return;
  }
  if (checking_) Calling(held);
  samplers_[unit] = sampler;
  glBindSampler(unit, sampler);
  ++calls_;
}

void GlStateCache::UniformRange(tol::u32 binding, GLuint buffer, GLintptr offset, GLsizeiptr size) {
  if (binding >= kUniformBindings) return;
  Range& r = ranges_[binding];
  bool held = false;
  if (checking_) {
    GLint bound = 0;
    GLint64 start = 0;
    GLint64 length = 0;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, binding, &bound);
    glGetInteger64i_v(GL_UNIFORM_BUFFER_START, binding, &start);
    glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, binding, &length);
    held = static_cast<GLuint>(bound) == buffer && start == offset && length == size;
  }
  // All three have to match: the same buffer moved from offset 0 to 256 is a new range and is
  // sent.
  if (r.buffer == buffer && r.offset == offset && r.size == size) {
    if (checking_) Kept(held);
    return;
  }
  if (checking_) Calling(held);
  r = {buffer, offset, size};
  glBindBufferRange(GL_UNIFORM_BUFFER, binding, buffer, offset, size);
  ++calls_;
}

}  // namespace gpu_gl
