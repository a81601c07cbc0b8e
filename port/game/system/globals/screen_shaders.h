#pragma once

#include "port/generated/default/orvendrake_pch.h"

// The float start-up copies into the screen metrics' far depth.
inline constexpr u32 kScreenDepthConstant = 0x820E3A40;

// guest 0x824D9360: has the full-screen and two-dimensional shaders
// created, then records the render device's back-buffer extent as floats
// in the UI screen metrics and switches them on.
void SetupScreenDrawing();
