#pragma once

// The race scene's camera. Least form: its record, update and views are not
// built yet; what is here is the reset a new attempt runs.

#include "port/generated/default/orvendrake_pch.h"

struct SceneCamera {
  // The race-state fields back to their start values (also called Reset);
  // records its call.
  static void ResetToStart(u32 camera);
};
