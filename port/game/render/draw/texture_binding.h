#pragma once

#include "port/generated/default/orvendrake_pch.h"

// Binds a texture object (its texture header starts one word in) to sampler
// `sampler` of the draw device and sets both the horizontal and the
// vertical address mode of the sampler's fetch constant to clamp-to-edge;
// every other bit of the fetch constant stays as the binding wrote it.
void BindTextureClamped(u32 texture_object, u32 sampler);

// Clamp codes of a fetch constant's address fields.
inline constexpr u32 kFetchAddressWrap = 0;
inline constexpr u32 kFetchAddressClampToEdge = 2;
// Writes the horizontal and vertical address fields of the sampler's fetch
// constant in the device's shadow and marks the constant dirty; the depth
// field and every other bit stay. Samplers past the fetch slots and a null
// device change nothing.
void SetSamplerAddressFields(u32 device, u32 sampler, u32 clamp_x, u32 clamp_y);

// Binds a texture object (header one word in, as above) to a sampler stage
// of the draw device, skipping the call when the stage already holds it;
// stages past the device's fetch slots bind nothing.
void SetTextureCached(u32 texture_object, u32 stage);
