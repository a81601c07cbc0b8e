/*
 * Lays out the controller records as they lie in guest memory and declares the calls that fill or
 * read them. Multi-byte fields are big-endian and the size checks pin each layout, since the title
 * reads these bytes by offset.
 */
#pragma once

#include <type_traits>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

// The system's pad exports, as the game calls them. Records are the guest's.
namespace tol::kernel {

// Sits at +4 in both the state and the capabilities record, so a change of size here would alter
// both and move vibration from +16.
struct X_INPUT_GAMEPAD {
  be<u16> buttons;   // +0
  u8 left_trigger;   // +2
  u8 right_trigger;  // +3
  be<s16> thumb_lx;  // +4
  be<s16> thumb_ly;  // +6
  be<s16> thumb_rx;  // +8
  be<s16> thumb_ry;  // +10
};
static_assert(sizeof(X_INPUT_GAMEPAD) == 12);

struct X_INPUT_STATE {
  be<u32> packet_number;    // +0
  X_INPUT_GAMEPAD gamepad;  // +4
};
static_assert(sizeof(X_INPUT_STATE) == 16);

struct X_INPUT_VIBRATION {
  be<u16> left_motor_speed;
  be<u16> right_motor_speed;
};
static_assert(sizeof(X_INPUT_VIBRATION) == 4);

struct X_INPUT_CAPABILITIES {
  u8 type;                      // +0
  u8 subtype;                   // +1
  be<u16> flags;                // +2
  X_INPUT_GAMEPAD gamepad;      // +4
  X_INPUT_VIBRATION vibration;  // +16
};
static_assert(sizeof(X_INPUT_CAPABILITIES) == 20);
static_assert(std::is_trivially_copyable_v<X_INPUT_CAPABILITIES>);

// The three XamInput calls answer only with these codes.
inline constexpr u32 kErrorSuccess = 0;
inline constexpr u32 kErrorBadArguments = 160;
inline constexpr u32 kErrorDeviceNotConnected = 1167;

// Ordinals of the exports in xam.xex.
inline constexpr u32 kOrdinalXamInputGetCapabilities = 400;
inline constexpr u32 kOrdinalXamInputGetState = 401;
inline constexpr u32 kOrdinalXamInputSetState = 402;

// The flags argument is accepted by all three calls, and none of them looks at it.
u32 XamInputGetState(u32 user_index, u32 flags, X_INPUT_STATE* state);
u32 XamInputGetCapabilities(u32 user_index, u32 flags, X_INPUT_CAPABILITIES* caps);
u32 XamInputSetState(u32 user_index, u32 flags, X_INPUT_VIBRATION* vibration);

void RegisterXamInputExports();

}  // namespace tol::kernel
