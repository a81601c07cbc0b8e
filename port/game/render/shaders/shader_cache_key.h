#pragma once

// The key record a shader is looked up by: an 84-byte record that points to
// up to seven arrays of words (also the geometry block of a shader
// description). Cache entries and build requests keep a copy of their own
// with arrays of its own, so the material may change or free its record
// while the build runs.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct ShaderCacheKey {
  be<u32> hash;        // +0: the pixel key's first word
  be<u32> count0;      // +4: words in array 0
  be<u32> array0;      // +8: 16-byte aligned
  be<u32> counts[6];   // +12: words in arrays 1 to 6
  be<u32> arrays[6];   // +36
  be<u32> words[3];    // +60: hashed
  u8 bytes[4];         // +72: hashed one by one
  be<u32> hashedLast;  // +76
  be<u32> last;        // +80: the vertex key's first word; not hashed

  static constexpr u32 kArrayCount = 6;
  static constexpr u32 kArrayAlignment = 16;

  // guest 0x824D6650: copies the record into `destination`, then gives the
  // copy arrays of its own from allocator A. An array that cannot be had is
  // left {count 0, address 0} in the copy, so that its release and hash
  // stay consistent.
  static void Clone(u32 destination, u32 source);
  // guest 0x824D6758: frees the arrays the record owns (array 0 as an
  // aligned block) and clears their addresses; the counts and the record
  // itself stay.
  static void Release(u32 record);
  // guest 0x824D6570: lookup2 chained from 0 over arrays 1 to 6 word by
  // word, the words +60..+68, the bytes +72..+75 and +76, as they lie in
  // guest memory. The hash, array 0 and +80 are not covered.
  static u32 ComputeHash(u32 record);
};
static_assert(sizeof(ShaderCacheKey) == 84);
static_assert(offsetof(ShaderCacheKey, counts) == 12 && offsetof(ShaderCacheKey, arrays) == 36);
static_assert(offsetof(ShaderCacheKey, words) == 60 && offsetof(ShaderCacheKey, bytes) == 72);
static_assert(offsetof(ShaderCacheKey, hashedLast) == 76 && offsetof(ShaderCacheKey, last) == 80);
static_assert(std::is_trivially_copyable_v<ShaderCacheKey>);

// The name the shader descriptions give the same record.
using GeometryBlock = ShaderCacheKey;
