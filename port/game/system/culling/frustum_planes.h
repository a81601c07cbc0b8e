#pragma once

#include "port/generated/default/orvendrake_pch.h"

// Extracts the six clip planes of a 4x4 matrix for culling.
void FrustumPlanesFromMatrix(u32 matrix);
