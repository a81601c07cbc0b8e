#pragma once

// The keyboard as pad 0: which of the pad's controls keys hold now. The
// window's key events set them on the UI thread; the guest threads read the
// pad they make.

#include <array>
#include <atomic>

#include "kit/core/types.h"

namespace tol::input {

struct PadState;

// What a key can hold on a pad: each button, the two triggers and each
// direction of both sticks.
enum class PadControl : u8 {
  kA,
  kB,
  kX,
  kY,
  kStart,
  kBack,
  kLeftShoulder,
  kRightShoulder,
  kLeftThumb,
  kRightThumb,
  kDpadUp,
  kDpadDown,
  kDpadLeft,
  kDpadRight,
  kLeftTrigger,
  kRightTrigger,
  kLeftStickUp,
  kLeftStickDown,
  kLeftStickLeft,
  kLeftStickRight,
  kRightStickUp,
  kRightStickDown,
  kRightStickLeft,
  kRightStickRight,
};
inline constexpr u32 kPadControlCount = 24;

// The keyboard's layout: for each control the name of the flag that holds
// its key, the key a player finds it on first, and what the key holds.
struct PadKey {
  const char* flag;
  const char* default_key;
  const char* does;
  PadControl control;
};

inline constexpr std::array<PadKey, kPadControlCount> kPadKeys = {{
    {"bind_pad_a", "Space", "pad 0's A button", PadControl::kA},
    {"bind_pad_b", "Escape", "pad 0's B button", PadControl::kB},
    {"bind_pad_x", "E", "pad 0's X button", PadControl::kX},
    {"bind_pad_y", "Q", "pad 0's Y button", PadControl::kY},
    {"bind_pad_start", "Enter", "pad 0's Start button", PadControl::kStart},
    {"bind_pad_back", "Tab", "pad 0's Back button", PadControl::kBack},
    {"bind_pad_left_shoulder", "Z", "pad 0's left shoulder button", PadControl::kLeftShoulder},
    {"bind_pad_right_shoulder", "C", "pad 0's right shoulder button", PadControl::kRightShoulder},
    {"bind_pad_left_thumb", "F", "pad 0's left stick pressed in", PadControl::kLeftThumb},
    {"bind_pad_right_thumb", "RightShift", "pad 0's right stick pressed in", PadControl::kRightThumb},
    {"bind_pad_dpad_up", "I", "pad 0's direction pad up", PadControl::kDpadUp},
    {"bind_pad_dpad_down", "K", "pad 0's direction pad down", PadControl::kDpadDown},
    {"bind_pad_dpad_left", "J", "pad 0's direction pad left", PadControl::kDpadLeft},
    {"bind_pad_dpad_right", "L", "pad 0's direction pad right", PadControl::kDpadRight},
    {"bind_pad_left_trigger", "LeftShift", "pad 0's left trigger", PadControl::kLeftTrigger},
    {"bind_pad_right_trigger", "LeftCtrl", "pad 0's right trigger", PadControl::kRightTrigger},
    {"bind_pad_left_stick_up", "W", "pad 0's left stick pushed up", PadControl::kLeftStickUp},
    {"bind_pad_left_stick_down", "S", "pad 0's left stick pushed down", PadControl::kLeftStickDown},
    {"bind_pad_left_stick_left", "A", "pad 0's left stick pushed left", PadControl::kLeftStickLeft},
    {"bind_pad_left_stick_right", "D", "pad 0's left stick pushed right", PadControl::kLeftStickRight},
    {"bind_pad_right_stick_up", "Up", "pad 0's right stick pushed up", PadControl::kRightStickUp},
    {"bind_pad_right_stick_down", "Down", "pad 0's right stick pushed down", PadControl::kRightStickDown},
    {"bind_pad_right_stick_left", "Left", "pad 0's right stick pushed left", PadControl::kRightStickLeft},
    {"bind_pad_right_stick_right", "Right", "pad 0's right stick pushed right", PadControl::kRightStickRight},
}};

// The table lists each control once, in the order of the controls.
constexpr bool PadKeysInControlOrder() {
  for (u32 i = 0; i < kPadControlCount; ++i) {
    if (static_cast<u32>(kPadKeys[i].control) != i) {
      return false;
    }
  }
  return true;
}
static_assert(PadKeysInControlOrder());

class KeyboardPad {
 public:
  void Set(PadControl control, bool held);
  void ReleaseAll();
  bool Held(PadControl control) const;
  // The pad the held controls make: their buttons, a trigger pulled all the
  // way, and on each stick axis the full deflection of the one direction
  // held (none when both or neither are).
  PadState Read() const;

 private:
  std::atomic<u32> held_{0};
};

// What the game reads from two sources of one pad: the buttons pressed on
// either, and on each trigger and stick axis the larger deflection.
PadState CombinePadStates(const PadState& a, const PadState& b);

}  // namespace tol::input
