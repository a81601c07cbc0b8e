/*
 * Draws the overlays through SDL's renderer on top of a background filled with the guest's colour.
 * The presenter owns the renderer, which lives from a successful AttachWindow until the window is
 * unbound or changed. Textures keep their pixels in memory and create the SDL texture on first
 * use. A state block shared by a drawer and its textures links them to the presenter, whose lost
 * handlers make them free SDL textures before the renderer goes.
 */
#include "kit/host/ui/sdl_graphics_system.h"

#include <algorithm>

#include <imgui_impl_sdlrenderer.h>

#include "kit/host/logging.h"
#include "kit/host/ui/sdl_window.h"

namespace tol::ui {

// SDLPresenter

SDLPresenter::~SDLPresenter() {
  // When the window still points here, the unbinding goes through the window so that both sides
  // forget each other; otherwise only this side has anything to undo.
  if (window_ && window_->presenter() == this) {
    window_->SetPresenter(nullptr);
  } else {
    AttachWindow(nullptr);
  }
  // By now the renderer is gone, and handlers that heard false while it was destroyed hear true
  // here, their last chance to drop their pointer to this presenter. The loop walks a copy, so a
  // handler may call RemoveUIDrawers without invalidating it.
  auto handlers = lost_handlers_;
  for (auto& [owner, handler] : handlers) {
    handler(true);
  }
}

void SDLPresenter::DestroyRenderer() {
  if (!renderer_) {
    return;
  }
  // Handlers must run before SDL_DestroyRenderer, which also frees the renderer's textures: a
  // texture pointer kept past that point would dangle and be destroyed a second time.
  auto handlers = lost_handlers_;
  for (auto& [owner, handler] : handlers) {
    handler(false);
  }
  SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
}

bool SDLPresenter::AttachWindow(Window* window) {
  // Binding the same window again is a no-op only while a renderer exists, so a call after a
  // failed attempt tries again.
  if (window == window_ && (renderer_ || !window)) {
    return true;
  }
  DestroyRenderer();
  window_ = window;
  if (!window) {
    return true;
  }
  auto* sdl_window = dynamic_cast<SDLWindow*>(window);
  if (!sdl_window) {
    TOL_LOG_ERROR(GetKitLogCategory(), "The SDL presenter draws only into SDL windows");
    return false;
  }
  renderer_ = SDL_CreateRenderer(sdl_window->sdl_window(), -1, SDL_RENDERER_ACCELERATED);
  if (!renderer_) {
    // Copied because the second SDL_CreateRenderer may overwrite SDL's error text, and the log
    // line shows both errors.
    std::string accelerated_error = SDL_GetError();
    renderer_ = SDL_CreateRenderer(sdl_window->sdl_window(), -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
      TOL_LOG_ERROR(GetKitLogCategory(), "No SDL renderer: {}; software: {}", accelerated_error, SDL_GetError());
      return false;
    }
  }
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_, &info) == 0) {
    TOL_LOG_DEBUG(GetKitLogCategory(), "Presenting through SDL's {} renderer", info.name ? info.name : "?");
  }
  return true;
}

bool SDLPresenter::InitOverlayRenderer() { return renderer_ && ImGui_ImplSDLRenderer_Init(renderer_); }

void SDLPresenter::ShutdownOverlayRenderer() { ImGui_ImplSDLRenderer_Shutdown(); }

void SDLPresenter::NewOverlayFrame() { ImGui_ImplSDLRenderer_NewFrame(); }

void SDLPresenter::RenderOverlay(ImDrawData* draw_data) { ImGui_ImplSDLRenderer_RenderDrawData(draw_data); }

void SDLPresenter::Paint() {
  if (!renderer_) {
    return;
  }
  // Relaxed order is enough, since the colour is a single value that publishes no other data. The
  // shifts drop the alpha byte: 0xFF336699 clears to red 0x33, green 0x66, blue 0x99.
  u32 guest = guest_color_.load(std::memory_order_relaxed);
  SDL_SetRenderDrawColor(renderer_, static_cast<u8>(guest >> 16), static_cast<u8>(guest >> 8), static_cast<u8>(guest),
                         255);
  SDL_RenderClear(renderer_);
  // A drawer may add or remove drawers while it draws.
  auto drawers = drawers_;
  for (const UIDrawer& d : drawers) {
    // The copy may hold a drawer that an earlier one has just removed, and its owner may be gone,
    // so it is looked up in the live list by its unique sequence number. Drawers added during this
    // paint first draw in the next.
    bool still_there =
        std::any_of(drawers_.begin(), drawers_.end(), [&](const UIDrawer& x) { return x.sequence == d.sequence; });
    if (still_there && d.draw) {
      d.draw();
    }
  }
  // Checked again because a drawer may have unbound the window, which destroys the renderer.
  if (renderer_) {
    SDL_RenderPresent(renderer_);
  }
}

// SDL's renderer paints cheaply: every paint draws every drawer.
void SDLPresenter::AddUIDrawer(u32 z_order, std::function<void()> draw, void* owner, std::function<bool()>) {
  UIDrawer entry{z_order, next_sequence_++, std::move(draw), owner};
  // upper_bound finds the place after equal z orders, so ties keep arrival order: adding 5 to 0,
  // 5, 5, 9 inserts before the 9.
  auto it = std::upper_bound(drawers_.begin(), drawers_.end(), z_order,
                             [](u32 z, const UIDrawer& d) { return z < d.z_order; });
  drawers_.insert(it, std::move(entry));
}

void SDLPresenter::AddRendererLostHandler(std::function<void(bool)> handler, void* owner) {
  lost_handlers_.emplace_back(owner, std::move(handler));
}

void SDLPresenter::RemoveUIDrawers(void* owner) {
  drawers_.erase(std::remove_if(drawers_.begin(), drawers_.end(), [&](const UIDrawer& d) { return d.owner == owner; }),
                 drawers_.end());
  lost_handlers_.erase(
      std::remove_if(lost_handlers_.begin(), lost_handlers_.end(), [&](const auto& h) { return h.first == owner; }),
      lost_handlers_.end());
}

// SDLImmediateDrawer

class SDLImmediateTexture;

// Held by the drawer and by each of its textures, so a texture may outlive its drawer. The set
// holds plain pointers; textures enter and leave it in their constructor and destructor.
struct SDLImmediateDrawer::Shared {
  Presenter* presenter = nullptr;
  std::set<SDLImmediateTexture*> textures;
  void ReleaseAll();
};

namespace {

// Larger textures than any renderer takes are refused rather than allocated.
constexpr u32 kMaxTextureSize = 16384;

}  // namespace

class SDLImmediateTexture final : public ImmediateTexture {
 public:
  SDLImmediateTexture(std::shared_ptr<SDLImmediateDrawer::Shared> shared, u32 width, u32 height, u32 filter,
                      const u8* rgba)
      : shared_(std::move(shared)),
        width_(width),
        height_(height),
        filter_(filter),
        pixels_(rgba, rgba + size_t{width} * height * 4) {
    shared_->textures.insert(this);
  }
  ~SDLImmediateTexture() override {
    Release();
    shared_->textures.erase(this);
  }

  u32 width() const override { return width_; }
  u32 height() const override { return height_; }
  // Null when there is no renderer or the upload failed; the next call then tries again.
  void* imgui_id() const override {
    if (!texture_) {
      Upload();
    }
    return texture_;
  }

  void Release() const {
    if (texture_) {
      SDL_DestroyTexture(texture_);
      texture_ = nullptr;
    }
  }

 private:
  void Upload() const {
    SDL_Renderer* renderer = shared_->presenter ? shared_->presenter->renderer() : nullptr;
    if (!renderer) {
      return;
    }
    texture_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, static_cast<int>(width_),
                                 static_cast<int>(height_));
    if (!texture_) {
      TOL_LOG_WARN(GetKitLogCategory(), "Cannot make a {}x{} texture: {}", width_, height_, SDL_GetError());
      return;
    }
    SDL_UpdateTexture(texture_, nullptr, pixels_.data(), static_cast<int>(width_ * 4));
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture_, filter_ == 1 ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  }

  std::shared_ptr<SDLImmediateDrawer::Shared> shared_;
  u32 width_;
  u32 height_;
  u32 filter_;
  std::vector<u8> pixels_;  // kept so the texture can be made again on a new renderer
  mutable SDL_Texture* texture_ = nullptr;
};

void SDLImmediateDrawer::Shared::ReleaseAll() {
  // Release leaves the set alone, so the iteration stays valid, and each texture can upload again
  // from its kept pixels.
  for (SDLImmediateTexture* t : textures) {
    t->Release();
  }
}

SDLImmediateDrawer::SDLImmediateDrawer() : shared_(std::make_shared<Shared>()) {}

SDLImmediateDrawer::~SDLImmediateDrawer() { SetPresenter(nullptr); }

std::unique_ptr<ImmediateTexture> SDLImmediateDrawer::CreateTexture(u32 width, u32 height, u32 filter, bool,
                                                                    const u8* rgba) {
  // SDL's renderer clamps; repetition is not offered there.
  if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize || !rgba) {
    TOL_LOG_WARN(GetKitLogCategory(), "Refusing a {}x{} texture", width, height);
    return nullptr;
  }
  return std::make_unique<SDLImmediateTexture>(shared_, width, height, filter, rgba);
}

void SDLImmediateDrawer::SetPresenter(Presenter* presenter) {
  // Without this return, setting the same presenter twice would register the lost handler twice.
  if (shared_->presenter == presenter) {
    return;
  }
  if (shared_->presenter) {
    shared_->ReleaseAll();
    shared_->presenter->RemoveUIDrawers(shared_.get());
  }
  shared_->presenter = presenter;
  if (presenter) {
    // The handler holds a plain pointer, which stays valid because the drawer's destructor calls
    // SetPresenter(nullptr), and that removes the handler under this same owner key.
    Shared* shared = shared_.get();
    presenter->AddRendererLostHandler(
        [shared](bool presenter_gone) {
          shared->ReleaseAll();
          if (presenter_gone) {
            shared->presenter = nullptr;
          }
        },
        shared);
  }
}

Presenter* SDLImmediateDrawer::presenter() const { return shared_->presenter; }

// SDLGraphicsSystem

u32 SDLGraphicsSystem::SetupPresentation(WindowedAppContext&) {
  // No window is needed yet: the presenter has no renderer until AttachWindow, and Paint does
  // nothing before then.
  presenter_ = std::make_unique<SDLPresenter>();
  provider_ = std::make_unique<SDLImmediateDrawerProvider>();
  return 0;
}

}  // namespace tol::ui
