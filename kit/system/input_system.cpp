#include "kit/system/input_system.h"

namespace tol::input {

void InputSystem::AttachWindow(ui::Window* window) { window_ = window; }

void InputSystem::SetActiveCallback(std::function<bool()> callback) {
  std::lock_guard guard(lock_);
  active_ = std::move(callback);
}

bool InputSystem::IsActive() const {
  std::function<bool()> active;
  {
    std::lock_guard guard(lock_);
    active = active_;
  }
  return !active || active();
}

std::unique_ptr<InputSystem> CreateDefaultInputSystem(bool) { return std::make_unique<InputSystem>(); }

}  // namespace tol::input
