#pragma once

// The precompiled vertex and pixel shader files: entering the files that
// another path has loaded, and tearing the loaded tables down again.

#include "port/generated/default/orvendrake_pch.h"

namespace ShaderCache {

// Completion handlers for a file loaded elsewhere: the load record's third
// word is the file data, its fourth the size in bytes. The file is entered
// and its kind's set-loaded byte set; the data stay the caller's.
void OnVertexFileLoaded(u32 load_record);
void OnPixelFileLoaded(u32 load_record);

// The owner's third and fourth words hold a pixel and a vertex table; each
// that is not 0 is destroyed and its word cleared.
void DestroyTables(u32 owner);

}  // namespace ShaderCache
