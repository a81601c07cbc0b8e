#include "port/game/render/shaders/shader_cache_key.h"

#include <cstring>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/util/name_hash.h"

namespace {

constexpr u32 kArrayAlignment = 16;

u32 CopyArray(u32 source, u32 count) {
  // A count this large cannot be a real array; the copy gets none.
  if (count == 0 || source == 0 || count > 0x3FFFFFFF) {
    return 0;
  }
  const u32 copy = AllocatorA().AllocateAligned(count * 4, kArrayAlignment, 0);
  if (copy != 0) {
    std::memcpy(Translate<u8>(copy), Translate<u8>(source), count * 4);
  }
  return copy;
}

}  // namespace

void ShaderCacheKey::Clone(u32 destination, u32 source) {
  std::memcpy(Translate<u8>(destination), Translate<u8>(source), sizeof(GeometryBlock));
  GeometryBlock& copy = *Translate<GeometryBlock>(destination);
  const GeometryBlock& original = *Translate<GeometryBlock>(source);
  copy.array0 = CopyArray(original.array0, copy.count0);
  for (u32 k = 0; k < 6; ++k) {
    copy.arrays[k] = CopyArray(original.arrays[k], copy.counts[k]);
  }
}

void GeometryBlock::Release(u32 block) {
  GeometryBlock& record = *Translate<GeometryBlock>(block);
  if (record.array0 != 0u) {
    AllocatorA().Free(record.array0);
    record.array0 = 0;
  }
  for (be<u32>& array : record.arrays) {
    if (array != 0u) {
      AllocatorA().Free(array);
      array = 0;
    }
  }
}

u32 GeometryBlock::ComputeKey(u32 block) {
  const GeometryBlock& record = *Translate<GeometryBlock>(block);
  auto over = [](u32 array, u32 count, u32 seed) {
    return array != 0 && count != 0 && count < 0x40000000u ? HashNameLookup2(array, count * 4, seed) : seed;
  };
  u32 key = over(record.array0, record.count0, kNameSeed);
  for (u32 i = 0; i < 6; ++i) {
    key = over(record.arrays[i], record.counts[i], key);
  }
  return HashNameLookup2Bytes(reinterpret_cast<const u8*>(record.fields), sizeof(record.fields), key);
}
