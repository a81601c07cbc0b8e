#pragma once

// Vectors that start-up copies out of the image's constants before main.

#include "port/generated/default/orvendrake_pch.h"

// The unit rotation (0, 0, 0, 1) of the image and its start-up copy, the
// rotation of every scene object but those of kind 13.
inline constexpr u32 kImageUnitRotation = 0x820F37A0;
inline constexpr u32 kUnitRotation = 0x8315DB70;
// The rotation new model objects take and the backdrop uses without a
// player; its start-up initialiser is not known, so it starts as the port's
// (0, 0, 0, 1).
inline constexpr u32 kDefaultRotation = 0x8315DB80;
struct GuestVector4;
GuestVector4& DefaultRotation();

// guest 0x824E1748
void InitStaticVectorA();
