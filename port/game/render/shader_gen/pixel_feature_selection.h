#pragma once

// Selecting a pixel shader's features: the two generation paths fill a
// pixel feature record from the description by a fixed sequence of
// passes, hand its six lists to the pixel generator and keep lists 1 and 2
// with the shader. Path A serves the two special kinds, path B the
// material shaders. The paths themselves are declared with the other
// generation paths (shader_generators.h).

#include "port/generated/default/orvendrake_pch.h"

// guest 0x823C6988: parameter array n's binding triples (list 2), sampler
// kinds and stage flags, the samplers' declarations and body entries, and
// the entry 46 that names the array's operation set with the samplers it
// set. Indexes past the eight samplers or stages mark nothing.
void SelectPixelSamplerFeatures(u32 description, u32 n, u32 record);
// guest 0x823C6EB0: the texture stages' body entries, group features and
// kind-4 declarations.
void SelectPixelStageFeatures(u32 description, u32 record);

// guest 0x823C6DE0: slot +16 of the pixel generator with the arguments as
// they come.
u32 ForwardPixelGeneratorSlot16(u32 a, u32 b, u32 c, u32 d);
