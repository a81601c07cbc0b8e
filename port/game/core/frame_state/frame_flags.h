#pragma once

#include "port/generated/default/orvendrake_pch.h"

// 1 when any of the frame's three pause bytes is set, else 0; the bytes are
// read in address order and left as they are.
u32 AnyFrameFlagSet();
