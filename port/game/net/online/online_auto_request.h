#pragma once

#include "port/generated/default/orvendrake_pch.h"

// The word the online request pointer addresses (0 when the pointer is
// null): non-zero is a condition of the frame loop's automatic online
// request. Least form: the online state block does not name the pointer's
// field, so it is a global of its own until the online code places it.
u32 OnlineAutoRequestWord();
be<u32>& OnlineAutoRequestPointer();
