#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "kit/core/types.h"
#include "kit/system/keyboard_pad.h"

namespace tol::ui {
class Window;
}

namespace tol::input {

inline constexpr u32 kMaxPads = 4;
// The pad the keyboard plays.
inline constexpr u32 kKeyboardPad = 0;

// A pad's reading in the system's terms (button bits as the guest's pad
// state record has them).
struct PadState {
  u16 buttons = 0;
  u8 left_trigger = 0;
  u8 right_trigger = 0;
  s16 thumb_lx = 0;
  s16 thumb_ly = 0;
  s16 thumb_rx = 0;
  s16 thumb_ry = 0;
};

// Button bits of the pad state record.
namespace buttons {
inline constexpr u16 kDpadUp = 0x0001;
inline constexpr u16 kDpadDown = 0x0002;
inline constexpr u16 kDpadLeft = 0x0004;
inline constexpr u16 kDpadRight = 0x0008;
inline constexpr u16 kStart = 0x0010;
inline constexpr u16 kBack = 0x0020;
inline constexpr u16 kLeftThumb = 0x0040;
inline constexpr u16 kRightThumb = 0x0080;
inline constexpr u16 kLeftShoulder = 0x0100;
inline constexpr u16 kRightShoulder = 0x0200;
inline constexpr u16 kA = 0x1000;
inline constexpr u16 kB = 0x2000;
inline constexpr u16 kX = 0x4000;
inline constexpr u16 kY = 0x8000;
}  // namespace buttons

struct PadCapabilities {
  u8 type = 1;     // gamepad
  u8 subtype = 1;  // standard pad
  u16 flags = 0;
};

// Where pad readings come from: SDL game controllers, or a recording source
// in tests.
class PadSource {
 public:
  virtual ~PadSource() = default;
  // False when no pad is at that position.
  virtual bool GetState(u32 pad, PadState& state) = 0;
  virtual bool GetCapabilities(u32 pad, PadCapabilities& caps) = 0;
  virtual bool SetVibration(u32 pad, u16 left_speed, u16 right_speed) = 0;
  // False for a source no person holds (a scripted one): its readings reach
  // the game whether or not the window has the focus, and they are the
  // only ones: the keyboard does not join them.
  virtual bool HeldByPerson() const { return true; }
};

// Controller and keyboard input for the guest. Once a window is attached
// the keyboard plays pad 0 beside the source's pad 0 (the game reads both
// combined), so pad 0 is there with no controller at all. The active
// callback says whether the game receives input now; while it answers
// false every pad a person holds reads as neutral.
class InputSystem {
 public:
  explicit InputSystem(std::unique_ptr<PadSource> source = nullptr);
  virtual ~InputSystem();

  void AttachWindow(ui::Window* window);
  ui::Window* window() const { return window_; }
  void SetActiveCallback(std::function<bool()> callback);
  bool IsActive() const;

  PadSource* source() const { return source_.get(); }
  void SetSource(std::unique_ptr<PadSource> source);
  KeyboardPad& keyboard() { return keyboard_; }

  // Through the active gate: a present pad reads neutral while inactive.
  bool GetState(u32 pad, PadState& state);
  bool GetCapabilities(u32 pad, PadCapabilities& caps);
  bool SetVibration(u32 pad, u16 left_speed, u16 right_speed);

 private:
  // Whether the keyboard plays pad 0 (read by the guest threads).
  bool KeyboardPlays() const;

  ui::Window* window_ = nullptr;
  std::atomic<bool> keyboard_plays_{false};
  KeyboardPad keyboard_;
  mutable std::mutex lock_;
  std::function<bool()> active_;
  std::unique_ptr<PadSource> source_;
};

// The kit's input system over SDL2 game controllers.
std::unique_ptr<InputSystem> CreateDefaultInputSystem(bool with_window);
// A pad source over SDL2 game controllers (opened as they appear).
std::unique_ptr<PadSource> CreateSDLPadSource();

// The input system the system exports read; set by the runtime (tests set their own).
InputSystem* CurrentInputSystem();
void SetCurrentInputSystem(InputSystem* system);

}  // namespace tol::input
