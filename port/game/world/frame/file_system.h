#pragma once

// The file layer as the system operations reach it.

#include "port/generated/default/orvendrake_pch.h"

// guest 0x8267CD4C: the file layer, 0 before it exists.
be<u32>& FileSystemInstance();

namespace ResourceManager {
// Non-zero when the path is in the package directory; the entry's third
// word and the block's second and third words are then the caller's.
u32 FindPackageEntry(u32 file_layer, u32 path, be<u32>* entry, be<u32>* block);
}  // namespace ResourceManager
