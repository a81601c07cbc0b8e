/*
 * Keeps the held controls as one atomic bit mask and turns it into a pad reading. Set and
 * ReleaseAll change the mask, and Read builds buttons, triggers and sticks from a single copy of
 * it. CombinePadStates then merges two readings of one pad. No lock is needed, since each change
 * to the mask is one atomic operation.
 */
#include "kit/system/keyboard_pad.h"

#include <cstdlib>

#include "kit/system/input_system.h"

namespace tol::input {

namespace {

// A control's place in the enum is its bit number: kLeftTrigger is 14, so its bit is 0x4000. The
// 24 controls fit in the u32 mask; a control past 31 would not.
constexpr u32 Bit(PadControl control) { return 1u << static_cast<u32>(control); }

// The mask's bits are not the pad record's bits: kA is bit 0 in the mask but 0x1000 in the record.
// Triggers and stick directions have no button bit, so Read handles them apart from this table.
constexpr struct {
  PadControl control;
  u16 button;
} kButtonControls[] = {
    {PadControl::kA, buttons::kA},
    {PadControl::kB, buttons::kB},
    {PadControl::kX, buttons::kX},
    {PadControl::kY, buttons::kY},
    {PadControl::kStart, buttons::kStart},
    {PadControl::kBack, buttons::kBack},
    {PadControl::kLeftShoulder, buttons::kLeftShoulder},
    {PadControl::kRightShoulder, buttons::kRightShoulder},
    {PadControl::kLeftThumb, buttons::kLeftThumb},
    {PadControl::kRightThumb, buttons::kRightThumb},
    {PadControl::kDpadUp, buttons::kDpadUp},
    {PadControl::kDpadDown, buttons::kDpadDown},
    {PadControl::kDpadLeft, buttons::kDpadLeft},
    {PadControl::kDpadRight, buttons::kDpadRight},
};

// One stick axis from the two directions that push it.
s16 Axis(u32 held, PadControl positive, PadControl negative) {
  const bool up = (held & Bit(positive)) != 0;
  const bool down = (held & Bit(negative)) != 0;
  if (up == down) {
    return 0;
  }
  // The two ends differ because s16 reaches one step further down than up.
  return up ? s16{32767} : s16{-32768};
}

// Compared as int because the magnitude of -32768 does not fit in s16. A tie keeps `a`: 100
// against -100 gives 100.
s16 Larger(s16 a, s16 b) { return std::abs(int{b}) > std::abs(int{a}) ? b : a; }

}  // namespace

void KeyboardPad::Set(PadControl control, bool held) {
  if (held) {
    // An atomic read-modify-write, so changes to two controls at the same time cannot undo each
    // other.
    held_.fetch_or(Bit(control), std::memory_order_acq_rel);
  } else {
    held_.fetch_and(~Bit(control), std::memory_order_acq_rel);
  }
}

void KeyboardPad::ReleaseAll() { held_.store(0, std::memory_order_release); }

bool KeyboardPad::Held(PadControl control) const { return (held_.load(std::memory_order_acquire) & Bit(control)) != 0; }

PadState KeyboardPad::Read() const {
  // Loaded once, so the whole reading shows one moment; a key that changes during the loop shows
  // up in the next read.
  const u32 held = held_.load(std::memory_order_acquire);
  PadState state;
  for (const auto& b : kButtonControls) {
    if ((held & Bit(b.control)) != 0) {
      state.buttons = static_cast<u16>(state.buttons | b.button);
    }
  }
  state.left_trigger = (held & Bit(PadControl::kLeftTrigger)) != 0 ? 255 : 0;
  state.right_trigger = (held & Bit(PadControl::kRightTrigger)) != 0 ? 255 : 0;
  state.thumb_lx = Axis(held, PadControl::kLeftStickRight, PadControl::kLeftStickLeft);
  state.thumb_ly = Axis(held, PadControl::kLeftStickUp, PadControl::kLeftStickDown);
  state.thumb_rx = Axis(held, PadControl::kRightStickRight, PadControl::kRightStickLeft);
  state.thumb_ry = Axis(held, PadControl::kRightStickUp, PadControl::kRightStickDown);
  return state;
}

PadState CombinePadStates(const PadState& a, const PadState& b) {
  PadState state;
  state.buttons = static_cast<u16>(a.buttons | b.buttons);
  state.left_trigger = a.left_trigger > b.left_trigger ? a.left_trigger : b.left_trigger;
  state.right_trigger = a.right_trigger > b.right_trigger ? a.right_trigger : b.right_trigger;
  // Each axis is chosen on its own, so the result can take its x from one source and its y from
  // the other.
  state.thumb_lx = Larger(a.thumb_lx, b.thumb_lx);
  state.thumb_ly = Larger(a.thumb_ly, b.thumb_ly);
  state.thumb_rx = Larger(a.thumb_rx, b.thumb_rx);
  state.thumb_ry = Larger(a.thumb_ry, b.thumb_ry);
  return state;
}

}  // namespace tol::input
