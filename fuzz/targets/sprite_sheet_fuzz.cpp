// Sprites made from a sprite sheet read in place: the input is the sheet's
// data, in a block of allocator A of exactly its size: a u32 pair count,
// the {identifier, definition offset} pairs (offsets from the block's start,
// 0 for none, made addresses as loading leaves them), then whatever the
// definitions hold. Every pair's identifier is asked for. A made sprite's
// rectangle comes from a definition inside the block, and destroying the
// bank gives back every block it took.

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/world/match/sprite_bank.h"
#include "port/game/world/ui/ui_data_set.h"

namespace {

void SetUp() { InitGlobalAllocators(); }

u32 UsedBlocks() {
  HeapStatistics s{};
  AllocatorA().heap.GetStatistics(&s);
  return s.usedBlocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  const u32 block = orv::fuzz::InAllocatorA({data, size});
  const u32 sheet = AllocateMemory(sizeof(UiDataSet));
  if (block == 0 || sheet == 0 || size < 4) {
    return 0;
  }
  std::memset(Translate<u8>(sheet), 0, sizeof(UiDataSet));
  const u32 count = Load<u32>(block);
  // Offsets become addresses for the pairs that lie in the block.
  const u32 whole = std::min<u32>(count, static_cast<u32>((size - 4) / 8));
  for (u32 i = 0; i < whole; ++i) {
    const u32 at = block + 4 + 8 * i + 4;
    if (const u32 offset = Load<u32>(at); offset != 0) {
      Store<u32>(at, block + offset);
    }
  }
  const u32 table = sheet + offsetof(UiDataSet, textureIndex);
  Store<u32>(table, block + 4);
  Store<u32>(table + 4, count);

  const u32 before = UsedBlocks();
  const u32 bank = SpriteBank::Construct(AllocateMemory(SpriteBank::kSize));
  if (bank == 0) {
    return 0;
  }
  HoldingAllocation held;
  FindHoldingAllocation(block, &held);
  for (u32 i = 0; i < whole; ++i) {
    const u32 key = Load<u32>(block + 4 + 8 * i);
    const u32 sprite = SpriteBank::CreateSprite(bank, sheet, key, 16.0f, 0);
    if (sprite == 0) {
      continue;
    }
    const u32 page = Translate<Sprite>(sprite)->page;
    SpriteRecord r{};
    r.scale = 1.0f;
    Sprite::QueueRecord(sprite, r, i % 3);
    if (page == 0 || Translate<SpritePage>(page)->bank != bank) {
      orv::fuzz::Fail("a sprite without its page");
    }
  }
  SpriteBank::Flush(bank);
  SpriteBank::Destroy(bank);
  FreeMemory(bank);
  if (UsedBlocks() != before) {
    orv::fuzz::Fail(fmt::format("the bank kept {} blocks", UsedBlocks() - before));
  }
  return 0;
}
