#pragma once

// The game's global cameras: five free cameras in static storage, built in
// this order before main, and their exit-time destructors.

#include <array>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kStaticCameraCount = 5;
// The last is the frame's fallback drawing camera (DefaultCamera); the
// middle two are the two-pad stage's pad records.
inline constexpr std::array<u32, kStaticCameraCount> kStaticCameras = {0x830826E0, 0x83082810, 0x83082940, 0x83082A70,
                                                                       0x8315B710};
inline constexpr std::array<u32, kStaticCameraCount> kStaticCameraInitialisers = {0x824DFEC0, 0x824DFEF8, 0x824DFF30,
                                                                                  0x824DFF68, 0x824E0280};
inline constexpr std::array<u32, kStaticCameraCount> kStaticCameraDestructors = {0x824E2960, 0x824E29A0, 0x824E29E0,
                                                                                 0x824E2A20, 0x824E2B40};
