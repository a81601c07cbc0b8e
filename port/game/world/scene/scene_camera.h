#pragma once

// The race scene's camera. Least form: its update and views are not built
// yet; what is here is the reset a new attempt runs and the two settings
// the game mode gives it, at the places the camera's field order gives them
// after the shared camera record.

#include "port/generated/default/orvendrake_pch.h"

struct SceneCamera {
  static constexpr u32 kUpOffset = 224;          // f32 x 4: the view's up vector (the game mode's cameraAxis)
  static constexpr u32 kDistanceOffset = 300;    // f32: the eye's height above the track (first setting)
  static constexpr u32 kEyeOffsetXOffset = 308;  // f32: the eye's x offset from the look point (second setting)

  static be<f32>& Distance(u32 camera) { return *Translate<be<f32>>(camera + kDistanceOffset); }
  static be<f32>& EyeOffsetX(u32 camera) { return *Translate<be<f32>>(camera + kEyeOffsetXOffset); }

  // The race-state fields back to their start values (also called Reset);
  // records its call.
  static void ResetToStart(u32 camera);
};
