#pragma once

// Interpolation of packed 32-bit colours, channel by channel.

#include "port/generated/default/orvendrake_pch.h"

// Scales of the interpolation: a channel becomes a float by the first and
// goes back by the second. Constants of the game image whose addresses are
// not known; the port's pair multiplies to exactly 1 at every channel value,
// so a factor of 0 or 1 gives back the end colours.
inline constexpr f32 kColourChannelScale = 1.0f / 256.0f;
inline constexpr f32 kColourOutputScale = 256.0f;

// Each of the four 8-bit channels (bits 24-31, 16-23, 8-15, 0-7) goes from
// A to B as t goes from 0 to 1. The factor is not clamped and the channels
// are not masked when packed again, so a channel pushed past 255 carries
// into the one above it.
u32 LerpPackedColour(u32 a, u32 b, f32 t);
