#pragma once

// The precompiled vertex and pixel shader files: naming and loading them,
// entering the files that another path has loaded, and tearing the loaded
// tables down again.

#include "port/generated/default/orvendrake_pch.h"

// What the file names are made of, texts of the game image stored by the
// shader cache's set-up: the name's format text, the two fixed texts it
// starts from, the game's path text, and the closing text of each file.
// The format takes, in order, the two fixed texts, the path, the
// generator's file tag, the number 0 and the closing text.
struct PrecompiledShaderFileTexts {
  be<u32> format;
  be<u32> first;
  be<u32> second;
  be<u32> path;
  be<u32> vertexClosing;
  be<u32> pixelClosing;
};
PrecompiledShaderFileTexts& PrecompiledShaderFileTextWords();

// The name buffer of one file; a longer name is logged and that file left
// out.
inline constexpr u32 kPrecompiledShaderNameSize = 260;

namespace ShaderCache {

// Loads and enters the vertex file, then the pixel file; a missing or empty
// file adds nothing. The run-time shader building switch is set either way.
void LoadPrecompiledFiles();

// Completion handlers for a file loaded elsewhere: the load record's third
// word is the file data, its fourth the size in bytes. The file is entered
// and its kind's set-loaded byte set; the data stay the caller's.
void OnVertexFileLoaded(u32 load_record);
void OnPixelFileLoaded(u32 load_record);

// The owner's third and fourth words hold a pixel and a vertex table; each
// that is not 0 is destroyed and its word cleared.
void DestroyTables(u32 owner);

}  // namespace ShaderCache
