#pragma once

// The lighting cube maps of the render views that materials sample.

#include "port/generated/default/orvendrake_pch.h"

// Binds the current view's cube map of the slot (0..4, a material's class)
// on sampler 15, giving the view a cube of the pool on first use. Least
// form: records its call with the slot.
void BindDynamicCubeMap(s32 slot);
