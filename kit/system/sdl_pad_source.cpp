// Pads from SDL2 game controllers: each pad position takes the first
// controller not yet taken, as controllers come and go.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "kit/host/logging.h"
#include "kit/system/input_system.h"

namespace tol::input {

namespace {

// Nothing runs in the background: each query takes lock_ and asks Controller for its pad, and that
// call is also where controllers are found, opened and dropped.
class SDLPadSource final : public PadSource {
 public:
  SDLPadSource() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
      TOL_LOG_WARN(GetKitLogCategory(), "No game controller support: {}", SDL_GetError());
      return;
    }
    // Set only on success. While it is false, Controller answers null for every pad, so the
    // queries return false, and the destructor leaves the subsystem alone.
    initialized_ = true;
  }

  ~SDLPadSource() override {
    std::lock_guard guard(lock_);
    // The handles are closed before the subsystem that they depend on is shut down.
    for (auto& c : controllers_) {
      if (c) {
        SDL_GameControllerClose(c);
        c = nullptr;
      }
    }
    if (initialized_) {
      SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
  }

  bool GetState(u32 pad, PadState& state) override {
    std::lock_guard guard(lock_);
    SDL_GameController* c = Controller(pad);
    if (c == nullptr) {
      return false;
    }
    auto button = [&](SDL_GameControllerButton b, u16 bit) { return SDL_GameControllerGetButton(c, b) ? bit : u16{0}; };
    state.buttons = static_cast<u16>(
        button(SDL_CONTROLLER_BUTTON_DPAD_UP, buttons::kDpadUp) |
        button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, buttons::kDpadDown) |
        button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, buttons::kDpadLeft) |
        button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, buttons::kDpadRight) |
        button(SDL_CONTROLLER_BUTTON_START, buttons::kStart) | button(SDL_CONTROLLER_BUTTON_BACK, buttons::kBack) |
        button(SDL_CONTROLLER_BUTTON_LEFTSTICK, buttons::kLeftThumb) |
        button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, buttons::kRightThumb) |
        button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, buttons::kLeftShoulder) |
        button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, buttons::kRightShoulder) |
        button(SDL_CONTROLLER_BUTTON_A, buttons::kA) | button(SDL_CONTROLLER_BUTTON_B, buttons::kB) |
        button(SDL_CONTROLLER_BUTTON_X, buttons::kX) | button(SDL_CONTROLLER_BUTTON_Y, buttons::kY));
    // Scales an axis to one byte: 0 gives 0, 16384 gives 127 and 32767 gives 255. The largest
    // product, 32767 * 255 = 8355585, fits an int.
    auto trigger = [&](SDL_GameControllerAxis a) {
      int v = SDL_GameControllerGetAxis(c, a);  // 0..32767
      return static_cast<u8>(std::clamp(v, 0, 32767) * 255 / 32767);
    };
    // SDL's Y axes grow downwards; the pad record's grow upwards.
    auto invert = [](s16 v) { return static_cast<s16>(v == -32768 ? 32767 : -v); };
    state.left_trigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    state.right_trigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    state.thumb_lx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    // Negating -32768 gives 32768, which a 16-bit value cannot hold: the cast would wrap it and
    // turn a stick pushed fully up into one pulled fully down. Hence the special case in invert.
    state.thumb_ly = invert(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    state.thumb_rx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    state.thumb_ry = invert(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
  }

  bool GetCapabilities(u32 pad, PadCapabilities& caps) override {
    std::lock_guard guard(lock_);
    if (Controller(pad) == nullptr) {
      return false;
    }
    // The controller is looked up only for its presence; the capabilities are the same defaults
    // for each pad.
    caps = {};
    return true;
  }

  bool SetVibration(u32 pad, u16 left_speed, u16 right_speed) override {
    std::lock_guard guard(lock_);
    SDL_GameController* c = Controller(pad);
    if (c == nullptr) {
      return false;
    }
    // Rumble lasts until the next request; a pad without motors is still a pad.
    SDL_GameControllerRumble(c, left_speed, right_speed, 0xFFFFFFFF);
    return true;
  }

 private:
  // The controller at a pad position, opening and dropping controllers as
  // they come and go. Called with lock_ held.
  SDL_GameController* Controller(u32 pad) {
    // The range check has to come before pad is used as an index into controllers_.
    if (!initialized_ || pad >= kMaxPads) {
      return nullptr;
    }
    // Brings attachment, button and axis state up to date, both for the checks below and for the
    // caller's reads.
    SDL_GameControllerUpdate();
    for (auto& c : controllers_) {
      // Every position is checked, not just the one asked for, so a detached controller never
      // counts as taken. The others keep their positions: when pad 0's controller goes, pad 1
      // still has its own.
      if (c && !SDL_GameControllerGetAttached(c)) {
        SDL_GameControllerClose(c);
        c = nullptr;
      }
    }
    if (controllers_[pad] == nullptr) {
      int count = SDL_NumJoysticks();
      for (int i = 0; i < count; ++i) {
        if (!SDL_IsGameController(i)) {
          continue;
        }
        // The loop index is only a place in SDL's current device list and shifts as devices come
        // and go, so controllers are matched by instance id, which stays with a connection.
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        bool taken = std::any_of(controllers_.begin(), controllers_.end(), [&](SDL_GameController* o) {
          return o && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(o)) == id;
        });
        if (!taken) {
          // If opening fails, the position stays null, this query reports no pad, and the next one
          // tries again.
          controllers_[pad] = SDL_GameControllerOpen(i);
          break;
        }
      }
    }
    return controllers_[pad];
  }

  // Held for a whole query, so that no other thread can close a controller while it is being read.
  std::mutex lock_;
  bool initialized_ = false;
  // Null marks an empty position. A handle here is owned by this object and closed on detach or
  // destruction.
  std::array<SDL_GameController*, kMaxPads> controllers_{};
};

}  // namespace

std::unique_ptr<PadSource> CreateSDLPadSource() { return std::make_unique<SDLPadSource>(); }

}  // namespace tol::input
