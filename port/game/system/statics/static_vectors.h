#pragma once

// Vectors that start-up copies out of the image's constants before main.

#include "port/generated/default/orvendrake_pch.h"

// The unit rotation (0, 0, 0, 1) of the image and its start-up copy, the
// rotation of every scene object but those of kind 13.
inline constexpr u32 kImageUnitRotation = 0x820F37A0;
inline constexpr u32 kUnitRotation = 0x8315DB70;

// guest 0x824E1748
void InitStaticVectorA();
