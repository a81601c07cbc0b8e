#pragma once

// The two fixed pools of shader cache entries, one for vertex shaders and
// one for pixel shaders: 512 entries each, made at once in a single block
// at the cache's set-up and handed out through a free list.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct ShaderEntryPool {
  be<u32> used;     // +0: entries handed out
  be<u32> free;     // +4: the first free entry, 0 when none is left
  be<u32> entries;  // +8: the first of the 512, 0 when there is no block
};
static_assert(sizeof(ShaderEntryPool) == 12);

inline constexpr u32 kShaderEntryPoolCount = 512;
inline constexpr u32 kShaderPoolEntrySize = 92;
// The entry count word, then the entries.
inline constexpr u32 kShaderEntryBlockSize = 4 + kShaderEntryPoolCount * kShaderPoolEntrySize;
static_assert(kShaderEntryBlockSize == 47108);

// The class tables of the two entry kinds (image data, stored by the
// shader cache's set-up).
struct ShaderCacheEntryClasses {
  be<u32> vertex;
  be<u32> pixel;
};
ShaderCacheEntryClasses& ShaderCacheEntryClassTables();

namespace ShaderCache {

// Fill a pool header: the block from allocator A, every entry constructed
// with its kind's class table and linked into the free list. 1 on success.
// Without the block the pool is left empty (no entries, nothing free) and
// the answer is 0.
u32 CreateVertexEntryPool(u32 header);
u32 CreatePixelEntryPool(u32 header);

}  // namespace ShaderCache
