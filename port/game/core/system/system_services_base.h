#pragma once

// The base class of the system object: its start fields and instance
// pointer, the frame-time step, the status byte, and the prompt that comes
// up when the primary or secondary controller is lost and stays until A is
// pressed on that pad. Every layer reads the record and the instance word;
// its operations are the system object's own (system/services), which only
// the frame and the application call.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The record holds the input manager by address; code that reaches into
// the manager includes its header (the input code reads this record, so the
// record does not include the manager back).
struct InputManager;

// Byte offsets of the system object's dispatch-table slots that the base
// class's operations fill or call.
namespace system_slot {
inline constexpr u32 kStepFrameTime = 0x04;
inline constexpr u32 kQuitTest = 0x0C;
inline constexpr u32 kGetTimeMs = 0x10;
inline constexpr u32 kFindDisconnectedController = 0x74;
inline constexpr u32 kCount = 30;
}  // namespace system_slot

struct SystemServicesBase {
  be<u32> classTable;      // +0x00
  u8 statusByte;           // +0x04: read by the quit test
  u8 padding0[3];          // +0x05
  be<u32> elapsedMs;       // +0x08
  be<u32> lastMs;          // +0x0C: 0 before the first frame-time step
  u8 wideScreen;           // +0x10
  u8 padding1[3];          // +0x11
  be<u32> inputManager;    // +0x14
  u8 flagA;                // +0x18
  u8 flagB;                // +0x19
  u8 promptSuppressed;     // +0x1A: no controller counts as lost while set
  u8 promptRequested;      // +0x1B
  u8 promptShown;          // +0x1C: the gated natives do nothing while set
  u8 padding2[3];          // +0x1D
  be<s32> promptPad;       // +0x20: -1 when none
  be<u32> promptText;      // +0x24: the owned text object
  be<s32> promptCooldown;  // +0x28: 10 after a dismissal, counted down by the input step

  u32 address() const { return tol::memory::HostToGuest(this); }
  InputManager* Manager() const { return inputManager != 0u ? Translate<InputManager>(inputManager) : nullptr; }

  void ConstructBase();
  void DestructBase();
  u8 ReadStatusByte();
  u32 StepFrameTime();
  s32 FindDisconnectedController();
  u32 ShowControllerPrompt(s32 pad);
  void HideControllerPrompt();

  // What the base class answers in slots its subclass fills.
  u32 AnswerZero();
};
inline constexpr u32 kSystemServicesBaseSize = 44;
static_assert(sizeof(SystemServicesBase) == kSystemServicesBaseSize);
static_assert(offsetof(SystemServicesBase, wideScreen) == 0x10);
static_assert(offsetof(SystemServicesBase, inputManager) == 0x14);
static_assert(offsetof(SystemServicesBase, flagA) == 0x18);
static_assert(offsetof(SystemServicesBase, promptShown) == 0x1C);
static_assert(offsetof(SystemServicesBase, promptCooldown) == 0x28);
static_assert(std::is_trivially_copyable_v<SystemServicesBase>);

// The word at 0x8267CD38: the one system object, 0 outside its lifetime.
be<u32>& SystemServicesInstance();
u32 GetSystemServices();

// A byte of the game's data that a script native reads: when set, the
// prompt also pauses the game while it is up.
u8& ControllerPausePermitted();
