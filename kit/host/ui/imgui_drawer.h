#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <imgui.h>

#include "kit/core/types.h"

namespace tol::ui {

class ImGuiDialog;
class ImmediateDrawer;
class Presenter;
class SDLWindow;
class SDLWindowedAppContext;
class Window;

// The kit's look of its overlays, applied over Dear ImGui's dark style; a
// title may change it in its style callback.
struct Style {
  ImVec4 accent{0.93f, 0.62f, 0.26f, 1.0f};
  float window_alpha = 0.92f;
  float rounding = 4.0f;
};

// Draws the overlay dialogs with Dear ImGui through the presenter's
// renderer back end (SDL's renderer or OpenGL). It owns its own Dear ImGui context and sees the window's SDL
// events; frames are drawn only while a dialog is registered.
class ImGuiDrawer {
 public:
  using FontCallback = std::function<void(ImFontAtlas*)>;
  using StyleCallback = std::function<void(ImGuiStyle&, Style&)>;

  ImGuiDrawer(Window* window, u32 z_order, FontCallback fonts = {}, StyleCallback style = {});
  ~ImGuiDrawer();
  ImGuiDrawer(const ImGuiDrawer&) = delete;
  ImGuiDrawer& operator=(const ImGuiDrawer&) = delete;

  void SetPresenter(Presenter* presenter);
  Presenter* presenter() const { return presenter_; }
  void SetImmediateDrawer(ImmediateDrawer* drawer) { immediate_drawer_ = drawer; }
  ImmediateDrawer* immediate_drawer() const { return immediate_drawer_; }

  // Whether frames can be drawn now (a presenter with something to draw on).
  bool CanDraw() const;

  ImGuiIO& GetIO();
  // Whether the last frame's dialogs wanted the keyboard; readable from any
  // thread, and false once the drawer is gone.
  std::shared_ptr<const std::atomic<bool>> keyboard_capture() const { return keyboard_capture_; }
  ImGuiContext* context() const { return context_; }
  const Style& style() const { return style_; }
  Window* window() const { return window_; }
  u32 z_order() const { return z_order_; }

  void AddDialog(ImGuiDialog* dialog);
  void RemoveDialog(ImGuiDialog* dialog);
  // Takes a registered dialog over; it is freed when it closes or with the
  // drawer.
  ImGuiDialog* AdoptDialog(std::unique_ptr<ImGuiDialog> dialog);
  const std::vector<ImGuiDialog*>& dialogs() const { return dialogs_; }

  // One frame: every registered dialog in the order they came. The
  // presenter calls it while it paints.
  void Draw();

 private:
  void ProcessEvent(const void* sdl_event);
  void ShutdownRenderer();
  void FreeClosedAdopted();

  Window* window_;
  SDLWindow* sdl_window_;
  SDLWindowedAppContext* sdl_context_ = nullptr;
  u32 z_order_;
  Style style_;
  ImGuiContext* context_ = nullptr;
  Presenter* presenter_ = nullptr;
  ImmediateDrawer* immediate_drawer_ = nullptr;
  // What the renderer back end was set up for, and through which presenter.
  void* renderer_ = nullptr;
  Presenter* renderer_presenter_ = nullptr;
  bool platform_ready_ = false;
  u64 event_handler_ = 0;
  bool drawing_ = false;
  std::vector<ImGuiDialog*> dialogs_;
  std::vector<std::unique_ptr<ImGuiDialog>> adopted_;
  std::vector<ImGuiDialog*> closed_adopted_;
  std::shared_ptr<std::atomic<bool>> keyboard_capture_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace tol::ui
