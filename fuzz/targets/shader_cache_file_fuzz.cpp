// Precompiled shader cache files: the input is one file, placed in a
// guarded block of its own size and added as a pixel file and as a vertex
// file. No add may read outside the block; destroying both tables then
// gives back every entry and binding block the adds made.

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/render/shaders/shader_cache.h"
#include "testing/guest_guards.h"

namespace {

void SetUp() { ShaderCacheState(); }

u32 UsedBlocks() {
  HeapStatistics statistics{};
  AllocatorA().GetStatistics(&statistics);
  return statistics.usedBlocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  orv::fuzz::InputReader in(data, size);
  orv::testing::GuardedInput file(in.Rest(), 1);
  ShaderCacheTables& tables = ShaderCacheState();
  const u32 before = UsedBlocks();
  ShaderCache::AddPrecompiledPixelShader(file.address(), file.size());
  ShaderCache::AddPrecompiledVertexShader(file.address(), file.size());
  ShaderCache::DestroyPixelTree(tables.PixelRootSlot());
  ShaderCache::DestroyVertexTree(tables.VertexRootSlot());
  if (UsedBlocks() != before) {
    orv::fuzz::Fail("the tables' destruction left blocks behind");
  }
  return 0;
}
