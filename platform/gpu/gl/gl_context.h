#pragma once

// The OpenGL context the host back end draws in, on its submission thread:
// either the one a GPU system's link makes current (sharing objects with
// the window's), or the back end's own EGL surfaceless context on Mesa's
// software rasterizer (tests, benchmarks, systems without a link).

#include <filesystem>
#include <string>

#include "kit/core/types.h"

namespace tol::ui {
class HostGpuLink;
}

namespace gpu_gl {

struct OwnContextOptions {
  // Rasterizer threads of the software rasterizer (LP_NUM_THREADS), kept
  // small so that parallel test programs do not oversubscribe the machine.
  tol::u32 rasterizer_threads = 2;
  // Where Mesa keeps its compiled shaders (MESA_SHADER_CACHE_DIR); empty:
  // Mesa's own choice.
  std::filesystem::path shader_cache;
};

class GlContext {
 public:
  GlContext() = default;
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Makes an own surfaceless OpenGL 4.5 core context current on this
  // thread; false with the reason in error().
  bool MakeOwn(const OwnContextOptions& options);
  // Takes the link's render context on this thread.
  bool MakeThroughLink(tol::ui::HostGpuLink& link);
  // Lets go of the context (the calling thread must be the one that made it).
  void Release();

  bool current() const { return made_; }
  tol::ui::HostGpuLink* link() const { return link_; }
  const std::string& error() const { return error_; }
  const std::string& renderer() const { return renderer_; }

 private:
  bool Check45();

  bool made_ = false;
  tol::ui::HostGpuLink* link_ = nullptr;
  void* display_ = nullptr;  // EGLDisplay of an own context
  void* context_ = nullptr;  // EGLContext of an own context
  std::string error_;
  std::string renderer_;
};

}  // namespace gpu_gl
