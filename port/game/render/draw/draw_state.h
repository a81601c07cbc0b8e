#pragma once

// The globals of the draw code's redundant-state filters.

#include "port/generated/default/orvendrake_pch.h"

// The graphics device the filters hand their changes to.
be<u32>& DrawDevice();
// The alpha-test reference last sent to the device.
be<u32>& AlphaRefCache();
