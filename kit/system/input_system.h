#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace tol::ui {
class Window;
}

namespace tol::input {

// Controller and keyboard input for the guest. The active callback says
// whether the game receives input now; while it answers false every pad
// reads as neutral.
class InputSystem {
 public:
  virtual ~InputSystem() = default;

  void AttachWindow(ui::Window* window);
  ui::Window* window() const { return window_; }
  void SetActiveCallback(std::function<bool()> callback);
  bool IsActive() const;

 private:
  ui::Window* window_ = nullptr;
  mutable std::mutex lock_;
  std::function<bool()> active_;
};

// The kit's input system over SDL2 game controllers.
std::unique_ptr<InputSystem> CreateDefaultInputSystem(bool with_window);

}  // namespace tol::input
