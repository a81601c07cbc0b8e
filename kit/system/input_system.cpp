#include "kit/system/input_system.h"

#include <atomic>

namespace tol::input {

namespace {
std::atomic<InputSystem*> g_current{nullptr};
}

InputSystem* CurrentInputSystem() { return g_current.load(std::memory_order_acquire); }
void SetCurrentInputSystem(InputSystem* system) { g_current.store(system, std::memory_order_release); }

InputSystem::InputSystem(std::unique_ptr<PadSource> source) : source_(std::move(source)) {}

InputSystem::~InputSystem() {
  if (CurrentInputSystem() == this) {
    SetCurrentInputSystem(nullptr);
  }
}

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

void InputSystem::SetSource(std::unique_ptr<PadSource> source) {
  std::lock_guard guard(lock_);
  source_ = std::move(source);
}

bool InputSystem::GetState(u32 pad, PadState& state) {
  if (!source_ || !source_->GetState(pad, state)) {
    return false;
  }
  if (!IsActive()) {
    state = {};
  }
  return true;
}

bool InputSystem::GetCapabilities(u32 pad, PadCapabilities& caps) {
  return source_ && source_->GetCapabilities(pad, caps);
}

bool InputSystem::SetVibration(u32 pad, u16 left_speed, u16 right_speed) {
  return source_ && source_->SetVibration(pad, left_speed, right_speed);
}

std::unique_ptr<InputSystem> CreateDefaultInputSystem(bool) {
  return std::make_unique<InputSystem>(CreateSDLPadSource());
}

}  // namespace tol::input
