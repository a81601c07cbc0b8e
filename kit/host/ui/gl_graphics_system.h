#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "kit/host/ui/graphics_system.h"
#include "kit/host/ui/host_gpu_link.h"
#include "kit/host/ui/immediate_drawer.h"
#include "kit/host/ui/presenter.h"

namespace tol::ui {

class SDLWindow;
class SDLWindowedAppContext;

// Where a frame goes in a window: as large as fits at the frame's aspect,
// centred; the rest of the window is bars. Upper-left origin, in pixels.
struct ViewRect {
  u32 x = 0;
  u32 y = 0;
  u32 width = 0;
  u32 height = 0;
  bool operator==(const ViewRect&) const = default;
};
ViewRect FitFrameToWindow(u32 frame_width, u32 frame_height, u32 window_width, u32 window_height);

// The part of a submitted frame's texture that is shown: its presented
// rectangle cut to the texture, the whole texture when that leaves nothing.
ViewRect ShownPartOfFrame(const HostFrame& frame);

// Presents through an OpenGL context of its own, current on the UI thread:
// on the window while bound to one, else on a hidden window of its own, so
// that what it made (the overlays' textures) outlives a change of window.
// Each paint shows the runtime's latest frame scaled into the window with
// its aspect kept, black bars around it, then the drawers.
class GLPresenter final : public Presenter {
 public:
  // Takes over the hidden window and the context made current on it.
  GLPresenter(SDL_Window* home_window, SDL_GLContext context);
  ~GLPresenter() override;
  GLPresenter(const GLPresenter&) = delete;
  GLPresenter& operator=(const GLPresenter&) = delete;

  SDL_Renderer* renderer() override { return nullptr; }
  void* overlay_target() override { return window_ ? context_ : nullptr; }
  bool InitOverlayRenderer() override;
  void ShutdownOverlayRenderer() override;
  void NewOverlayFrame() override;
  void RenderOverlay(ImDrawData* draw_data) override;
  bool AttachWindow(Window* window) override;
  void Paint() override;
  void AddUIDrawer(u32 z_order, std::function<void()> draw, void* owner, std::function<bool()> drawing = {}) override;
  void AddRendererLostHandler(std::function<void(bool presenter_gone)> handler, void* owner) override;
  void RemoveUIDrawers(void* owner) override;
  void SetGuestOutputColor(u32 color) override {
    guest_color_.store(color, std::memory_order_relaxed);
    NoteGuestPresent();
  }

  // The runtime's latest frame, shown from the next paint on. Any thread;
  // waits at most for a paint's copy of the frame it replaces.
  void SubmitFrame(const HostFrame& frame);
  // Makes the presenter's context current on the calling (UI) thread.
  bool MakeCurrent();

  Window* window() const { return window_; }
  SDL_GLContext context() const { return context_; }

 private:
  // Copies the latest frame into the window's back buffer; false when there
  // is none to show. Holds the hand-off's lock while it reads the frame.
  bool DrawFrame(u32 window_width, u32 window_height);
  // Draws `part` of the frame into `view` of the window through the frame's
  // ramp; false when the draw cannot be made in this context.
  bool DrawThroughRamp(const HostFrame& frame, const ViewRect& part, const ViewRect& view, u32 window_height);
  void FreeRampDraw();
  // The game's first present starts the clock of ReportLiveObjects.
  void NoteGuestPresent();
  void ReportLiveObjects();

  struct UIDrawer {
    u32 z_order;
    u64 sequence;
    std::function<void()> draw;
    void* owner;
    std::function<bool()> drawing;  // none: always
  };
  // What the last paint showed: a paint that would show it again (the same
  // frame or clear colour at the same size, no drawer drawing then or now)
  // is left out, for on the software rasterizer each paint's copy of the
  // frame costs as much as a pass of the game's; no more than
  // kMostPaintsLeftOut in a row (about half a second of the UI loop), so a
  // window uncovered meanwhile is painted again.
  static constexpr u32 kMostPaintsLeftOut = 30;
  struct Painted {
    u64 serial = 0;
    u32 guest_color = 0;
    int width = 0;
    int height = 0;
    bool drawers = false;
    bool operator==(const Painted&) const = default;
  };
  std::optional<Painted> painted_;
  u32 paints_left_out_ = 0;
  SDL_Window* home_window_;
  SDL_GLContext context_;
  Window* window_ = nullptr;
  SDL_Window* sdl_window_ = nullptr;
  u32 read_framebuffer_ = 0;
  // The draw through a frame's gamma ramp, made at its first use, and the
  // ramp its buffer holds.
  u32 ramp_program_ = 0;
  u32 ramp_vao_ = 0;
  u32 ramp_sampler_ = 0;
  u32 ramp_buffer_ = 0;
  std::optional<HostGammaRamp> ramp_held_;
  bool ramp_unavailable_ = false;
  std::atomic<u32> guest_color_{0};
  u64 next_sequence_ = 0;
  std::vector<UIDrawer> drawers_;  // sorted by z order, then by arrival
  std::vector<std::pair<void*, std::function<void(bool)>>> lost_handlers_;

  std::mutex frame_lock_;
  std::optional<HostFrame> frame_;  // guarded by frame_lock_
  bool frame_waited_ = false;       // its fence was waited on
  bool reported_unshowable_ = false;

  std::atomic<s64> first_present_ns_{0};  // steady clock; 0 until the game presents
  size_t next_report_ = 0;
};

// Textures for the overlays, made in the presenter's context when first
// drawn; they live as long as that context.
class GLImmediateDrawer final : public ImmediateDrawer {
 public:
  GLImmediateDrawer();
  ~GLImmediateDrawer() override;

  std::unique_ptr<ImmediateTexture> CreateTexture(u32 width, u32 height, u32 filter, bool repeat,
                                                  const u8* rgba) override;
  void SetPresenter(Presenter* presenter) override;
  GLPresenter* presenter() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

class GLImmediateDrawerProvider final : public ImmediateDrawerProvider {
 public:
  std::unique_ptr<ImmediateDrawer> CreateImmediateDrawer() override { return std::make_unique<GLImmediateDrawer>(); }
};

// The kit's GPU system "gl": presents the graphics runtime's frames in the
// window through an OpenGL 4.5 core context, the splash and the overlays
// over them, and gives the runtime's host back end its context through the
// link. Where no such context can be had its presentation set-up answers
// kStatusPresentationUnavailable and says what was missing.
class GLGraphicsSystem final : public gpu::IGraphicsSystem, public HostGpuLink {
 public:
  static constexpr const char* kName = "gl";
  // The version the context request asks for, "MAJOR.MINOR", in place of
  // 4.5 (a test asks for one no driver gives); whatever is asked, the
  // context must be 4.5 core or later.
  static constexpr const char* kRequestVersionVariable = "TOL_GL_REQUEST_VERSION";

  GLGraphicsSystem() = default;
  ~GLGraphicsSystem() override;
  GLGraphicsSystem(const GLGraphicsSystem&) = delete;
  GLGraphicsSystem& operator=(const GLGraphicsSystem&) = delete;

  const std::string& name() const override { return name_; }
  u32 SetupPresentation(WindowedAppContext& context) override;
  std::string unavailable_reason() const override { return unavailable_reason_; }
  Presenter* presenter() override { return presenter_.get(); }
  ImmediateDrawerProvider* immediate_drawer_provider() override { return provider_.get(); }
  void InitializeShaderStorage(const std::filesystem::path& cache_root, u32 title_id, bool blocking) override;
  HostGpuLink* host_gpu_link() override { return presenter_ ? this : nullptr; }
  std::filesystem::path shader_storage_folder() const override;

  bool MakeRenderContextCurrent() override;
  void ReleaseRenderContext() override;
  void SubmitFrame(const HostFrame& frame) override;

  GLPresenter* gl_presenter() const { return presenter_.get(); }

  // The runtime's context, its hidden window and the thread it is current on.
  struct RenderContext;

 private:
  // The window's context on a hidden window and the render context sharing
  // its objects; false with `missing` said when they cannot be had.
  bool MakeContexts(std::string& missing);
  void ReleaseContexts();

  std::string name_ = kName;
  std::string unavailable_reason_;
  bool library_loaded_ = false;
  SDL_Window* home_window_ = nullptr;  // until the presenter takes it
  SDL_GLContext home_context_ = nullptr;

  // Shared with the thread that holds it, which lets it go when it ends.
  std::shared_ptr<RenderContext> render_;

  mutable std::mutex storage_lock_;
  std::filesystem::path storage_folder_;

  // The presenter goes last: textures and drawers made through the provider
  // are gone before it.
  std::unique_ptr<GLPresenter> presenter_;
  std::unique_ptr<GLImmediateDrawerProvider> provider_;
};

}  // namespace tol::ui
