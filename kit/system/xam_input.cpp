/*
 * Answers the title's controller calls from the current input system. Each of the three calls
 * checks its record pointer, turns the user index into a pad position and asks the input system. A
 * missing system, an index out of range and an absent pad all give the same not-connected error,
 * and the caller's record is then left unwritten. State reads also pass through a per-pad packet
 * counter kept for the whole process.
 */
#include "kit/system/xam_input.h"

#include <array>
#include <mutex>

#include "kit/core/guest_abi.h"
#include "kit/system/exports.h"
#include "kit/system/input_system.h"

namespace tol::kernel {

namespace {

// The pad position of a user index; 0xFF is "any user", the first pad.
bool PadOf(u32 user_index, u32& pad) {
  if (user_index == 0xFF) {
    pad = 0;
    return true;
  }
  // Set even when the index is out of range, so pad may serve as an array index only if the answer
  // is true.
  pad = user_index;
  return user_index < input::kMaxPads;
}

void FillGamepad(X_INPUT_GAMEPAD& out, const input::PadState& s) {
  out.buttons = s.buttons;
  out.left_trigger = s.left_trigger;
  out.right_trigger = s.right_trigger;
  out.thumb_lx = s.thumb_lx;
  out.thumb_ly = s.thumb_ly;
  out.thumb_rx = s.thumb_rx;
  out.thumb_ry = s.thumb_ry;
}

// The packet number changes whenever the reading does, as the guest expects.
struct PacketCounter {
  std::mutex lock;
  // Kept by pad position, so reads as user 0 and as "any user" share slot 0 and its number.
  std::array<input::PadState, input::kMaxPads> last{};
  std::array<u32, input::kMaxPads> number{};
};

PacketCounter& Packets() {
  static PacketCounter counter;
  return counter;
}

bool SameState(const input::PadState& a, const input::PadState& b) {
  // A field added to PadState has to be compared here too, or its changes would leave the packet
  // number as it was.
  return a.buttons == b.buttons && a.left_trigger == b.left_trigger && a.right_trigger == b.right_trigger &&
         a.thumb_lx == b.thumb_lx && a.thumb_ly == b.thumb_ly && a.thumb_rx == b.thumb_rx && a.thumb_ry == b.thumb_ry;
}

}  // namespace

u32 XamInputGetState(u32 user_index, u32, X_INPUT_STATE* state) {
  u32 pad;
  if (state == nullptr) {
    return kErrorBadArguments;
  }
  input::InputSystem* system = input::CurrentInputSystem();
  input::PadState reading;
  // The order matters: PadOf sets pad and checks its range before GetState uses it.
  if (!PadOf(user_index, pad) || system == nullptr || !system->GetState(pad, reading)) {
    return kErrorDeviceNotConnected;
  }
  u32 number;
  {
    auto& p = Packets();
    // Comparing, storing and counting happen under one lock, so two threads that read the same
    // change raise the number once.
    std::lock_guard guard(p.lock);
    if (!SameState(p.last[pad], reading)) {
      p.last[pad] = reading;
      ++p.number[pad];
    }
    number = p.number[pad];
  }
  state->packet_number = number;
  FillGamepad(state->gamepad, reading);
  return kErrorSuccess;
}

u32 XamInputGetCapabilities(u32 user_index, u32, X_INPUT_CAPABILITIES* caps) {
  u32 pad;
  if (caps == nullptr) {
    return kErrorBadArguments;
  }
  input::InputSystem* system = input::CurrentInputSystem();
  input::PadCapabilities c;
  if (!PadOf(user_index, pad) || system == nullptr || !system->GetCapabilities(pad, c)) {
    return kErrorDeviceNotConnected;
  }
  caps->type = c.type;
  caps->subtype = c.subtype;
  caps->flags = c.flags;
  // Full ranges: every button and axis, both motors.
  caps->gamepad.buttons = 0xF3FF;
  caps->gamepad.left_trigger = 0xFF;
  caps->gamepad.right_trigger = 0xFF;
  // As a signed 16-bit value, 0xFFC0 is -64.
  caps->gamepad.thumb_lx = static_cast<s16>(0xFFC0);
  caps->gamepad.thumb_ly = static_cast<s16>(0xFFC0);
  caps->gamepad.thumb_rx = static_cast<s16>(0xFFC0);
  caps->gamepad.thumb_ry = static_cast<s16>(0xFFC0);
  caps->vibration.left_motor_speed = 0xFFFF;
  caps->vibration.right_motor_speed = 0xFFFF;
  return kErrorSuccess;
}

u32 XamInputSetState(u32 user_index, u32, X_INPUT_VIBRATION* vibration) {
  u32 pad;
  if (vibration == nullptr) {
    return kErrorBadArguments;
  }
  input::InputSystem* system = input::CurrentInputSystem();
  if (!PadOf(user_index, pad) || system == nullptr ||
      !system->SetVibration(pad, vibration->left_motor_speed, vibration->right_motor_speed)) {
    return kErrorDeviceNotConnected;
  }
  return kErrorSuccess;
}

void RegisterXamInputExports() {
  auto& table = ExportTable::Get();
  table.RegisterFunction(kXamLibrary, kOrdinalXamInputGetCapabilities, "XamInputGetCapabilities",
                         abi::GuestEntry<&XamInputGetCapabilities>);
  table.RegisterFunction(kXamLibrary, kOrdinalXamInputGetState, "XamInputGetState", abi::GuestEntry<&XamInputGetState>);
  table.RegisterFunction(kXamLibrary, kOrdinalXamInputSetState, "XamInputSetState", abi::GuestEntry<&XamInputSetState>);
}

}  // namespace tol::kernel
