#pragma once

// Render-state setters of the graphics runtime that the game calls.

#include "kit/core/types.h"

// Sets the alpha-test reference value of the device.
void GpuSetAlphaRef(tol::u32 device, tol::u32 value);
