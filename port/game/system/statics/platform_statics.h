#pragma once

// The initialisers and destructors of the image that have nothing of the
// game to do in the port: the destructors that return at once, and the set-up
// of the platform libraries linked into the image, whose stand-ins set
// themselves up.

#include <array>

#include "port/generated/default/orvendrake_pch.h"

// Registered by the statics of the containers, the render statics and the
// float constants; calling one does nothing.
inline constexpr std::array<u32, 13> kEmptyDestructors{0x824E2320, 0x824E2328, 0x824E23B0, 0x824E2898, 0x824E28A0,
                                                       0x824E28A8, 0x824E28B0, 0x824E2A78, 0x824E2A80, 0x824E2A88,
                                                       0x824E2A90, 0x824E2AB8, 0x824E2B20};

// The platform libraries' initialisers whose addresses the port knows (the
// eight between the first and the last of the ordinal look-ups it does not).
inline constexpr std::array<u32, 21> kPlatformLibraryInitialisers{
    0x824E18C0, 0x824E18D0, 0x824E18E8, 0x824E1900, 0x824E1990, 0x824E19C8, 0x824E1A08,
    0x824E1A30, 0x824E1A80, 0x824E1AC0, 0x824E1AE8, 0x824E1B38, 0x824E1B80, 0x824E1D78,
    0x824E1DB0, 0x824E1E40, 0x824E1ED0, 0x824E1F60, 0x824E1FF0, 0x824E2080, 0x824E2110};
// Their two destructors.
inline constexpr std::array<u32, 2> kPlatformLibraryDestructors{0x824E2D90, 0x824E2DA8};
