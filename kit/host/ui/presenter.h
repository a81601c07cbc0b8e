#pragma once

#include <functional>

#include "kit/core/types.h"

struct SDL_Renderer;

namespace tol::ui {

class Window;

// Puts frames on a window. The kit's own presenter draws through SDL's
// renderer: the guest's output (when a GPU system gives one) and then the
// overlays on top.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // The renderer overlays draw with; null when presenting is not possible.
  virtual SDL_Renderer* renderer() = 0;
  // Binds the presenter to a window (null: unbind). Called by
  // Window::SetPresenter, which keeps both sides in step.
  virtual bool AttachWindow(Window* window) = 0;
  // Draws one frame: clear, then each ui drawer in z order, then present.
  virtual void Paint() = 0;
  // Drawers painted on top of the guest output, lowest z order first.
  virtual void AddUIDrawer(u32 z_order, std::function<void()> draw, void* owner) = 0;
  // Called just before the renderer goes away (window unbound, presenter
  // destroyed), so that what was made with it is freed while it still
  // exists; called again with true when the presenter itself goes, so that
  // owners forget it.
  virtual void AddRendererLostHandler(std::function<void(bool presenter_gone)> handler, void* owner) = 0;
  // Drops every drawer and handler that `owner` added.
  virtual void RemoveUIDrawers(void* owner) = 0;
  // The guest's latest frame, as the colour its presented target was
  // cleared to (0xAARRGGBB; alpha ignored): painted under the drawers. Safe
  // from any thread.
  virtual void SetGuestOutputColor(u32) {}
};

}  // namespace tol::ui
