#pragma once

#include <functional>

#include "kit/core/types.h"

struct SDL_Renderer;
struct ImDrawData;

namespace tol::ui {

class Window;

// Puts frames on a window: the guest's output (when a GPU system gives one)
// and then the overlays on top. The kit has two: one drawing through SDL's
// renderer, one through OpenGL.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // SDL's renderer, for a presenter that draws with it; null otherwise and
  // when presenting is not possible.
  virtual SDL_Renderer* renderer() = 0;
  // What the overlays draw on now (an SDL renderer, an OpenGL context); null
  // when nothing can be drawn. When it changes, the overlays' renderer is set
  // up again.
  virtual void* overlay_target() { return renderer(); }
  // Dear ImGui's renderer back end for this presenter, run on the current
  // Dear ImGui context (the drawer makes its own current around the calls).
  virtual bool InitOverlayRenderer() = 0;
  virtual void ShutdownOverlayRenderer() = 0;
  virtual void NewOverlayFrame() = 0;
  virtual void RenderOverlay(ImDrawData* draw_data) = 0;
  // Binds the presenter to a window (null: unbind). Called by
  // Window::SetPresenter, which keeps both sides in step.
  virtual bool AttachWindow(Window* window) = 0;
  // Draws one frame: the guest's output, then each ui drawer in z order,
  // then present.
  virtual void Paint() = 0;
  // Drawers painted on top of the guest output, lowest z order first.
  // `drawing`, when given, says whether the drawer has anything to draw
  // now, so that a presenter may leave out a paint that would show what the
  // window shows already; without it the drawer always draws.
  virtual void AddUIDrawer(u32 z_order, std::function<void()> draw, void* owner,
                           std::function<bool()> drawing = {}) = 0;
  // Called just before what the overlays drew with goes away (window
  // unbound, presenter destroyed), so that what was made with it is freed
  // while it still exists; called again with true when the presenter itself
  // goes, so that owners forget it.
  virtual void AddRendererLostHandler(std::function<void(bool presenter_gone)> handler, void* owner) = 0;
  // Drops every drawer and handler that `owner` added.
  virtual void RemoveUIDrawers(void* owner) = 0;
  // The guest's latest frame, as the colour its presented target was
  // cleared to (0xAARRGGBB; alpha ignored): painted under the drawers while
  // no frame of its own reached the presenter. Safe from any thread.
  virtual void SetGuestOutputColor(u32) {}
};

}  // namespace tol::ui
