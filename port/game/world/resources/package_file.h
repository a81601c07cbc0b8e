#pragma once

// The look-up of one file in the mounted packages by a name the caller
// formats into a path of the game folder.

#include "port/generated/default/orvendrake_pch.h"

// guest 0x824BF048: finds a file in the package directory by a formatted
// name. On success: *size, *offset, *handle and *found = 1; otherwise
// *offset = 0, *handle = 0, *found = 0 and *size is left alone. The handle
// word is the fifth argument and the found byte the sixth, where the one
// caller keeps them.
void LocatePackageFile(u32 name, be<u32>* size, be<u32>* offset, u32 path, be<u32>* handle, u8* found);

// Format of a package file's path from its name.
u32 PackagePathFormat();

inline constexpr u32 kPackagePathBufferSize = 255;
