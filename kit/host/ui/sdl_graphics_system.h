#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <SDL.h>

#include "kit/host/ui/graphics_system.h"
#include "kit/host/ui/immediate_drawer.h"
#include "kit/host/ui/presenter.h"

namespace tol::ui {

class SDLWindow;

// Presents through SDL's renderer on the window it is bound to: a
// hardware renderer where there is one, else SDL's software renderer.
class SDLPresenter final : public Presenter {
 public:
  SDLPresenter() = default;
  ~SDLPresenter() override;

  SDL_Renderer* renderer() override { return renderer_; }
  bool InitOverlayRenderer() override;
  void ShutdownOverlayRenderer() override;
  void NewOverlayFrame() override;
  void RenderOverlay(ImDrawData* draw_data) override;
  bool AttachWindow(Window* window) override;
  void Paint() override;
  void AddUIDrawer(u32 z_order, std::function<void()> draw, void* owner, std::function<bool()> drawing = {}) override;
  void AddRendererLostHandler(std::function<void(bool presenter_gone)> handler, void* owner) override;
  void RemoveUIDrawers(void* owner) override;
  void SetGuestOutputColor(u32 color) override { guest_color_.store(color, std::memory_order_relaxed); }

  Window* window() const { return window_; }
  u32 guest_output_color() const { return guest_color_.load(std::memory_order_relaxed); }

 private:
  void DestroyRenderer();

  struct UIDrawer {
    u32 z_order;
    u64 sequence;
    std::function<void()> draw;
    void* owner;
  };
  Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::atomic<u32> guest_color_{0};
  u64 next_sequence_ = 0;
  std::vector<UIDrawer> drawers_;  // sorted by z order, then by arrival
  std::vector<std::pair<void*, std::function<void(bool)>>> lost_handlers_;
};

// Textures for the overlays, made on the presenter's renderer when first
// drawn and made again after the renderer changed.
class SDLImmediateDrawer final : public ImmediateDrawer {
 public:
  SDLImmediateDrawer();
  ~SDLImmediateDrawer() override;

  std::unique_ptr<ImmediateTexture> CreateTexture(u32 width, u32 height, u32 filter, bool repeat,
                                                  const u8* rgba) override;
  void SetPresenter(Presenter* presenter) override;
  Presenter* presenter() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

class SDLImmediateDrawerProvider final : public ImmediateDrawerProvider {
 public:
  std::unique_ptr<ImmediateDrawer> CreateImmediateDrawer() override { return std::make_unique<SDLImmediateDrawer>(); }
};

// The kit's own GPU system "sdl": emulates nothing of the console's GPU and
// presents the overlays through SDL's renderer.
class SDLGraphicsSystem final : public gpu::IGraphicsSystem {
 public:
  static constexpr const char* kName = "sdl";

  const std::string& name() const override { return name_; }
  u32 SetupPresentation(WindowedAppContext& context) override;
  Presenter* presenter() override { return presenter_.get(); }
  ImmediateDrawerProvider* immediate_drawer_provider() override { return provider_.get(); }
  void InitializeShaderStorage(const std::filesystem::path&, u32, bool) override {}

 private:
  std::string name_ = kName;
  // The presenter goes last: textures and drawers made through the provider
  // are gone before it.
  std::unique_ptr<SDLPresenter> presenter_;
  std::unique_ptr<SDLImmediateDrawerProvider> provider_;
};

}  // namespace tol::ui
