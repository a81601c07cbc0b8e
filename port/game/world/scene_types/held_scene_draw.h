#pragma once

// The draw of an object that holds a scene object and a model of its own:
// the scene object's model while its animation has started, then the held
// model.

#include "port/generated/default/orvendrake_pch.h"

// The holder's scene object, which must be present, and its model.
inline constexpr u32 kHeldSceneObjectOffset = 3400;
inline constexpr u32 kHeldModelOffset = 3404;

void DrawHeldSceneAndModel(u32 holder);
