#pragma once

// The platform's avatar library as the game starts it.

#include "kit/core/types.h"

tol::u32 PlatformAvatarInitialize(tol::u32 coordinate_system, tol::u32 flags, tol::u32 joint_set, tol::u32 reserved,
                                  tol::u32 reserved2);
