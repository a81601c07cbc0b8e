/*
 * Keeps a pool's free list as a stack threaded through the blocks themselves, so releasing a block
 * overwrites its first word with the old head.
 */
#include "port/game/world/match/small_records.h"

void BlockPool::Reset(u32 pool) { At(pool) = BlockPool{}; }

u32 BlockPool::Owns(u32 pool, u32 address) {
  const BlockPool& p = At(pool);
  return address >= p.rangeStart && address < p.rangeEnd ? 1u : 0u;
}

void BlockPool::Release(u32 pool, u32 block) {
  BlockPool& p = At(pool);
  Store<u32>(block, p.freeHead);
  p.freeHead = block;
  p.freeCount = p.freeCount + 1;
}

void SetFlag20(u32 record) { *Translate<u8>(record) |= 0x20; }
