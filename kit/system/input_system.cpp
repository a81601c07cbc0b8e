#include "kit/system/input_system.h"

#include <atomic>

#include "kit/host/logging.h"
#include "kit/host/cvar.h"
#include "kit/system/pad_script.h"

namespace tol::input {

namespace {
std::atomic<InputSystem*> g_current{nullptr};

cvar::Flag<std::string> g_pad_script("pad_script", "",
                                     "Play pad 0 from a script instead of the controllers: BUTTON@FIRST-LAST items "
                                     "(readings of pad 0, from 1) separated by commas, or 'idle'",
                                     "Input");
}  // namespace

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
  if (source_->FollowsFocus() && !IsActive()) {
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
  const std::string script = g_pad_script.value();
  if (!script.empty()) {
    std::string error;
    if (auto steps = ParsePadScript(script, error)) {
      return std::make_unique<InputSystem>(std::make_unique<ScriptedPadSource>(std::move(*steps)));
    }
    TOL_LOG_ERROR(GetKitLogCategory(), "--pad_script: {}; the controllers are read instead", error);
  }
  return std::make_unique<InputSystem>(CreateSDLPadSource());
}

}  // namespace tol::input
