#pragma once

// Vectors that start-up copies out of the image's constants before main.

#include "port/generated/default/orvendrake_pch.h"

// The unit rotation (0, 0, 0, 1) of the image and its start-up copy, the
// rotation of every scene object but those of kind 13.
inline constexpr u32 kImageUnitRotation = 0x820F37A0;
inline constexpr u32 kUnitRotation = 0x8315DB70;
// The rotation new model objects take and the backdrop uses without a
// player: start-up's copy of the image's vector at 0x820009C0.
inline constexpr u32 kDefaultRotation = 0x8315DB80;
inline constexpr u32 kImageDefaultRotation = 0x820009C0;
struct GuestVector4;
GuestVector4& DefaultRotation();

// guest 0x824E1748
void InitStaticVectorA();
// guest 0x824E1768
void InitStaticVectorB();
