/*
 * Opens a surfaceless EGL display, makes an OpenGL context current on it, and renders one quad at
 * a time into a small offscreen texture whose pixels are copied back to memory. Make builds the
 * objects that Link and DrawQuad then reuse. Link must succeed before DrawQuad has a program to
 * run, and DrawQuad must run before Pixel has anything to read. The calls after Make act on
 * whichever context is current on the thread, so they belong on the thread that called Make. The
 * two free functions at the end serve the tests: one checks a single translated shader against a
 * stock partner, the other obtains the context.
 */
#include "platform/shader/translate/host_gl_test_context.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

// Must stand before the GL header, which declares the gl functions as callable prototypes only
// when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/shader/translate/host_shader_abi.h"

// The destructor judges by display and context how far Make got, so each is stored here as soon as
// it is obtained.
struct HostGlTestContext::State {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint framebuffer = 0, target = 0, program = 0, vao = 0;
  GLuint buffers[3] = {};  // vertex constants, pixel constants, draw state
  GLuint corners = 0;
  GLuint textures[20] = {};
  std::vector<tol::u8> pixels;
};

namespace {

// GL counts the terminating null in the log's length. The floor of 1 keeps the buffer non-empty
// when there is no log and the length is 0.
std::string ShaderLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
  glGetShaderInfoLog(shader, length, nullptr, log.data());
  return log;
}

}  // namespace

// Each early return destroys the half-built object, and the destructor then undoes just the steps
// that were reached.
std::unique_ptr<HostGlTestContext> HostGlTestContext::Make(std::string* why) {
  std::unique_ptr<HostGlTestContext> gl(new HostGlTestContext);
  gl->state_ = std::make_unique<State>();
  State& s = *gl->state_;
  // An extension function, looked up at run time. If it is absent the display stays EGL_NO_DISPLAY
  // and ends in the same refusal as a failed request.
  const auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display != nullptr) {
    s.display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  if (s.display == EGL_NO_DISPLAY) {
    *why = "no surfaceless EGL display (Mesa's EGL)";
    return nullptr;
  }
  if (eglInitialize(s.display, nullptr, nullptr) == EGL_FALSE) {
    *why = "EGL does not initialise";
    // Forgets the display so that the destructor does not terminate one that never initialised.
    s.display = EGL_NO_DISPLAY;
    return nullptr;
  }
  // EGL creates OpenGL ES contexts by default, so desktop OpenGL has to be chosen before
  // eglCreateContext.
  if (eglBindAPI(EGL_OPENGL_API) == EGL_FALSE) {
    *why = "EGL offers no OpenGL";
    return nullptr;
  }
  const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // The count stays 0 when nothing matches, and the context is then asked for without a config.
  eglChooseConfig(s.display, config_attributes, &config, 1, &configs);
  const EGLint context_attributes[] = {
      EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  s.context = eglCreateContext(s.display, configs > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, context_attributes);
  if (s.context == EGL_NO_CONTEXT) {
    *why = "no OpenGL 4.5 core context";
    return nullptr;
  }
  if (eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context) == EGL_FALSE) {
    *why = "the context cannot be made current without a surface";
    return nullptr;
  }
  glGenTextures(1, &s.target);
  glBindTexture(GL_TEXTURE_2D, s.target);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kSize, kSize);
  glGenFramebuffers(1, &s.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.target, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    *why = "the colour target is incomplete";
    return nullptr;
  }
  // A core profile draws nothing without a vertex array object bound, even for a single attribute.
  glGenVertexArrays(1, &s.vao);
  glGenBuffers(3, s.buffers);
  glGenBuffers(1, &s.corners);
  glGenTextures(20, s.textures);
  // Context state, set once here and relied on by each later draw.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  return gl;
}

HostGlTestContext::~HostGlTestContext() {
  if (state_ && state_->display != EGL_NO_DISPLAY) {
    if (state_->context != EGL_NO_CONTEXT) {
      // A context that is still current is only marked for deletion, so it is released first. The
      // GL objects go with it and need no deletes of their own.
      eglMakeCurrent(state_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(state_->display, state_->context);
    }
    eglTerminate(state_->display);
  }
}

// Compiles both stages even if the first fails, so one answer carries both logs, each with its
// source. The previous program is dropped first, so after a failure there is no usable program
// left to draw with.
std::string HostGlTestContext::Link(const std::string& vertex, const std::string& pixel) {
  State& s = *state_;
  if (s.program != 0) glDeleteProgram(s.program);
  s.program = glCreateProgram();
  std::string problems;
  for (const auto& [kind, text, what] :
       {std::tuple{GL_VERTEX_SHADER, &vertex, "vertex"}, std::tuple{GL_FRAGMENT_SHADER, &pixel, "pixel"}}) {
    const GLuint shader = glCreateShader(kind);
    const char* source = text->c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) problems += fmt::format("{} shader: {}\n{}\n", what, ShaderLog(shader), *text);
    glAttachShader(s.program, shader);
    // Only marks the shader: it lives on while attached and goes when the program is deleted.
    glDeleteShader(shader);
  }
  if (!problems.empty()) return problems;
  glLinkProgram(s.program);
  GLint ok = 0;
  glGetProgramiv(s.program, GL_LINK_STATUS, &ok);
  if (ok == 0) {
    GLint length = 0;
    glGetProgramiv(s.program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(s.program, length, nullptr, log.data());
    return fmt::format("link: {}\n--- vertex\n{}\n--- pixel\n{}", log, vertex, pixel);
  }
  return {};
}

HostGlTestContext::Registers HostGlTestContext::NoRegisters() {
  return Registers(kHostConstantRegisters, std::array<float, 4>{});
}

// In strip order, giving triangles 0-1-2 and 1-2-3. Under the upper-left origin y = 1 is the top
// row, so the first two corners are the bottom ones.
std::array<std::array<float, 4>, 4> HostGlTestContext::FullTarget() {
  return {{{-1, -1, 0.5f, 1}, {1, -1, 0.5f, 1}, {-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}}};
}

// Sets the framebuffer, viewport and tests afresh, so a draw does not depend on the one before it.
std::string HostGlTestContext::DrawQuad(const Draw& draw) {
  State& s = *state_;
  glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
  glViewport(0, 0, kSize, kSize);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(s.program);
  const std::pair<GLuint, const Registers*> blocks[2] = {{kHostVertexConstantsBinding, &draw.vertex_constants},
                                                         {kHostPixelConstantsBinding, &draw.pixel_constants}};
  for (unsigned i = 0; i < 2; ++i) {
    glBindBuffer(GL_UNIFORM_BUFFER, s.buffers[i]);
    // A register is four floats, 16 bytes, which is also the std140 stride of a vec4 array, so the
    // vector uploads as it lies.
    glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(blocks[i].second->size() * 16), blocks[i].second->data(),
                 GL_STREAM_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, blocks[i].first, s.buffers[i]);
  }
  glBindBuffer(GL_UNIFORM_BUFFER, s.buffers[2]);
  glBufferData(GL_UNIFORM_BUFFER, 16, draw.draw_state.data(), GL_STREAM_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, kHostDrawStateBinding, s.buffers[2]);
  for (GLuint unit = 0; unit < 20; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, s.textures[unit]);
    const Draw::Picture& picture = draw.unit_pictures[unit];
    // The byte count must match exactly: a 2x2 picture needs 16 bytes. Anything else falls back to
    // the unit's colour. The sizes are checked as positive before they are multiplied as size_t.
    const bool pictured = picture.width > 0 && picture.height > 0 &&
                          picture.rgba.size() == static_cast<size_t>(picture.width) * picture.height * 4;
    if (pictured) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   picture.rgba.data());
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, draw.unit_colours[unit].data());
    }
    // Neither filter uses mipmaps. The default minifying filter does, and would leave these
    // single-level textures incomplete.
    const GLint filter = pictured ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glBindVertexArray(s.vao);
  glBindBuffer(GL_ARRAY_BUFFER, s.corners);
  glBufferData(GL_ARRAY_BUFFER, sizeof draw.corners, draw.corners.data(), GL_STREAM_DRAW);
  glEnableVertexAttribArray(0);
  // With a buffer bound, the null pointer means offset 0 into the corners.
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
  // A disabled array makes the shader read the attribute's constant value for all four vertices.
  // Entry 0 of the attributes is not used, as location 0 carries the corners.
  for (GLuint a = 1; a < 16; ++a) {
    glDisableVertexAttribArray(a);
    glVertexAttrib4fv(a, draw.attributes[a].data());
  }
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // Cleared first, so that a failed read leaves zeros rather than the last draw's pixels.
  s.pixels.assign(static_cast<size_t>(kSize * kSize * 4), 0);
  glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, s.pixels.data());
  // GL keeps an error until it is asked for, so this may also report one raised by a call before
  // the draw.
  const GLenum error = glGetError();
  return error == GL_NO_ERROR ? std::string() : fmt::format("GL error 0x{:04X}", error);
}

// Needs a finished DrawQuad, and x and y from 0 to kSize - 1. Column 3 of row 2 starts at byte (2
// * 64 + 3) * 4 = 524.
std::array<tol::u8, 4> HostGlTestContext::Pixel(int x, int y) const {
  // With the upper-left origin, the target's first row is the top one.
  const size_t at = (static_cast<size_t>(y) * kSize + static_cast<size_t>(x)) * 4;
  const std::vector<tol::u8>& p = state_->pixels;
  return {p[at], p[at + 1], p[at + 2], p[at + 3]};
}

std::string TranslateAndLinkWithPartner(HostGlTestContext& gl, HostShaderStage stage, std::string_view text,
                                        std::string_view name) {
  static constexpr char kPassVertex[] = "float4 main(float4 p : POSITION) : POSITION { return p; }\n";
  static constexpr char kWhitePixel[] = "float4 main() : COLOR0 { return float4(1, 1, 1, 1); }\n";
  const bool vertex = stage == HostShaderStage::kVertex;
  const auto own = HostShaderForText(stage, text, name);
  if (!own) return fmt::format("{}: does not translate\n{}", name, text);
  const auto partner = vertex ? HostShaderForText(HostShaderStage::kPixel, kWhitePixel, "white pixel")
                              : HostShaderForText(HostShaderStage::kVertex, kPassVertex, "pass vertex");
  if (!partner) return "the partner does not translate";
  // Link takes the vertex shader first, whichever stage is under test. The pair stays linked in
  // `gl`, ready for DrawQuad.
  const std::string link = vertex ? gl.Link(own->glsl, partner->glsl) : gl.Link(partner->glsl, own->glsl);
  return link.empty() ? std::string() : fmt::format("{}: {}", name, link);
}

std::unique_ptr<HostGlTestContext> HostGlTestContextOrSkip() {
  std::string why;
  std::unique_ptr<HostGlTestContext> gl = HostGlTestContext::Make(&why);
  if (gl) return gl;
  // Only the variable's presence counts, so even an empty CI fails the test. The failure is
  // non-fatal and execution goes on to return null.
  if (std::getenv("CI") != nullptr) {
    ADD_FAILURE() << "no OpenGL context on the software rasterizer: " << why;
  } else {
    GTEST_LOG_(INFO) << "skipped: no OpenGL context: " << why;
  }
  return nullptr;
}
