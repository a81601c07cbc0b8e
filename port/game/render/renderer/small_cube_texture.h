#pragma once

// The small cube texture of the renderer's set-up. Least form: the
// renderer's own creator is not built; the renderer's texture record
// stands in.

#include "port/generated/default/orvendrake_pch.h"

// A texture record for a 64-texel cube of one level in format 0x18280186,
// its texels in physical memory; 0, logged, when it cannot be had.
u32 CreateSmallCubeTexture();
