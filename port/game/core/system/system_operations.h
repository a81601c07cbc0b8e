#pragma once

// Small operations beside the system object: the title relaunch, the
// package-file lookup, the world-transform reset and the range spheres of
// the sound-object debug view. The gamma ramp is SystemServices::SetGamma.

#include "port/generated/default/orvendrake_pch.h"

// Launch data handed to the next title: 0 and 0 when there is none.
GuestGlobal<be<u32>>& LaunchData();
GuestGlobal<be<u32>>& LaunchDataSize();
// The matrix the renderer's world transform is reset to (four rows).
GuestGlobal<std::array<be<f32>, 16>>& ReferenceWorldMatrix();

// Relaunches the title (or leaves to the platform's shell) with the launch
// data; the title ends here.
[[noreturn]] void RelaunchTitle();

// guest 0x824BF048: finds a file in the package directory by a formatted
// name. On success: *size, *offset, *handle and *found = 1; otherwise
// *offset = 0, *handle = 0, *found = 0 and *size is left alone. The handle
// word is the fifth argument and the found byte the sixth, where the one
// caller keeps them.
void LocatePackageFile(u32 name, be<u32>* size, be<u32>* offset, u32 path, be<u32>* handle, u8* found);

void ResetWorldTransform();

void DebugDrawRangeSpheres(f32 x, f32 y, f32 z, f32 inner, f32 outer, u8 highlighted);

// One entry of the gamma ramp: trunc(v * scale + offset) in 64 bits, with
// the PowerPC's saturation, cut to 16 bits.
u16 GammaRampEntry(f32 v, f32 scale, f32 offset);

inline constexpr u32 kPackagePathBufferSize = 255;
inline constexpr u32 kLaunchDataPathOffset = 12;
