#pragma once

#include "port/generated/default/orvendrake_pch.h"

// Creates the full-screen and two-dimensional shaders and writes the
// default UI screen metrics.
void InitScreenShaders();
