/*
 * Takes and gives up the OpenGL context of the calling thread, through EGL or through a GPU
 * system's link. Both ways in drop what was held before, take the new context, and then share one
 * version check, which needs a current context to query. `made_` tells whether there is anything
 * to let go of, and a non-null `link_` tells which way it goes back. A refused context leaves its
 * reason in `error_`, which letting go does not clear.
 */
#include "platform/gpu/gl/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <fmt/format.h>

#include <cstdlib>
#include <string>

#include "kit/host/ui/graphics_system.h"
#include "kit/host/ui/host_gpu_link.h"
#include "kit/system/runtime.h"
#include "platform/gpu/gl/gl_api.h"

namespace gpu_gl {

namespace {

// Mesa reads its settings when the driver loads, so they are in place
// before the first EGL call; what the environment already says wins.
void PrepareSoftwareRasterizer(const OwnContextOptions& options) {
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  ::setenv("LP_NUM_THREADS", std::to_string(options.rasterizer_threads).c_str(), 0);
  if (!options.shader_cache.empty()) {
    std::error_code ec;
    // With the error code a directory that cannot be made does not throw; the path is handed to
    // Mesa either way.
    std::filesystem::create_directories(options.shader_cache, ec);
    ::setenv("MESA_SHADER_CACHE_DIR", options.shader_cache.string().c_str(), 0);
  }
}

}  // namespace

// Unless released before, destruction has to happen on the thread that made the context.
GlContext::~GlContext() { Release(); }

bool GlContext::Check45() {
  GLint major = 0;
  GLint minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // glGetString may return null, from which a std::string must not be built.
  renderer_ = name != nullptr ? name : "";
  // 4.5 gives 45 and 4.6 gives 46, which pass; 3.3 gives 33 and is refused.
  if (major * 10 + minor < 45) {
    error_ = fmt::format("the context is OpenGL {}.{} ({}), not 4.5", major, minor, renderer_);
    return false;
  }
  return true;
}

bool GlContext::MakeOwn(const OwnContextOptions& options) {
  Release();
  PrepareSoftwareRasterizer(options);
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) {
    error_ = "EGL has no surfaceless display (is Mesa's EGL installed?)";
    return false;
  }
  EGLint major = 0;
  EGLint minor = 0;
  if (eglInitialize(display, &major, &minor) != EGL_TRUE) {
    error_ = fmt::format("eglInitialize failed ({:#x})", eglGetError());
    return false;
  }
  // The API binding is per thread and starts as OpenGL ES, so it must come before
  // eglCreateContext.
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
    error_ = "EGL offers no desktop OpenGL";
    eglTerminate(display);
    return false;
  }
  const EGLint attributes[] = {
      EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    error_ = fmt::format("no OpenGL 4.5 core context ({:#x})", eglGetError());
    eglTerminate(display);
    return false;
  }
  if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
    error_ = fmt::format("the context cannot be made current without a surface ({:#x})", eglGetError());
    eglDestroyContext(display, context);
    eglTerminate(display);
    return false;
  }
  display_ = display;
  context_ = context;
  // Set before the check, since Release() does nothing while this is false and a refused context
  // would stay current.
  made_ = true;
  if (!Check45()) {
    Release();
    return false;
  }
  return true;
}

bool GlContext::MakeThroughLink(tol::ui::HostGpuLink& link) {
  Release();
  if (!link.MakeRenderContextCurrent()) {
    error_ = "the GPU system gave no render context";
    return false;
  }
  link_ = &link;
  made_ = true;
  if (!Check45()) {
    Release();
    return false;
  }
  return true;
}

void GlContext::Release() {
  if (!made_) {
    return;
  }
  made_ = false;
  if (link_ != nullptr) {
    // Only while the GPU system that gave the link is still the runtime's:
    // at the program's end it goes first, and the context with it.
    tol::gpu::IGraphicsSystem* system = tol::gpu::CurrentGraphicsSystem();
    // The kept pointer is only compared until it matches, so a link that is already gone is not
    // called.
    if (system != nullptr && system->host_gpu_link() == link_) {
      link_->ReleaseRenderContext();
    }
    link_ = nullptr;
    return;
  }
  auto* display = static_cast<EGLDisplay>(display_);
  // EGL puts off destroying a context that is still current, so it is unbound first.
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, static_cast<EGLContext>(context_));
  // The display stays initialised: EGL counts no references, and another
  // context of this process may still use it.
  display_ = nullptr;
  context_ = nullptr;
}

}  // namespace gpu_gl
