/*
 * Gives a key record arrays of its own, frees them again and hashes what the record holds. Clone
 * first copies the raw record, so the copy still carries the source's addresses until each one has
 * been replaced or cleared. Address 0 is the shared sign for "no array": Clone leaves it for an
 * empty or failed one, and Release and ComputeHash skip it.
 */
#include "port/game/render/shaders/shader_cache_key.h"

#include <cstring>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"

namespace {

// A copy of `count` words at `source`, or 0. The size is formed in 64 bits:
// a count past what 32 bits of bytes hold cannot be allocated.
u32 CopyArray(u32 key, u32 index, u32 source, u32 count) {
  // For example, 0x40000001 words are 0x100000004 bytes, which 32 bits would cut to 4.
  const u64 size = u64{count} * 4;
  u32 copy = 0;
  if (source != 0 && size <= 0xFFFFFFFFu) {
    copy = AllocatorA().AllocateFromTopAligned(static_cast<u32>(size), ShaderCacheKey::kArrayAlignment, 0);
  }
  if (copy == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Shader key {:08X}: array {} of {} words not copied", key, index, count);
    return 0;
  }
  std::memcpy(Translate<u8>(copy), Translate<u8>(source), static_cast<size_t>(size));
  return copy;
}

}  // namespace

void ShaderCacheKey::Clone(u32 destination, u32 source) {
  std::memcpy(Translate<u8>(destination), Translate<u8>(source), sizeof(ShaderCacheKey));
  ShaderCacheKey& copy = *Translate<ShaderCacheKey>(destination);
  const auto take = [&](be<u32>& count, be<u32>& array, u32 index) {
    const u32 n = count;
    if (n == 0) {
      // The source may hold a stale address beside a zero count; kept in the copy, it would be
      // freed by Release.
      array = 0;
      return;
    }
    array = CopyArray(source, index, array, n);
    if (array == 0u) {
      count = 0;  // mended: the routine assumed every allocation succeeds
    }
  };
  take(copy.count0, copy.array0, 0);
  for (u32 k = 0; k < kArrayCount; ++k) {
    take(copy.counts[k], copy.arrays[k], k + 1);
  }
}
GUEST_FUNCTION(0x824D6650, ShaderCacheKey::Clone);

void ShaderCacheKey::Release(u32 record) {
  ShaderCacheKey& key = *Translate<ShaderCacheKey>(record);
  if (key.array0 != 0u) {
    FreeAligned(key.array0);
    key.array0 = 0;
  }
  for (be<u32>& array : key.arrays) {
    if (array != 0u) {
      AllocatorA().Free(array);
      // With the address cleared, a second Release finds nothing to free.
      array = 0;
    }
  }
}
GUEST_FUNCTION(0x824D6758, ShaderCacheKey::Release);

u32 ShaderCacheKey::ComputeHash(u32 record) {
  const ShaderCacheKey& key = *Translate<ShaderCacheKey>(record);
  u32 h = 0;
  for (u32 k = 0; k < kArrayCount; ++k) {
    const u32 array = key.arrays[k];
    const u32 n = key.counts[k];
    // A count without an array (a copy that could not get one) adds nothing.
    for (u32 i = 0; array != 0 && i < n; ++i) {
      // Each result seeds the next call, so order matters. Counts are not mixed in: {5}, {6} in
      // two neighbouring arrays chain like {5, 6} in one.
      h = HashNameLookup2(array + 4 * i, 4, h);
    }
  }
  for (u32 offset : {60u, 64u, 68u}) {
    h = HashNameLookup2(record + offset, 4, h);
  }
  for (u32 offset : {72u, 73u, 74u, 75u}) {
    h = HashNameLookup2(record + offset, 1, h);
  }
  return HashNameLookup2(record + 76, 4, h);
}
GUEST_FUNCTION(0x824D6570, ShaderCacheKey::ComputeHash);
