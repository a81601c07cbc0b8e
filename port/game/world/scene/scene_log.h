#pragma once

#include "port/generated/default/orvendrake_pch.h"

// The log category of scene loading and scene objects.
tol::LogCategoryId SceneLogCategory();
