#pragma once

#include <string>

#include <SDL.h>

#include "kit/host/window.h"
#include "kit/host/windowed_app_context.h"

namespace tol::ui {

// The kit's window: an SDL2 window driven by the SDL UI-thread context. Its
// notifications reach the listeners on the UI thread; once per loop
// iteration it paints through its presenter.
class SDLWindow final : public Window {
 public:
  static constexpr u32 kDefaultWidth = 1280;
  static constexpr u32 kDefaultHeight = 720;

  enum class FullscreenMode { kWindowed, kBorderless, kExclusive };

  // Made hidden; Open shows it. None when SDL cannot make it.
  static std::unique_ptr<SDLWindow> Make(SDLWindowedAppContext& context, const std::string& title);
  ~SDLWindow() override;

  bool IsOpen() const override { return open_; }
  bool HasFocus() const override { return focused_; }
  bool IsOffScreen() const override;
  u32 GetActualPhysicalWidth() const override;
  u32 GetActualPhysicalHeight() const override;
  u32 GetDpi() const override;

  void SetTitle(const std::string& title) override;
  void SetFullscreen(bool fullscreen) override;
  bool IsFullscreen() const override { return fullscreen_; }
  void RefreshFullscreen() override;
  void SetMonitor(s32 monitor) override;
  void SetDesiredLogicalSize(u32 width, u32 height) override;
  bool Open() override;
  // Closes as the user would: asks the listeners, then tells them it closes.
  void RequestClose();

  SDL_Window* sdl_window() const { return window_; }
  SDLWindowedAppContext& context() const { return context_; }
  const std::string& title() const { return title_; }
  FullscreenMode fullscreen_mode() const { return mode_; }
  s32 monitor() const { return monitor_; }
  u32 desired_width() const { return desired_width_; }
  u32 desired_height() const { return desired_height_; }

 private:
  SDLWindow(SDLWindowedAppContext& context, SDL_Window* window, std::string title);
  void HandleEvent(const SDL_Event& event);
  void HandleWindowEvent(const SDL_WindowEvent& event);
  void ForwardKey(const SDL_KeyboardEvent& event);
  template <typename F>
  void ForEachListener(F&& f);
  template <typename F>
  bool ForEachInputListener(F&& f);
  int DisplayIndex() const;
  void ApplyFullscreen();

  SDLWindowedAppContext& context_;
  SDL_Window* window_;
  u32 window_id_;
  std::string title_;
  u64 event_handler_ = 0;
  u64 frame_handler_ = 0;
  bool open_ = false;
  bool focused_ = false;
  bool fullscreen_ = false;
  FullscreenMode mode_ = FullscreenMode::kWindowed;
  s32 monitor_ = 0;
  u32 desired_width_ = kDefaultWidth;
  u32 desired_height_ = kDefaultHeight;
};

}  // namespace tol::ui
