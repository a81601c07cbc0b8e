#pragma once

// Controller vibration: envelopes that game objects bind to a controller's
// vibration pairs, advanced once per game step.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// Owned by the caller and read in place for as long as a binding points to it.
struct VibrationEnvelope {
  be<u32> attackFrames;   // +0: rise from rest to full strength
  be<u32> holdFrames;     // +4: one pass of full strength
  be<u32> releaseFrames;  // +8: fall back to rest
  be<f32> amplitude;      // +12
  be<s32> repeatCount;    // +16: passes of the hold; -1 repeats it forever
};
static_assert(sizeof(VibrationEnvelope) == 20);
static_assert(std::is_trivially_copyable_v<VibrationEnvelope>);

struct VibrationBinding {
  be<u32> envelope;     // +0: 0 while idle
  be<u32> position;     // +4: frames since the start, raised before each evaluation
  be<s32> repeatsLeft;  // +8
  be<f32> gain;         // +12: 1.0 while bound, 0.0 after an unbind

  bool bound() const { return envelope != 0u; }

  void Bind(u32 envelope_address);
  // Flag set: jump to the release, which then fades out; clear: stop at once.
  void Reset(u8 flag);
  // One evaluation at the current position; only for a bound binding.
  f32 Evaluate();
  void Unbind();
};
static_assert(sizeof(VibrationBinding) == 16);
static_assert(std::is_trivially_copyable_v<VibrationBinding>);

// Motor outputs of a controller's SetOutput.
inline constexpr s32 kOutputLeftMotor = 0x29;
inline constexpr s32 kOutputRightMotor = 0x2A;

struct VibrationPair {
  VibrationBinding motors[2];  // [0] drives output 0x29, [1] output 0x2A

  // A null pair does nothing.
  static void Reset(VibrationPair* pair, u8 flag);
};
static_assert(sizeof(VibrationPair) == 32);

inline constexpr u32 kVibrationPairCount = 10;
// The entry of InputManager::ResetVibrationEntry that stands for all ten.
inline constexpr s32 kAllVibrationEntries = 10;
