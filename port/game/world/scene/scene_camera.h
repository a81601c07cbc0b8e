#pragma once

// The race scene's camera. Least form: its update and views are not built
// yet; what is here is its construction on the game camera's 368-byte
// record (its class table deletes it and records its update), the reset a
// new attempt runs, the factors it is given and the settings and scene the
// game mode gives it, at the places the camera's field order gives them
// after the shared camera record.

#include "port/generated/default/orvendrake_pch.h"

struct SceneCamera {
  static constexpr u32 kSize = 368;
  static constexpr u32 kUpOffset = 224;          // f32 x 4: the view's up vector (the game mode's cameraAxis)
  static constexpr u32 kStateOffset = 240;       // u32: the port's placement of the state word
  static constexpr u32 kSceneOffset = 244;       // u32: the port's placement of the scene pointer
  static constexpr u32 kFactorsOffset = 256;     // f32 x 4: the port's placement of the factors
  static constexpr u32 kDistanceOffset = 300;    // f32: the eye's height above the track (first setting)
  static constexpr u32 kEyeOffsetXOffset = 308;  // f32: the eye's x offset from the look point (second setting)

  static be<f32>& Distance(u32 camera) { return *Translate<be<f32>>(camera + kDistanceOffset); }
  static be<f32>& EyeOffsetX(u32 camera) { return *Translate<be<f32>>(camera + kEyeOffsetXOffset); }
  static be<u32>& SceneOf(u32 camera) { return *Translate<be<u32>>(camera + kSceneOffset); }

  // A zeroed camera on the memory with its class table; records its call.
  // Answers the memory.
  static u32 Construct(u32 memory);
  static u32 ClassTable();
  static u32 DeletingDestructor(u32 camera, u32 flags);
  // Keeps the four factors; records its call.
  static void SetFactors(u32 camera, const f32 factors[4]);
  // The race-state fields back to their start values (also called Reset);
  // records its call.
  static void ResetToStart(u32 camera);
};
