#include "port/game/render/shaders/shader_entry_pool.h"

#include <cstring>

#include "port/game/core/memory/global_allocator.h"

namespace {

const GuestGlobal<ShaderCacheEntryClasses> g_entry_classes("ShaderCacheEntryClasses");

// A constructed entry: its class table, a cleared second word, forty bytes
// left as allocated, and the last eleven words cleared.
constexpr u32 kClearedTailOffset = 48;

u32 CreateEntryPool(u32 header_address, u32 class_table) {
  ShaderEntryPool& pool = *Translate<ShaderEntryPool>(header_address);
  pool.used = 0;
  u32 block = AllocatorA().Allocate(kShaderEntryBlockSize, 0);
  // The game links the free list even without a block, writing from
  // address 4 on; here the pool stays empty and the caller learns of it.
  if (block == 0) {
    pool.free = 0;
    pool.entries = 0;
    return 0;
  }
  Store<u32>(block, kShaderEntryPoolCount);
  u32 first = block + 4;
  for (u32 i = 0; i < kShaderEntryPoolCount; ++i) {
    u32 entry = first + i * kShaderPoolEntrySize;
    Store<u32>(entry, class_table);
    Store<u32>(entry + 4, 0);
    std::memset(Translate<u8>(entry + kClearedTailOffset), 0, kShaderPoolEntrySize - kClearedTailOffset);
  }
  pool.entries = first;
  for (u32 i = 0; i + 1 < kShaderEntryPoolCount; ++i) {
    u32 entry = first + i * kShaderPoolEntrySize;
    Store<u32>(entry, entry + kShaderPoolEntrySize);
  }
  Store<u32>(first + (kShaderEntryPoolCount - 1) * kShaderPoolEntrySize, 0);
  pool.free = first;
  return 1;
}

}  // namespace

ShaderCacheEntryClasses& ShaderCacheEntryClassTables() { return g_entry_classes.get(); }

u32 ShaderCache::CreateVertexEntryPool(u32 header) {
  return CreateEntryPool(header, ShaderCacheEntryClassTables().vertex);
}

u32 ShaderCache::CreatePixelEntryPool(u32 header) {
  return CreateEntryPool(header, ShaderCacheEntryClassTables().pixel);
}
