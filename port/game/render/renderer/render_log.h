#pragma once

#include "port/generated/default/orvendrake_pch.h"

// The log category of the renderer and of everything that draws: frame
// passes, targets, materials, meshes, particles and shaders.
tol::LogCategoryId RenderLog();
