#pragma once

// The platform layer's pad calls that the game reaches through its image:
// capabilities and vibration go to the system exports with guest records.

#include "kit/core/types.h"

// Fills the capabilities record at `capabilities` (a guest address); the
// system's answer, 0 when the pad is present.
tol::u32 PlatformGetInputCapabilities(tol::u32 user_index, tol::u32 flags, tol::u32 capabilities);

// Starts the motors at the speeds of the 4-byte vibration record at
// `vibration` (a guest address); the system's answer, 0 when the pad took it.
tol::u32 PlatformSetInputState(tol::u32 user_index, tol::u32 vibration);
