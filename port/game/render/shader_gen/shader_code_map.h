#pragma once

// The shader-source generator's translation of its feature codes.

#include "port/generated/default/orvendrake_pch.h"

// guest 0x82149380: the mapped code of `code`; 212 for a code the table
// does not name.
u32 MapShaderCode(u32 code);

// The standard constant register of a feature id, the same routine.
inline u32 GetFeatureStandardRegister(u32 id) { return MapShaderCode(id); }
