/*
 * Answers pad readings from a PadSource and, for one pad, from the keyboard while a window is
 * attached. A source that no person holds shuts the keyboard out and is read even while the active
 * callback says no. The current system is a process-wide pointer that owns nothing.
 */
#include "kit/system/input_system.h"

#include <atomic>

#include "kit/host/cvar.h"
#include "kit/host/logging.h"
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
  // Withdraws only itself, so a system that has since taken its place stays current.
  if (CurrentInputSystem() == this) {
    SetCurrentInputSystem(nullptr);
  }
}

void InputSystem::AttachWindow(ui::Window* window) {
  window_ = window;
  keyboard_plays_.store(window != nullptr, std::memory_order_release);
}

bool InputSystem::KeyboardPlays() const {
  // A script plays alone.
  return keyboard_plays_.load(std::memory_order_acquire) && (!source_ || source_->HeldByPerson());
}

void InputSystem::SetActiveCallback(std::function<bool()> callback) {
  std::lock_guard guard(lock_);
  active_ = std::move(callback);
}

bool InputSystem::IsActive() const {
  std::function<bool()> active;
  {
    std::lock_guard guard(lock_);
    // Copied so that the callback runs outside the lock; one that called SetActiveCallback would
    // otherwise deadlock. Without a callback the system counts as active.
    active = active_;
  }
  return !active || active();
}

void InputSystem::SetSource(std::unique_ptr<PadSource> source) {
  std::lock_guard guard(lock_);
  source_ = std::move(source);
}

bool InputSystem::GetState(u32 pad, PadState& state) {
  PadState reading;
  const bool from_source = source_ && source_->GetState(pad, reading);
  const bool from_keys = pad == kKeyboardPad && KeyboardPlays();
  // With neither input for this pad, the caller's state stays untouched.
  if (!from_source && !from_keys) {
    return false;
  }
  // Read afresh each time: a controller that goes leaves nothing held.
  if (from_keys) {
    // A source that answered false may still have written to reading, so the keys are then
    // combined with an empty state.
    reading = CombinePadStates(from_source ? reading : PadState{}, keyboard_.Read());
  }
  const bool held_by_person = !source_ || source_->HeldByPerson();
  // An inactive title still gets true, with an empty state: the pad stays connected and nothing is
  // held.
  state = held_by_person && !IsActive() ? PadState{} : reading;
  return true;
}

bool InputSystem::GetCapabilities(u32 pad, PadCapabilities& caps) {
  if (source_ && source_->GetCapabilities(pad, caps)) {
    return true;
  }
  if (pad == kKeyboardPad && KeyboardPlays()) {
    // The keyboard answers with default capabilities when the source has none for this pad.
    caps = {};
    return true;
  }
  return false;
}

bool InputSystem::SetVibration(u32 pad, u16 left_speed, u16 right_speed) {
  if (source_ && source_->SetVibration(pad, left_speed, right_speed)) {
    return true;
  }
  // The keyboard is a pad without motors.
  return pad == kKeyboardPad && KeyboardPlays();
}

std::unique_ptr<InputSystem> CreateDefaultInputSystem(bool) {
  const std::string script = g_pad_script.value();
  if (!script.empty()) {
    std::string error;
    // A script that can't be parsed is logged and falls through to the SDL controllers, so a
    // system is created either way.
    if (auto steps = ParsePadScript(script, error)) {
      return std::make_unique<InputSystem>(std::make_unique<ScriptedPadSource>(std::move(*steps)));
    }
    TOL_LOG_ERROR(GetKitLogCategory(), "--pad_script: {}; the controllers are read instead", error);
  }
  return std::make_unique<InputSystem>(CreateSDLPadSource());
}

}  // namespace tol::input
