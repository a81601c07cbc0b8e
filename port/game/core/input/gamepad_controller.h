#pragma once

// The controller the game creates for each of its pads: polls the platform
// for the pad's state and capabilities, maps buttons, triggers and sticks
// into the live state words with dead zones, polls absent pads in turn and
// drives the two motors.

#include <type_traits>

#include "kit/system/xam_input.h"
#include "port/game/core/input/input_controller.h"
#include "port/generated/default/orvendrake_pch.h"

struct GamepadController {
  InputController base;     // +0
  u8 isWheel;               // +852: the left stick's X axis then has no dead zone
  u8 extendedActive;        // +853: the extended-device step runs every update
  u8 extendedArmed;         // +854: the extended-device start runs once it is seen
  u8 padding;               // +855
  be<u32> extendedClock;    // +856
  be<u32> extendedWord;     // +860
  be<u32> extendedSpare;    // +864
  be<f32> extendedLevel;    // +868
  be<u16> leftMotorSpeed;   // +872: the vibration record sent to the platform
  be<u16> rightMotorSpeed;  // +874
  u8 extendedBlock[232];    // +876
  u8 extendedTail[56];      // +1108: further words of the extended-device support

  u32 address() const { return tol::memory::HostToGuest(this); }

  // guest 0x824C1FD8: constructs the pad in a block of kGamepadControllerSize bytes.
  static u32 Construct(GamepadController* self, u32 pad_index);
  void Destruct();
  static u32 DeletingDestructor(GamepadController* self, u32 flags);

  void Update(u32 skip_poll, u32 frame_counter);
  void MapRawState(const tol::kernel::X_INPUT_STATE* state);
  void SetVibration(s32 output_code, f32 level);
  void IgnoreCall();
  // The capability flag (isWheel): 1 while the pad reports device type 1
  // with subtype 2, whose sticks take no dead zones.
  u8 GetCapabilityFlag() const { return isWheel; }
};
inline constexpr u32 kGamepadControllerSize = 1164;
static_assert(sizeof(GamepadController) == kGamepadControllerSize);
static_assert(offsetof(GamepadController, isWheel) == 852);
static_assert(offsetof(GamepadController, leftMotorSpeed) == 872);
static_assert(offsetof(GamepadController, extendedBlock) == 876);
static_assert(std::is_trivially_copyable_v<GamepadController>);

// The pad class's dispatch table.
u32 GamepadControllerClassTable();

// The pad's extended-device support (the accessory channel) belongs to the
// system code: `start` runs once when the pad reports it (and sets
// extendedActive when it succeeds), `step` every update while it is active.
// Until the system code installs them nothing runs and the channel stays closed.
struct GamepadExtendedDevice {
  void (*start)(GamepadController& pad) = nullptr;
  void (*step)(GamepadController& pad) = nullptr;
};
void SetGamepadExtendedDevice(const GamepadExtendedDevice& device);
GamepadExtendedDevice GetGamepadExtendedDevice();

// Scales of the pad's readings; the game keeps them in its image.
inline constexpr f32 kTriggerScale = 1.0f / 255.0f;
inline constexpr f32 kStickScale = 1.0f / 32768.0f;
inline constexpr f32 kStickDirectionUpper = 0.5f;
inline constexpr f32 kStickDirectionLower = -0.5f;
inline constexpr f32 kMotorScale = 65535.0f;
inline constexpr s32 kLeftStickDeadZone = 7849;
inline constexpr s32 kRightStickDeadZone = 8689;
