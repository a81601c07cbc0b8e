#pragma once

// Precompiled shader cache files and shader sets: naming, reading and
// adding the cache files, switching to a named set (which requests that
// set's two files through the resource manager), the handlers of the loaded
// files (their contents are added on the second shader worker) and the
// release of the files once added.

#include "port/game/render/shaders/shader_texts.h"
#include "port/generated/default/orvendrake_pch.h"

// The name buffer of one file; a longer name is logged and that file left
// out.
inline constexpr u32 kPrecompiledShaderNameSize = 260;

// The current set's name: kShaderSetNameBufferSize bytes, the default set's
// name at start.
u32 ShaderSetNameAddress();

// Writes the cache-file name (prefix, directory, current set name, the
// generator's cache name, 0, the kind suffix) into `buffer`
// (kPrecompiledShaderNameSize bytes); the start-up prefix when `startup` is
// not 0, the resource prefix otherwise. Answers 1, or 0 with an empty name
// when it does not fit.
u32 FormatShaderCacheFileName(u32 suffix, u32 cache_name, u32 buffer, u32 startup);

// Makes the named set current: releases consumed files, switches the cache
// to the other set, remakes the fixed pixel shader and, unless the name is
// 0 or the default set's (in any letter case), requests the set's two cache
// files. A name of kShaderSetNameBufferSize bytes or more is logged and the
// default set taken instead.
void LoadShaderFromNamedSource(u32 set_name);
// The same back to the default set: no files are requested.
void ResetShaderSetToDefault();

namespace ShaderGenerators {
// Once per frame and at each set change: releases the cache-file resources
// whose contents have been added, clearing their consumed flags.
void DumpIfRequested();

// The format of the dump names, image data.
inline constexpr u32 kDumpNameFormat = 0x820F005C;
// guest 0x821389F0: formats a dump name from each generator's query (the
// vertex generator's class-table slot +16, the pixel generator's +12, 0
// with a log line when the slot holds nothing) with the format above, each
// kept to kPrecompiledShaderNameSize bytes; DumpName gives them.
void FormatDumpName();
// The last names FormatDumpName made: 0 the vertex one, 1 the pixel one.
u32 DumpName(u32 kind);
}  // namespace ShaderGenerators

namespace ShaderCache {

// The start-up load: reads the default set's vertex and pixel files by
// their start-up names and adds them; a missing or empty file adds nothing.
// The run-time shader building switch is set either way.
void LoadPrecompiledFiles();
// Read a whole cache file, add it and free the buffer; 1 always.
u32 LoadPixelCacheFile(u32 path);
u32 LoadVertexCacheFile(u32 path);

// The resource loader's handlers of a loaded cache file: once the kind's
// previous file is added, the data go to the second worker, which adds them
// and then sets the kind's consumed flag. No data (or size 0) sets the flag
// at once. A file requested for a set that has been switched away since is
// not added, only released.
void OnVertexCacheFileLoaded(u32 data, u32 size);
void OnPixelCacheFileLoaded(u32 data, u32 size);
// The same, given a load record whose third word is the data and fourth the
// size.
void OnVertexFileLoaded(u32 load_record);
void OnPixelFileLoaded(u32 load_record);

// The owner's third and fourth words hold a pixel and a vertex table; each
// that is not 0 is destroyed and its word cleared.
void DestroyTables(u32 owner);

// The static cache-file requests' addresses: {class, state, data, size}.
u32 PixelCacheFileRequest();
u32 VertexCacheFileRequest();

}  // namespace ShaderCache
