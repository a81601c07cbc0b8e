#pragma once

#include "port/generated/default/orvendrake_pch.h"

// guest 0x824CD658: the colour moved toward opaque red by the weight,
// clamped between C0 and K, and packed again.
u32 BlendBytesByClampedFloat(u32 colour, f32 weight);

// The image's values of the blend (placeholders in the port's image): the
// scale that makes a channel byte a fraction, and the red channel's target.
struct BlendBytesConstants {
  be<f32> channelScale;
  be<f32> redTarget;
};
BlendBytesConstants& BlendConstants();
