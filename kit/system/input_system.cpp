#include "kit/system/input_system.h"

#include <atomic>

namespace tol::input {

namespace {
std::atomic<InputSystem*> g_current{nullptr};
}

InputSystem* CurrentInputSystem() { return g_current.load(std::memory_order_acquire); }
void SetCurrentInputSystem(InputSystem* system) { g_current.store(system, std::memory_order_release); }

void ScriptedPadSource::Connect(u32 pad, PadCapabilities caps) {
  std::lock_guard guard(lock_);
  if (pad < kMaxPads) {
    connected_[pad] = true;
    caps_[pad] = caps;
  }
}

void ScriptedPadSource::Disconnect(u32 pad) {
  std::lock_guard guard(lock_);
  if (pad < kMaxPads) {
    connected_[pad] = false;
    states_[pad] = {};
  }
}

void ScriptedPadSource::Set(u32 pad, const PadState& state) {
  std::lock_guard guard(lock_);
  if (pad < kMaxPads) {
    states_[pad] = state;
  }
}

std::vector<ScriptedPadSource::Vibration> ScriptedPadSource::vibrations() const {
  std::lock_guard guard(lock_);
  return vibrations_;
}

bool ScriptedPadSource::GetState(u32 pad, PadState& state) {
  std::lock_guard guard(lock_);
  if (pad >= kMaxPads || !connected_[pad]) {
    return false;
  }
  state = states_[pad];
  return true;
}

bool ScriptedPadSource::GetCapabilities(u32 pad, PadCapabilities& caps) {
  std::lock_guard guard(lock_);
  if (pad >= kMaxPads || !connected_[pad]) {
    return false;
  }
  caps = caps_[pad];
  return true;
}

bool ScriptedPadSource::SetVibration(u32 pad, u16 left_speed, u16 right_speed) {
  std::lock_guard guard(lock_);
  if (pad >= kMaxPads || !connected_[pad]) {
    return false;
  }
  vibrations_.push_back({pad, left_speed, right_speed});
  return true;
}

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
