#pragma once

// The geometry block of a shader description: an 84-byte record that points
// to up to seven arrays of words. Build requests keep a copy of their own
// with arrays of its own, so the material may change or free its block
// while the build runs.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct GeometryBlock {
  be<u32> hash;           // +0: the pixel key's first word
  be<u32> count0;         // +4
  be<u32> array0;         // +8: 16-byte aligned
  be<u32> counts[6];      // +12
  be<u32> arrays[6];      // +36
  be<u32> fields[4];      // +60: three words, then four bytes
  be<u32> hashedLast;     // +76
  be<u32> last;           // +80: the vertex key's first word

  // Frees the arrays the record owns and clears their addresses; the counts
  // and the record itself stay.
  static void Release(u32 block);
  // A lookup2 key over the value arrays and the four words; the caller
  // stores it in `hash`. Least form until the shader caches' own key is
  // here: the same contents always give the same key.
  static u32 ComputeKey(u32 block);
};
static_assert(sizeof(GeometryBlock) == 84);
static_assert(std::is_trivially_copyable_v<GeometryBlock>);

namespace ShaderCacheKey {
// Copies the record into `destination`, then gives the copy arrays of its
// own from allocator A (16-byte aligned). An array whose allocation fails is
// left 0 in the copy, its count kept.
void Clone(u32 destination, u32 source);
}  // namespace ShaderCacheKey
