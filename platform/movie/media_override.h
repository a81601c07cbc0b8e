#pragma once

// The media-player override: while it is on, the system's own music player
// gives way to the title's sound (a movie's soundtrack). Begin and end nest.

#include "kit/core/types.h"

void PlatformBeginMediaOverride();
// Ends one begin; an end without a begin is ignored.
void PlatformEndMediaOverride();
// Begins not yet ended.
tol::u32 PlatformMediaOverrideDepth();
