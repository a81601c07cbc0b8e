/*
 * Presents the runtime's frames in an SDL window through OpenGL. GLGraphicsSystem makes two
 * contexts that share objects, one for the window and one for the thread that renders. A rendered
 * frame is handed over as a texture with a fence; SubmitFrame stores it under a lock, and Paint
 * later waits on the fence, copies the texture into the window, runs the overlay drawers and
 * swaps. GLImmediateDrawer keeps overlay textures that can be made again when the presenter
 * changes. Contexts are bound to threads, so much of the code is about which one is current where,
 * and about freeing objects before their context goes.
 */
#include "kit/host/ui/gl_graphics_system.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include <fmt/format.h>
#include <imgui_impl_opengl3.h>

#include "kit/core/process_memory.h"
#include "kit/host/logging.h"
#include "kit/host/ui/host_gpu_objects.h"
#include "kit/host/ui/sdl_window.h"
#include "kit/host/windowed_app_context.h"

namespace tol::ui {

namespace {

// The presenter uses the direct state calls, such as glCreateFramebuffers and
// glBlitNamedFramebuffer, that became core in OpenGL 4.5.
constexpr int kRequiredMajor = 4;
constexpr int kRequiredMinor = 5;
// Dear ImGui's OpenGL back end picks its shaders by this version.
constexpr const char* kOverlayShaderVersion = "#version 410 core";
// Larger textures than any driver here takes are refused rather than made.
constexpr u32 kMaxTextureSize = 16384;
// When the live objects and the resident size go to the debug log, in
// seconds after the game's first present: a run should hold the same at
// both.
constexpr double kReportSeconds[] = {3.0, 9.0};

LogCategoryId Kit() { return GetKitLogCategory(); }

s64 SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct GLVersion {
  int major = kRequiredMajor;
  int minor = kRequiredMinor;
};

// The version the context request asks for: the variable's "MAJOR.MINOR"
// when it reads as one, else 4.5.
GLVersion RequestedVersion() {
  GLVersion version;
  const char* text = std::getenv(GLGraphicsSystem::kRequestVersionVariable);
  int major = 0;
  int minor = 0;
  char rest = 0;
  // The trailing %c catches leftovers: "4.6" reads two items and is taken, while "4.6x" reads
  // three and "4" reads one, so both fall back to the default. MakeContexts still checks the
  // version that the driver really gives.
  if (text && std::sscanf(text, "%d.%d%c", &major, &minor, &rest) == 2 && major > 0 && minor >= 0) {
    version.major = major;
    version.minor = minor;
  }
  return version;
}

// SDL keeps these attributes globally and applies them to windows and contexts made afterwards, so
// this must run before the first hidden window is created.
void SetContextAttributes(const GLVersion& version) {
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, version.major);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, version.minor);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  // The window shows a picture and overlays: no depth, stencil or alpha.
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
}

// A window that is never shown, for a context to be current on where it
// has no window of its own (under EGL each context needs its own).
SDL_Window* MakeHiddenWindow() {
  return SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 16, 16,
                          SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

}  // namespace

// Gives the largest centred rectangle with the frame's aspect, or an empty one if a size is zero.
// A 1280x720 frame in a 1024x768 window compares 983040 with 737280, so it fills the width; the
// height becomes 576 and y is 96.
ViewRect FitFrameToWindow(u32 frame_width, u32 frame_height, u32 window_width, u32 window_height) {
  if (frame_width == 0 || frame_height == 0 || window_width == 0 || window_height == 0) {
    return {};
  }
  ViewRect rect;
  // Compare the aspects without division: the frame fills the width when it
  // is at least as wide, relative to its height, as the window.
  u64 frame_by_window = u64{frame_width} * window_height;
  u64 window_by_frame = u64{window_width} * frame_height;
  if (frame_by_window >= window_by_frame) {
    rect.width = window_width;
    // Doubling both sides and adding the divisor's half rounds to the nearest pixel. The u64
    // products keep large sizes from overflowing 32 bits.
    rect.height = static_cast<u32>((u64{window_width} * frame_height * 2 + frame_width) / (u64{frame_width} * 2));
  } else {
    rect.height = window_height;
    rect.width = static_cast<u32>((u64{window_height} * frame_width * 2 + frame_height) / (u64{frame_height} * 2));
  }
  // A very flat or narrow frame can round to zero: 10000x1 in a 100x100 window gives height 0,
  // raised to 1 here.
  rect.width = std::clamp<u32>(rect.width, 1, window_width);
  rect.height = std::clamp<u32>(rect.height, 1, window_height);
  rect.x = (window_width - rect.width) / 2;
  rect.y = (window_height - rect.height) / 2;
  return rect;
}

// Cuts the shown part to the texture's bounds: with width 640, x 600 and shown_width 100, 40
// columns remain. An offset outside the frame or an empty part gives the whole frame. The check on
// the offset must come first, since the unsigned subtractions below rely on it.
ViewRect ShownPartOfFrame(const HostFrame& frame) {
  ViewRect whole{0, 0, frame.width, frame.height};
  if (frame.x >= frame.width || frame.y >= frame.height) {
    return whole;
  }
  ViewRect part{frame.x, frame.y, std::min(frame.shown_width, frame.width - frame.x),
                std::min(frame.shown_height, frame.height - frame.y)};
  return part.width == 0 || part.height == 0 ? whole : part;
}

// GLPresenter

GLPresenter::GLPresenter(SDL_Window* home_window, SDL_GLContext context)
    : home_window_(home_window), context_(context) {
  // The presenter owns the window and context passed in and destroys both in its destructor. If
  // the context cannot be made current, read_framebuffer_ stays 0, which the destructor takes into
  // account.
  if (MakeCurrent()) {
    glCreateFramebuffers(1, &read_framebuffer_);
    NoteHostGpuObjectsMade(HostGpuObject::kRenderTarget);
  }
}

GLPresenter::~GLPresenter() {
  // A window that still names this presenter is told to let go of it; otherwise the presenter
  // detaches on its own side.
  if (window_ && window_->presenter() == this) {
    window_->SetPresenter(nullptr);
  } else {
    AttachWindow(nullptr);
  }
  MakeCurrent();
  // Owners free what they made in the context while it still exists.
  auto handlers = lost_handlers_;
  // Walks a copy, because a handler may lead to RemoveUIDrawers, which erases from lost_handlers_.
  for (auto& [owner, handler] : handlers) {
    handler(true);
  }
  FreeRampDraw();
  if (read_framebuffer_ != 0) {
    glDeleteFramebuffers(1, &read_framebuffer_);
    NoteHostGpuObjectsFreed(HostGpuObject::kRenderTarget);
  }
  // The context is taken off this thread before it is deleted, and its window goes last.
  SDL_GL_MakeCurrent(home_window_, nullptr);
  SDL_GL_DeleteContext(context_);
  SDL_DestroyWindow(home_window_);
}

bool GLPresenter::MakeCurrent() {
  // Without an attached window the context rests on the hidden one. The window is compared along
  // with the context below, since the same context may be current on the wrong window.
  SDL_Window* target = sdl_window_ ? sdl_window_ : home_window_;
  if (SDL_GL_GetCurrentContext() == context_ && SDL_GL_GetCurrentWindow() == target) {
    return true;
  }
  if (SDL_GL_MakeCurrent(target, context_) != 0) {
    TOL_LOG_ERROR(Kit(), "The window's OpenGL context cannot be made current: {}", SDL_GetError());
    return false;
  }
  return true;
}

bool GLPresenter::InitOverlayRenderer() { return MakeCurrent() && ImGui_ImplOpenGL3_Init(kOverlayShaderVersion); }

void GLPresenter::ShutdownOverlayRenderer() {
  MakeCurrent();
  ImGui_ImplOpenGL3_Shutdown();
}

void GLPresenter::NewOverlayFrame() { ImGui_ImplOpenGL3_NewFrame(); }

void GLPresenter::RenderOverlay(ImDrawData* draw_data) { ImGui_ImplOpenGL3_RenderDrawData(draw_data); }

bool GLPresenter::AttachWindow(Window* window) {
  if (window == window_) {
    return true;
  }
  // The old attachment is cleared before the new window is looked at, so that each refusal below
  // leaves the presenter on its hidden window. Dropping painted_ makes the next Paint draw even if
  // the frame is the same.
  window_ = nullptr;
  sdl_window_ = nullptr;
  painted_.reset();
  if (!window) {
    MakeCurrent();  // back on the hidden window
    return true;
  }
  auto* sdl_window = dynamic_cast<SDLWindow*>(window);
  if (!sdl_window) {
    TOL_LOG_ERROR(Kit(), "The OpenGL presenter draws only into SDL windows");
    MakeCurrent();
    return false;
  }
  if ((SDL_GetWindowFlags(sdl_window->sdl_window()) & SDL_WINDOW_OPENGL) == 0) {
    TOL_LOG_ERROR(Kit(), "The window was not made for OpenGL; the OpenGL presenter cannot draw into it");
    MakeCurrent();
    return false;
  }
  window_ = window;
  sdl_window_ = sdl_window->sdl_window();
  if (!MakeCurrent()) {
    // With the pointers cleared, MakeCurrent goes back to the hidden window.
    window_ = nullptr;
    sdl_window_ = nullptr;
    MakeCurrent();
    return false;
  }
  // Paced by the game's presents and the UI loop, as the SDL presenter is.
  SDL_GL_SetSwapInterval(0);
  return true;
}

void GLPresenter::SubmitFrame(const HostFrame& frame) {
  NoteGuestPresent();
  std::lock_guard guard(frame_lock_);
  // Just the latest frame is kept: one that is replaced before the next Paint is never shown. The
  // lock is the one DrawFrame holds while it copies, so a submit during a copy waits for it to
  // finish.
  frame_ = frame;
  frame_waited_ = false;
}

// Returns false when there is no frame to show, which lets Paint fill in the guest's colour. A
// frame whose texture cannot be read returns true instead, and the window stays black.
bool GLPresenter::DrawFrame(u32 window_width, u32 window_height) {
  std::lock_guard guard(frame_lock_);
  if (!frame_ || frame_->texture == 0 || frame_->width == 0 || frame_->height == 0) {
    return false;
  }
  const HostFrame& frame = *frame_;
  // A frame may be painted several times, but its fence needs one wait. glWaitSync holds back the
  // GPU's later commands, not this thread.
  if (!frame_waited_) {
    GLsync fence = static_cast<GLsync>(frame.fence);
    if (fence && glIsSync(fence)) {
      glWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
    }
    frame_waited_ = true;
  }
  glNamedFramebufferTexture(read_framebuffer_, GL_COLOR_ATTACHMENT0, frame.texture, 0);
  if (glCheckNamedFramebufferStatus(read_framebuffer_, GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    glNamedFramebufferTexture(read_framebuffer_, GL_COLOR_ATTACHMENT0, 0, 0);
    if (!reported_unshowable_) {
      reported_unshowable_ = true;
      TOL_LOG_WARN(Kit(), "The presented frame's texture {} ({}x{}) cannot be read; the window shows bars only",
                   frame.texture, frame.width, frame.height);
    }
    // Each call takes one recorded error, so the loop runs until none is left over for later
    // checks.
    while (glGetError() != GL_NO_ERROR) {
    }
    return true;
  }
  ViewRect part = ShownPartOfFrame(frame);
  ViewRect view = FitFrameToWindow(part.width, part.height, window_width, window_height);
  // If the ramp cannot be used, the plain copy below shows the frame without it.
  if (frame.ramp && DrawThroughRamp(frame, part, view, window_height)) {
    glNamedFramebufferTexture(read_framebuffer_, GL_COLOR_ATTACHMENT0, 0, 0);
    glFinish();
    return true;
  }
  // The texture's row 0 is the picture's top; the window's is its bottom.
  auto top = static_cast<GLint>(window_height - view.y);
  auto bottom = static_cast<GLint>(window_height - view.y - view.height);
  // Giving the destination's upper edge first flips the picture. For a window 768 high with the
  // view at y 96 and height 576, the rows run from 672 down to 96.
  glBlitNamedFramebuffer(read_framebuffer_, 0, static_cast<GLint>(part.x), static_cast<GLint>(part.y),
                         static_cast<GLint>(part.x + part.width), static_cast<GLint>(part.y + part.height),
                         static_cast<GLint>(view.x), top, static_cast<GLint>(view.x + view.width), bottom,
                         GL_COLOR_BUFFER_BIT, GL_LINEAR);
  // Detached so that the framebuffer does not go on referring to a texture that belongs to the
  // runtime.
  glNamedFramebufferTexture(read_framebuffer_, GL_COLOR_ATTACHMENT0, 0, 0);
  // The copy is done before the lock goes, so that the runtime may reuse the
  // texture as soon as a later frame is handed over.
  glFinish();
  return true;
}

namespace {

// A triangle over the viewport; `at` runs over the shown part of the frame,
// its top at the viewport's top.
constexpr const char* kRampVertexShader = R"(#version 450 core
layout(location = 0) uniform vec4 part;  // x, y, width, height in the texture's 0..1
out vec2 at;
void main() {
  vec2 corner = vec2(gl_VertexID == 1 ? 2.0 : 0.0, gl_VertexID == 2 ? 2.0 : 0.0);
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
  at = vec2(part.x + corner.x * part.z, part.y + (1.0 - corner.y) * part.w);
}
)";
// Each channel's 8-bit value picks its entry of the ramp.
constexpr const char* kRampPixelShader = R"(#version 450 core
layout(binding = 0) uniform sampler2D image;
layout(binding = 0, std140) uniform Ramp { vec4 ramp[256]; };
in vec2 at;
out vec4 colour;
void main() {
  vec4 c = texture(image, at);
  ivec3 i = ivec3(clamp(c.rgb, 0.0, 1.0) * 255.0 + 0.5);
  colour = vec4(ramp[i.r].r, ramp[i.g].g, ramp[i.b].b, c.a);
}
)";

// Returns 0 after logging the compiler's message and deleting the shader, so the caller has
// nothing to free on failure.
GLuint CompileRampStage(GLenum stage, const char* text) {
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    TOL_LOG_WARN(Kit(), "The window's draw through the gamma ramp does not compile: {}", log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

// Draws the frame with each colour channel looked up in its gamma ramp. The GL objects are made at
// first use. It returns false when the program cannot be built, and ramp_unavailable_ then stops
// later frames from trying, and logging, again.
bool GLPresenter::DrawThroughRamp(const HostFrame& frame, const ViewRect& part, const ViewRect& view,
                                  u32 window_height) {
  if (ramp_unavailable_) return false;
  if (ramp_program_ == 0) {
    const GLuint vertex = CompileRampStage(GL_VERTEX_SHADER, kRampVertexShader);
    const GLuint pixel = vertex != 0 ? CompileRampStage(GL_FRAGMENT_SHADER, kRampPixelShader) : 0;
    GLint ok = GL_FALSE;
    if (pixel != 0) {
      ramp_program_ = glCreateProgram();
      glAttachShader(ramp_program_, vertex);
      glAttachShader(ramp_program_, pixel);
      glLinkProgram(ramp_program_);
      glDetachShader(ramp_program_, vertex);
      glDetachShader(ramp_program_, pixel);
      glGetProgramiv(ramp_program_, GL_LINK_STATUS, &ok);
      NoteHostGpuObjectsMade(HostGpuObject::kProgram);
    }
    // Once linked and detached the shaders are no longer needed by the program. This also frees
    // the vertex shader when the pixel shader failed.
    if (vertex != 0) glDeleteShader(vertex);
    if (pixel != 0) glDeleteShader(pixel);
    if (ok != GL_TRUE) {
      TOL_LOG_WARN(Kit(), "The window cannot draw through the gamma ramp; it shows the frames without it");
      // A program that failed to link still has a name and was counted, so it is freed like a
      // working one.
      FreeRampDraw();
      ramp_unavailable_ = true;
      return false;
    }
    glCreateVertexArrays(1, &ramp_vao_);
    NoteHostGpuObjectsMade(HostGpuObject::kVertexArray);
    glCreateSamplers(1, &ramp_sampler_);
    NoteHostGpuObjectsMade(HostGpuObject::kSampler);
    glSamplerParameteri(ramp_sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(ramp_sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(ramp_sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(ramp_sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glCreateBuffers(1, &ramp_buffer_);
    NoteHostGpuObjectsMade(HostGpuObject::kBuffer);
    // Under std140 the block's 256 vec4 entries take 16 bytes each, 4096 in all.
    glNamedBufferStorage(ramp_buffer_, 256 * 16, nullptr, GL_DYNAMIC_STORAGE_BIT);
  }
  // The buffer is filled again when the frame's ramp differs from the one it holds, which spares
  // an upload for each paint.
  if (ramp_held_ != frame.ramp) {
    std::array<float, 256 * 4> entries{};
    for (u32 i = 0; i < 256; ++i) {
      // Maps the ramp's 16-bit values to 0..1, so 65535 gives 1.0. The fourth value is there for
      // the vec4 layout; the shader does not read it.
      entries[i * 4 + 0] = static_cast<float>(frame.ramp->red[i]) / 65535.0f;
      entries[i * 4 + 1] = static_cast<float>(frame.ramp->green[i]) / 65535.0f;
      entries[i * 4 + 2] = static_cast<float>(frame.ramp->blue[i]) / 65535.0f;
      entries[i * 4 + 3] = 1.0f;
    }
    glNamedBufferSubData(ramp_buffer_, 0, sizeof(entries), entries.data());
    ramp_held_ = frame.ramp;
  }
  const auto w = static_cast<float>(frame.width);
  const auto h = static_cast<float>(frame.height);
  // The shader wants the part in texture coordinates: 640 shown columns of a texture 1280 wide
  // give a width of 0.5.
  glProgramUniform4f(ramp_program_, 0, static_cast<float>(part.x) / w, static_cast<float>(part.y) / h,
                     static_cast<float>(part.width) / w, static_cast<float>(part.height) / h);
  // The window's rows from its bottom.
  glViewport(static_cast<GLint>(view.x), static_cast<GLint>(window_height - view.y - view.height),
             static_cast<GLsizei>(view.width), static_cast<GLsizei>(view.height));
  // Overlay drawers from an earlier paint may have left these on, and they would change or drop
  // the triangle.
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glUseProgram(ramp_program_);
  // The vertex array has no attributes, since the shader works from gl_VertexID, but the core
  // profile draws nothing without one bound. The corners land at (-1,-1), (3,-1) and (-1,3), a
  // triangle that covers the viewport.
  glBindVertexArray(ramp_vao_);
  glBindTextureUnit(0, frame.texture);
  glBindSampler(0, ramp_sampler_);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, ramp_buffer_);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  // The drawers after it bind what they use, but a sampler left bound
  // would override their textures' own filters.
  glBindSampler(0, 0);
  glBindTextureUnit(0, 0);
  glBindVertexArray(0);
  glUseProgram(0);
  return true;
}

// Copes with a partly made set, as after a failed link, by testing each name, and with repeated
// calls by setting them to 0. The context must be current. Clearing ramp_held_ forces an upload
// into the next buffer.
void GLPresenter::FreeRampDraw() {
  if (ramp_program_ != 0) {
    glDeleteProgram(ramp_program_);
    NoteHostGpuObjectsFreed(HostGpuObject::kProgram);
  }
  if (ramp_vao_ != 0) {
    glDeleteVertexArrays(1, &ramp_vao_);
    NoteHostGpuObjectsFreed(HostGpuObject::kVertexArray);
  }
  if (ramp_sampler_ != 0) {
    glDeleteSamplers(1, &ramp_sampler_);
    NoteHostGpuObjectsFreed(HostGpuObject::kSampler);
  }
  if (ramp_buffer_ != 0) {
    glDeleteBuffers(1, &ramp_buffer_);
    NoteHostGpuObjectsFreed(HostGpuObject::kBuffer);
  }
  ramp_program_ = 0;
  ramp_vao_ = 0;
  ramp_sampler_ = 0;
  ramp_buffer_ = 0;
  ramp_held_.reset();
}

// Draws one picture on the thread that owns the window: black first, then the frame or the guest's
// colour, then the overlays in z order, then the swap.
void GLPresenter::Paint() {
  if (!sdl_window_ || !MakeCurrent()) {
    return;
  }
  int width = 0;
  int height = 0;
  SDL_GL_GetDrawableSize(sdl_window_, &width, &height);
  if (width <= 0 || height <= 0) {
    return;
  }
  Painted now;
  {
    std::lock_guard guard(frame_lock_);
    now.serial = frame_ ? frame_->serial : 0;
  }
  now.guest_color = guest_color_.load(std::memory_order_relaxed);
  now.width = width;
  now.height = height;
  // A drawer that gave no drawing callback counts as busy, so its presence alone keeps every paint
  // going.
  now.drawers =
      std::any_of(drawers_.begin(), drawers_.end(), [](const UIDrawer& d) { return !d.drawing || d.drawing(); });
  // If nothing differs from the last picture the paint is left out, but after kMostPaintsLeftOut
  // in a row one is done anyway.
  if (!now.drawers && painted_ == now && paints_left_out_ < kMostPaintsLeftOut) {
    ++paints_left_out_;
    return;
  }
  painted_ = now;
  paints_left_out_ = 0;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (!DrawFrame(static_cast<u32>(width), static_cast<u32>(height))) {
    // No frame of the runtime's yet: the colour the guest cleared to.
    u32 guest = guest_color_.load(std::memory_order_relaxed);
    // The colour is packed as 0xRRGGBB: 0xFF8000 gives red 1.0, green about 0.5 and blue 0.
    glClearColor(static_cast<float>((guest >> 16) & 0xFF) / 255.0f, static_cast<float>((guest >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(guest & 0xFF) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // A drawer may add or remove drawers while it draws.
  auto drawers = drawers_;
  for (const UIDrawer& d : drawers) {
    // The loop runs over a copy, so a drawer removed by an earlier one must be found missing here
    // and not called. The sequence number identifies it, since z orders and owners may repeat.
    bool still_there =
        std::any_of(drawers_.begin(), drawers_.end(), [&](const UIDrawer& x) { return x.sequence == d.sequence; });
    if (still_there && d.draw) {
      // Set again for each drawer because the one before may have changed it.
      glViewport(0, 0, width, height);
      d.draw();
    }
  }
  // Read again because a drawer may have detached the window while it drew.
  if (sdl_window_) {
    SDL_GL_SwapWindow(sdl_window_);
  }
  ReportLiveObjects();
}

void GLPresenter::NoteGuestPresent() {
  if (first_present_ns_.load(std::memory_order_relaxed) == 0) {
    s64 expected = 0;
    // Zero stands for "no present yet", hence the minimum of 1. The exchange succeeds for one
    // thread if several present first at once, and the others leave its time alone.
    first_present_ns_.compare_exchange_strong(expected, std::max<s64>(SteadyNanoseconds(), 1),
                                              std::memory_order_relaxed);
  }
}

void GLPresenter::ReportLiveObjects() {
  s64 first = first_present_ns_.load(std::memory_order_relaxed);
  if (first == 0) {
    return;
  }
  double seconds = static_cast<double>(SteadyNanoseconds() - first) / 1e9;
  // Each threshold is reported once. If the first paint to get here comes after 10 s, both reports
  // are written in turn.
  while (next_report_ < std::size(kReportSeconds) && seconds >= kReportSeconds[next_report_]) {
    HostGpuObjectCounts live = LiveHostGpuObjects();
    TOL_LOG_DEBUG(
        Kit(),
        "After {:.0f} s of the game's frames: {} host textures, {} render targets and {} buffers live; resident "
        "memory {} KiB",
        kReportSeconds[next_report_], live.textures, live.render_targets, live.buffers, ResidentKilobytes());
    ++next_report_;
  }
}

void GLPresenter::AddUIDrawer(u32 z_order, std::function<void()> draw, void* owner, std::function<bool()> drawing) {
  UIDrawer entry{z_order, next_sequence_++, std::move(draw), owner, std::move(drawing)};
  // upper_bound puts a new drawer after those with the same z order, so equal ones draw in the
  // order they were added.
  auto it = std::upper_bound(drawers_.begin(), drawers_.end(), z_order,
                             [](u32 z, const UIDrawer& d) { return z < d.z_order; });
  drawers_.insert(it, std::move(entry));
}

void GLPresenter::AddRendererLostHandler(std::function<void(bool)> handler, void* owner) {
  lost_handlers_.emplace_back(owner, std::move(handler));
}

// Drops the owner's lost handlers as well as its drawers, so an owner that calls this before it
// goes leaves no callback behind.
void GLPresenter::RemoveUIDrawers(void* owner) {
  drawers_.erase(std::remove_if(drawers_.begin(), drawers_.end(), [&](const UIDrawer& d) { return d.owner == owner; }),
                 drawers_.end());
  lost_handlers_.erase(
      std::remove_if(lost_handlers_.begin(), lost_handlers_.end(), [&](const auto& h) { return h.first == owner; }),
      lost_handlers_.end());
}

// GLImmediateDrawer

class GLImmediateTexture;

// The drawer and its textures hold this together, so a texture that outlives the drawer can still
// unregister itself. The set holds plain pointers, which the textures add and remove in their
// constructor and destructor.
struct GLImmediateDrawer::Shared {
  GLPresenter* presenter = nullptr;
  std::set<GLImmediateTexture*> textures;
  void ReleaseAll();
};

// An overlay texture that exists in GL just while needed. The constructor copies width * height *
// 4 bytes and makes no GL call; the first imgui_id uploads them, and after a Release the next
// imgui_id does so again.
class GLImmediateTexture final : public ImmediateTexture {
 public:
  GLImmediateTexture(std::shared_ptr<GLImmediateDrawer::Shared> shared, u32 width, u32 height, u32 filter, bool repeat,
                     const u8* rgba)
      : shared_(std::move(shared)),
        width_(width),
        height_(height),
        filter_(filter),
        repeat_(repeat),
        pixels_(rgba, rgba + size_t{width} * height * 4) {
    shared_->textures.insert(this);
  }
  ~GLImmediateTexture() override {
    Release();
    shared_->textures.erase(this);
  }

  u32 width() const override { return width_; }
  u32 height() const override { return height_; }
  void* imgui_id() const override {
    if (texture_ == 0) {
      Upload();
    }
    // If the upload was not possible this is a null id, and the next call tries again.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(texture_));
  }

  void Release() const {
    if (texture_ == 0) {
      return;
    }
    // With no presenter, or none that can be made current, the name is simply dropped. Count and
    // name are reset either way, so that a later upload starts afresh.
    if (shared_->presenter && shared_->presenter->MakeCurrent()) {
      glDeleteTextures(1, &texture_);
    }
    NoteHostGpuObjectsFreed(HostGpuObject::kTexture);
    texture_ = 0;
  }

 private:
  void Upload() const {
    if (!shared_->presenter || !shared_->presenter->MakeCurrent()) {
      return;
    }
    glCreateTextures(GL_TEXTURE_2D, 1, &texture_);
    if (texture_ == 0) {
      TOL_LOG_WARN(Kit(), "Cannot make a {}x{} texture", width_, height_);
      return;
    }
    NoteHostGpuObjectsMade(HostGpuObject::kTexture);
    glTextureStorage2D(texture_, 1, GL_RGBA8, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
    // Other code in the context may have changed these. The rows here are tightly packed, and with
    // an unpack buffer bound the pixel pointer would be taken as an offset into it.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Row 0 of the pixels is the picture's top, as Dear ImGui's texture
    // coordinates take it.
    glTextureSubImage2D(texture_, 0, 0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_RGBA,
                        GL_UNSIGNED_BYTE, pixels_.data());
    GLint filter = filter_ == 1 ? GL_LINEAR : GL_NEAREST;
    glTextureParameteri(texture_, GL_TEXTURE_MIN_FILTER, filter);
    glTextureParameteri(texture_, GL_TEXTURE_MAG_FILTER, filter);
    GLint wrap = repeat_ ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTextureParameteri(texture_, GL_TEXTURE_WRAP_S, wrap);
    glTextureParameteri(texture_, GL_TEXTURE_WRAP_T, wrap);
  }

  std::shared_ptr<GLImmediateDrawer::Shared> shared_;
  u32 width_;
  u32 height_;
  u32 filter_;
  bool repeat_;
  std::vector<u8> pixels_;  // kept so the texture can be made again in a new context
  mutable GLuint texture_ = 0;
};

void GLImmediateDrawer::Shared::ReleaseAll() {
  for (GLImmediateTexture* t : textures) {
    t->Release();
  }
}

GLImmediateDrawer::GLImmediateDrawer() : shared_(std::make_shared<Shared>()) {}

GLImmediateDrawer::~GLImmediateDrawer() { SetPresenter(nullptr); }

std::unique_ptr<ImmediateTexture> GLImmediateDrawer::CreateTexture(u32 width, u32 height, u32 filter, bool repeat,
                                                                   const u8* rgba) {
  if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize || !rgba) {
    TOL_LOG_WARN(Kit(), "Refusing a {}x{} texture", width, height);
    return nullptr;
  }
  return std::make_unique<GLImmediateTexture>(shared_, width, height, filter, repeat, rgba);
}

// A presenter of another kind is logged and then treated as none. The textures are released before
// the pointer changes, because Release needs the old presenter to make their context current.
void GLImmediateDrawer::SetPresenter(Presenter* presenter) {
  auto* gl_presenter = dynamic_cast<GLPresenter*>(presenter);
  if (presenter && !gl_presenter) {
    TOL_LOG_ERROR(Kit(), "OpenGL textures are drawn only by the OpenGL presenter");
  }
  if (shared_->presenter == gl_presenter) {
    return;
  }
  if (shared_->presenter) {
    shared_->ReleaseAll();
    shared_->presenter->RemoveUIDrawers(shared_.get());
  }
  shared_->presenter = gl_presenter;
  if (gl_presenter) {
    // The handler holds a plain pointer, which also serves as the owner key. The drawer's
    // destructor calls SetPresenter(nullptr), which removes the handler before the drawer lets go
    // of Shared.
    Shared* shared = shared_.get();
    gl_presenter->AddRendererLostHandler(
        [shared](bool presenter_gone) {
          // Released before the pointer is cleared, while the context can still delete the
          // textures.
          shared->ReleaseAll();
          if (presenter_gone) {
            shared->presenter = nullptr;
          }
        },
        shared);
  }
}

GLPresenter* GLImmediateDrawer::presenter() const { return shared_->presenter; }

// GLGraphicsSystem

struct GLGraphicsSystem::RenderContext {
  // Guards the holder, so that two threads never both take the context. An empty id means that the
  // context is free.
  std::mutex lock;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  std::thread::id holder;  // the thread it is current on, if any

  // On the holding thread, with the lock held.
  void ReleaseHere() {
    SDL_GL_MakeCurrent(window, nullptr);
    holder = {};
  }
};

namespace {

// A thread that ends while the render context is current on it lets it go,
// so that the context can be deleted (or taken by another thread) after it.
struct RenderThreadRelease {
  // Weak, so that a thread that once rendered does not keep the context's record alive after the
  // graphics system has dropped it.
  std::weak_ptr<GLGraphicsSystem::RenderContext> held;
  ~RenderThreadRelease();
};

thread_local RenderThreadRelease t_render_release;

}  // namespace

RenderThreadRelease::~RenderThreadRelease() {
  if (std::shared_ptr<GLGraphicsSystem::RenderContext> render = held.lock()) {
    std::lock_guard guard(render->lock);
    // The thread may have released the context earlier and another may hold it now, so the holder
    // is checked again.
    if (render->holder == std::this_thread::get_id()) {
      render->ReleaseHere();
    }
  }
}

GLGraphicsSystem::~GLGraphicsSystem() {
  // The order matters: the presenter frees the window's context, and ReleaseContexts unloads the
  // GL library only once presenter_ is empty.
  provider_.reset();
  presenter_.reset();
  ReleaseContexts();
}

// Returns 0 on success. An empty missing text stands for success throughout; otherwise it becomes
// part of unavailable_reason_. A second call keeps the existing presenter and just sets the window
// flag again.
u32 GLGraphicsSystem::SetupPresentation(WindowedAppContext& context) {
  auto* sdl_context = dynamic_cast<SDLWindowedAppContext*>(&context);
  std::string missing;
  if (!sdl_context) {
    missing = "the UI thread's context is not SDL's";
  } else if (!presenter_ && !MakeContexts(missing)) {
    ReleaseContexts();
  }
  if (!missing.empty()) {
    unavailable_reason_ = fmt::format("no OpenGL {}.{} core context: {}", kRequiredMajor, kRequiredMinor, missing);
    return gpu::kStatusPresentationUnavailable;
  }
  if (!presenter_) {
    presenter_ = std::make_unique<GLPresenter>(home_window_, home_context_);
    // The presenter owns both from here on; clearing them keeps ReleaseContexts from deleting them
    // a second time.
    home_window_ = nullptr;
    home_context_ = nullptr;
    provider_ = std::make_unique<GLImmediateDrawerProvider>();
  }
  // Windows must be created with this flag, as AttachWindow refuses those without it.
  sdl_context->set_extra_window_flags(sdl_context->extra_window_flags() | SDL_WINDOW_OPENGL);
  return 0;
}

// May stop halfway and leave some objects made; the caller then runs ReleaseContexts, which copes
// with any subset. On success the window's context is current on the calling thread.
bool GLGraphicsSystem::MakeContexts(std::string& missing) {
  if (SDL_GL_LoadLibrary(nullptr) != 0) {
    const char* driver = SDL_GetCurrentVideoDriver();
    missing = fmt::format("SDL's {} video driver loads no OpenGL ({})", driver ? driver : "(no)", SDL_GetError());
    return false;
  }
  library_loaded_ = true;
  GLVersion requested = RequestedVersion();
  SetContextAttributes(requested);
  home_window_ = MakeHiddenWindow();
  if (!home_window_) {
    missing = fmt::format("SDL makes no OpenGL window ({})", SDL_GetError());
    return false;
  }
  home_context_ = SDL_GL_CreateContext(home_window_);
  if (!home_context_) {
    missing = fmt::format("asking for {}.{} core, SDL answers: {}", requested.major, requested.minor, SDL_GetError());
    return false;
  }
  GLint major = 0;
  GLint minor = 0;
  GLint profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  // A driver may answer with another version than the one asked for. Versions compare as two
  // digits, so 4.4 is 44 and falls short of 45.
  if (major * 10 + minor < kRequiredMajor * 10 + kRequiredMinor || (profile & GL_CONTEXT_CORE_PROFILE_BIT) == 0) {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    missing = fmt::format("the driver gives {}", version ? version : "no version");
    return false;
  }
  // The runtime's context shares the window's objects: its frames are
  // textures the window reads.
  render_ = std::make_shared<RenderContext>();
  // Sharing is with whatever context is current at creation, which is the window's, made current
  // when it was created just above.
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  render_->window = MakeHiddenWindow();
  render_->context = render_->window ? SDL_GL_CreateContext(render_->window) : nullptr;
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  if (!render_->context) {
    missing = fmt::format("no second context sharing the window's ({})", SDL_GetError());
    return false;
  }
  // Creating the second context made it current here. Going back to the window's also leaves the
  // render context free for another thread.
  if (SDL_GL_MakeCurrent(home_window_, home_context_) != 0) {
    missing = fmt::format("the window's context cannot be made current again ({})", SDL_GetError());
    return false;
  }
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  TOL_LOG_DEBUG(Kit(), "Presenting through OpenGL {}.{} core on {}", major, minor, renderer ? renderer : "?");
  return true;
}

void GLGraphicsSystem::ReleaseContexts() {
  if (render_) {
    std::lock_guard guard(render_->lock);
    bool held_elsewhere = render_->holder != std::thread::id{} && render_->holder != std::this_thread::get_id();
    if (held_elsewhere) {
      // Deleting a context another thread still draws with would pull it
      // from under that thread; it goes with the process instead.
      TOL_LOG_WARN(Kit(), "The render context is still current on another thread; it is left to the process");
    } else {
      if (render_->holder == std::this_thread::get_id()) {
        render_->ReleaseHere();
      }
      if (render_->context) {
        SDL_GL_DeleteContext(render_->context);
      }
      if (render_->window) {
        SDL_DestroyWindow(render_->window);
      }
    }
    render_->context = nullptr;
    render_->window = nullptr;
  }
  render_.reset();
  if (home_context_) {
    SDL_GL_MakeCurrent(home_window_, nullptr);
    SDL_GL_DeleteContext(home_context_);
    home_context_ = nullptr;
  }
  if (home_window_) {
    SDL_DestroyWindow(home_window_);
    home_window_ = nullptr;
  }
  // While the presenter lives, its context still needs the library.
  if (library_loaded_ && !presenter_) {
    // Whatever starts after this system finds SDL's OpenGL as it was.
    SDL_GL_ResetAttributes();
    SDL_GL_UnloadLibrary();
    library_loaded_ = false;
  }
}

// Succeeds at once if this thread already holds the context, and refuses if another does, without
// waiting for it to be released.
bool GLGraphicsSystem::MakeRenderContextCurrent() {
  if (!render_) {
    TOL_LOG_ERROR(Kit(), "No render context: the '{}' GPU system has not set up its presentation", name_);
    return false;
  }
  std::lock_guard guard(render_->lock);
  std::thread::id self = std::this_thread::get_id();
  if (render_->holder == self) {
    return true;
  }
  if (render_->holder != std::thread::id{}) {
    TOL_LOG_ERROR(Kit(), "The render context is current on another thread already");
    return false;
  }
  if (SDL_GL_MakeCurrent(render_->window, render_->context) != 0) {
    TOL_LOG_ERROR(Kit(), "The render context cannot be made current: {}", SDL_GetError());
    return false;
  }
  render_->holder = self;
  // Registers the context for release at the end of the thread, in case ReleaseRenderContext is
  // not called.
  t_render_release.held = render_;
  return true;
}

void GLGraphicsSystem::ReleaseRenderContext() {
  if (!render_) {
    return;
  }
  std::lock_guard guard(render_->lock);
  // A call from a thread that does not hold the context does nothing.
  if (render_->holder == std::this_thread::get_id()) {
    render_->ReleaseHere();
  }
}

void GLGraphicsSystem::SubmitFrame(const HostFrame& frame) {
  if (!presenter_) {
    return;
  }
  // The window waits on the frame's fence; it ends only once flushed.
  if (SDL_GL_GetCurrentContext() != nullptr) {
    glFlush();
  }
  presenter_->SubmitFrame(frame);
}

void GLGraphicsSystem::InitializeShaderStorage(const std::filesystem::path& cache_root, u32 title_id, bool) {
  // Translated shaders are found as the runtime meets them: nothing to load
  // before the title starts, blocking or not.
  std::filesystem::path folder = cache_root / "shaders" / kName / fmt::format("{:08X}", title_id);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    TOL_LOG_WARN(Kit(), "Shader storage {} cannot be made ({}); translated shaders are not kept", folder.string(),
                 error.message());
    // An empty path is the sign that no storage is available.
    folder.clear();
  }
  std::lock_guard guard(storage_lock_);
  storage_folder_ = folder;
}

std::filesystem::path GLGraphicsSystem::shader_storage_folder() const {
  // Returns a copy made under the lock, so the caller's path does not change if the storage is set
  // up again.
  std::lock_guard guard(storage_lock_);
  return storage_folder_;
}

}  // namespace tol::ui
