/*
 * Creates the vertex and the pixel entry pool and walks the free list that creation leaves, then
 * tries a creation with allocator A drained. The pool functions answer 1 or 0 and write their
 * result to a header in guest memory, which the tests read back.
 */
#include "port/game/render/shaders/shader_entry_pool.h"

#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class ShaderEntryPoolTest : public orv::testing::GuestTest {
 protected:
  ImageBuilder image_;
};

TEST_F(ShaderEntryPoolTest, TheFreeListVisitsAllEntriesOfTheBlockInOrder) {
  ShaderCacheEntryClassTables().vertex = 0x820F1000;
  ShaderCacheEntryClassTables().pixel = 0x820F2000;
  for (auto create : {ShaderCache::CreateVertexEntryPool, ShaderCache::CreatePixelEntryPool}) {
    // Filled with 7s, so a header word that creation fails to write would show.
    u32 header = image_.Words({7, 7, 7});
    ASSERT_EQ(create(header), 1u);
    const ShaderEntryPool& pool = *Translate<ShaderEntryPool>(header);
    EXPECT_EQ(pool.used, 0u);
    ASSERT_NE(pool.entries, 0u);
    EXPECT_EQ(pool.free, pool.entries);
    EXPECT_EQ(Load<u32>(pool.entries - 4), kShaderEntryPoolCount) << "the block opens with its entry count";
    u32 count = 0;
    u32 expected = pool.entries;
    // The bound on count ends the walk after 513 entries should the list run in a circle, and the
    // count check below then fails.
    for (u32 entry = pool.free; entry != 0 && count <= kShaderEntryPoolCount; entry = Load<u32>(entry)) {
      EXPECT_EQ(entry, expected) << "free entry " << count;
      EXPECT_EQ(Load<u32>(entry + 4), 0u) << "entry " << count << ": second word cleared";
      for (u32 offset = 48; offset < kShaderPoolEntrySize; offset += 4) {
        EXPECT_EQ(Load<u32>(entry + offset), 0u) << "entry " << count << " byte " << offset;
      }
      expected += kShaderPoolEntrySize;
      ++count;
    }
    EXPECT_EQ(count, kShaderEntryPoolCount);
  }
}

TEST_F(ShaderEntryPoolTest, WithoutTheBlockThePoolStaysEmptyAndTheAnswerIsFailure) {
  // Take allocator A's memory in large blocks until it has none left.
  std::vector<u32> taken;
  // Each size is taken until it fails, from 16 MB down by halves; the loop after it asks for the
  // pool's own block size, so the creation below cannot get its block.
  for (u32 size = 0x1000000; size > kShaderEntryBlockSize; size /= 2) {
    while (u32 block = AllocatorA().Allocate(size, 0)) {
      taken.push_back(block);
    }
  }
  while (u32 block = AllocatorA().Allocate(kShaderEntryBlockSize, 0)) {
    taken.push_back(block);
  }
  orv::testing::UnguardedRange null_page(0, 0x1000);
  u32 header = image_.Words({7, 7, 7});
  EXPECT_EQ(ShaderCache::CreateVertexEntryPool(header), 0u);
  const ShaderEntryPool& pool = *Translate<ShaderEntryPool>(header);
  EXPECT_EQ(pool.used, 0u);
  EXPECT_EQ(pool.free, 0u);
  EXPECT_EQ(pool.entries, 0u);
  EXPECT_EQ(Load<u32>(4), 0u) << "nothing was linked near address 0";
  for (u32 block : taken) {
    AllocatorA().Free(block);
  }
}

}  // namespace
