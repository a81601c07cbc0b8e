#pragma once

#include "port/generated/default/orvendrake_pch.h"

// guest 0x824CD658: the colour moved toward opaque red by the weight,
// clamped between C0 and K. Least form: the channels are blended and packed
// by the port's own rule; the game's packing routine is not built yet.
u32 BlendBytesByClampedFloat(u32 colour, f32 weight);
