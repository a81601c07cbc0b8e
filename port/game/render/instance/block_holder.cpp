/*
 * Builds, fills, empties and destroys a 32-byte guest object made of a class-table word, a link
 * word and an embedded render item pool at byte 8. The functions take guest addresses and hand the
 * pool's own functions the address of that embedded part. Construct has to run first, since it
 * sets up the pool that the adds and Reset work on. The deleting destructors give back the owned
 * blocks before the object's own memory may go.
 */
#include "port/game/render/instance/block_holder.h"

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/generated/default/port_addresses.h"

namespace {
BlockHolder& H(u32 holder) { return *Translate<BlockHolder>(holder); }

// Bit 0 alone decides: flags 2 leaves the memory alone, flags 3 frees it. After a free the
// answered address is only a number.
u32 FreeOnBitZero(u32 object, u32 flags) {
  if ((flags & 1) != 0) {
    FreeMemory(object);
  }
  return object;
}
}  // namespace

u32 BlockHolder::Construct(u32 holder, u32 capacity) {
  BlockHolder& h = H(holder);
  h.link = 0;
  h.classTable = kBlockHolderClassTable;
  RenderItemPool::Init(holder + static_cast<u32>(offsetof(BlockHolder, pool)), capacity);
  return holder;
}
GUEST_FUNCTION(0x824C66F8, BlockHolder::Construct);

void BlockHolder::EmptyOperation(u32) {}
GUEST_FUNCTION(kBlockHolderEmptyOperation, BlockHolder::EmptyOperation);

namespace {
u32 PoolOf(u32 holder) { return holder + static_cast<u32>(offsetof(BlockHolder, pool)); }
}  // namespace

void BlockHolder::Reset(u32 holder) {
  RenderItemPool& pool = *Translate<RenderItemPool>(PoolOf(holder));
  pool.head = 0;
  pool.tail = 0;
  pool.third = 0;
  pool.used = 0;
}
GUEST_FUNCTION(orv::addr::kBlockHolderReset, BlockHolder::Reset);

void BlockHolder::AddItem(u32 holder, u32 callback_record, u32 matrix) {
  RenderItemPool::Add(PoolOf(holder), callback_record, matrix);
}
GUEST_FUNCTION(orv::addr::kBlockHolderAddItem, BlockHolder::AddItem);

void BlockHolder::AddItemVariant2(u32 holder, u32 batch, u32 matrix) {
  RenderItemPool::AddVariant2(PoolOf(holder), batch, matrix);
}
GUEST_FUNCTION(orv::addr::kBlockHolderAddItemVariant2, BlockHolder::AddItemVariant2);

void BlockHolder::AddItemVariant3(u32 holder, u32 source) {
  const RenderItemPool& pool = *Translate<RenderItemPool>(PoolOf(holder));
  // With a capacity of 4, a used count of 3 lets the source in, and at 4 it is dropped without
  // telling the caller.
  if (pool.used.value() < pool.capacity.value()) {
    RenderItemPool::AddVariant3(PoolOf(holder), source);
  }
}
GUEST_FUNCTION(orv::addr::kBlockHolderAddItemVariant3, BlockHolder::AddItemVariant3);

// guest 0x824C6688
void BlockHolder::Destruct(u32 holder) {
  BlockHolder& h = H(holder);
  h.classTable = kBlockHolderClassTable;
  // A pool without an array skips the free. Run this once per Construct, because items keeps its
  // address afterwards.
  if (h.items != 0u) {
    AllocatorA().Free(h.items);
  }
}
GUEST_FUNCTION(0x824C6688, BlockHolder::Destruct);

u32 BlockHolder::DeleteThis(u32 holder, u32 flags) {
  Destruct(holder);
  return FreeOnBitZero(holder, flags);
}
GUEST_FUNCTION(orv::addr::kBlockHolderDeletingDestructor, BlockHolder::DeleteThis);

u32 DoubleBlockHolder::DeleteThis(u32 object, u32 flags) {
  // secondBlock and items are both read out of the object, so the object's own memory has to be
  // the last thing freed.
  const u32 second = Translate<DoubleBlockHolder>(object)->secondBlock;
  if (second != 0u) {
    AllocatorA().Free(second);
  }
  BlockHolder::Destruct(object);
  return FreeOnBitZero(object, flags);
}
GUEST_FUNCTION(orv::addr::kDoubleBlockHolderDeletingDestructor, DoubleBlockHolder::DeleteThis);

u32 GetClassIdA(u32) { return kClassIdA; }
GUEST_FUNCTION(orv::addr::kGetClassIdA, GetClassIdA);
u32 GetClassIdB(u32) { return kClassIdB; }
GUEST_FUNCTION(orv::addr::kGetClassIdB, GetClassIdB);
f32 GetScalarField(u32 object) { return Load<f32>(object + 12); }
GUEST_FUNCTION(orv::addr::kGetScalarField, GetScalarField);
