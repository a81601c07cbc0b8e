#pragma once

// Initialisers of the blend record arrays, and the two start-up vector
// constants.

#include "port/generated/default/orvendrake_pch.h"

// The fill value of five-float records and the rotation of a fresh
// transform element (the identity); constants of the game image.
inline constexpr f32 kFiveFloatFill = 0.0f;
inline constexpr f32 kRestRotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Every float of `count` 20-byte records becomes the fill value.
void FillFloat5Records(u32 records, u32 count);
// Every 48-byte record becomes {zero vector, the rest rotation, zero vector}.
void FillVectorTripleRecords(u32 records, u32 count);

// Start-up: each stores {0.0f, 1.0f, all ones, all but the sign} into its
// vector and answers the address of the vector's last word.
u32 InitVectorConstantA();
u32 InitVectorConstantB();
