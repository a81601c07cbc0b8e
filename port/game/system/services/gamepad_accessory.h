#pragma once

// The gamepad's accessory channel: a group of optional platform input
// functions that the image reaches by ordinal through cached entry points.
// A missing entry point answers failure, so without them the channel stays
// closed.

#include "port/game/core/input/gamepad_controller.h"
#include "port/generated/default/orvendrake_pch.h"

// The platform's accessory functions; each takes the pad index first and
// answers 0 on success. Guest addresses for the records.
struct AccessoryFunctions {
  u32 (*query)(u32 pad, u32 record) = nullptr;  // the record's fourth word: bit 0 accessory present
  u32 (*reset)(u32 pad, u32 argument) = nullptr;
  u32 (*setLevel)(u32 pad, u32 level, u32 argument) = nullptr;
  u32 (*setMode)(u32 pad, u32 mode, u32 argument) = nullptr;
  u32 (*start)(u32 pad) = nullptr;
  u32 (*read)(u32 pad, u32 buffer, u32 completion) = nullptr;
  u32 (*write)(u32 pad, u32 buffer, u32 count, u32 count2, u32 completion) = nullptr;
  u32 (*command)(u32 pad, u32 code, u32 argument) = nullptr;
};

// The entry points the run-time start-up resolved (none in this build).
void SetAccessoryFunctions(const AccessoryFunctions& functions);
AccessoryFunctions GetAccessoryFunctions();

// A completion record: seven words (the first reads 997 while pending) and
// an event handle.
struct AccessoryCompletion {
  be<u32> words[7];
  be<u32> event;
};
static_assert(sizeof(AccessoryCompletion) == 32);

// The accessory's part of the gamepad record: the state record exchanged
// with the platform, then the two completion records.
struct AccessoryBlock {
  be<u32> state[56];                   // gamepad +876
  AccessoryCompletion completions[2];  // gamepad +1100
};
static_assert(sizeof(AccessoryBlock) ==
              sizeof(GamepadController::extendedBlock) + sizeof(GamepadController::extendedTail));
AccessoryBlock& AccessoryOf(GamepadController& pad);

namespace GamepadAccessory {
// Opens the channel once when the pad reports an accessory.
void Open(GamepadController& pad);
// Every update while the channel is open.
void Service(GamepadController& pad);
// A two-valued command while the channel is open.
void SetMode(GamepadController& pad, u32 flag);
// Hands Open and Service to the gamepads.
void Install();
}  // namespace GamepadAccessory

inline constexpr u32 kAccessoryPending = 997;
inline constexpr u32 kAccessoryServiceInterval = 128;  // ms
inline constexpr u32 kAccessoryMaxLevel = 31;
