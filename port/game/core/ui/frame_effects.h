#pragma once

// The seven per-frame effect slots at the end of the keyed registry's block
// (the UI updaters), and the static wobble effect that the first slot holds
// from start-up: a running angle stepped once per update.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kFrameEffectSlots = 0x8315ACD0;
inline constexpr u32 kFrameEffectSlotCount = 7;
// The slot objects' per-frame update is their third class operation.
inline constexpr u32 kFrameEffectUpdateSlot = 8;

struct FrameEffects {
  // Gives every filled slot its per-frame update, in slot order (the UI
  // updaters' run).
  static void UpdateAll();
};

struct WobbleEffect {
  be<u32> classTable;  // +0
  be<f32> startAngle;  // +4
  be<f32> angle;       // +8

  // guest 0x82531F04: the one instance.
  static constexpr u32 kInstance = 0x82531F04;

  // The static initialiser: class table and the initial angle in both
  // angles; answers the instance.
  static u32 Construct();
  // Adds the step to the angle and wraps it once past the limit; answers
  // the new angle.
  static f32 Update(u32 effect);
  // The initial angle of the image.
  static f32 GetInitialAngle();
  // Writes the 2x2 wobble transform of the running angle into the upper
  // left of the 4x4 float matrix at `matrix` and steps the angle; mode 1
  // restarts from the start angle first.
  static void Evaluate(u32 effect, u32 matrix, s32 mode);
};
static_assert(sizeof(WobbleEffect) == 12);
static_assert(std::is_trivially_copyable_v<WobbleEffect>);

// Constants of the game image; the values are the port's.
inline constexpr f32 kWobbleInitialAngle = 0.0f;
inline constexpr f32 kWobbleAngleStep = 0.05f;
inline constexpr f32 kWobbleWrapLimit = 6.2831855f;
inline constexpr f32 kWobbleWrapAmount = 6.2831855f;

// Clears the resource table list and the seven slots, then installs the
// wobble effect in the first slot.
void InitUiResourceStatics();
// Puts the wobble effect into the first slot; clears nothing.
void InstallPhaseTicker();
