#include "port/game/render/instance/block_holder.h"

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/generated/default/port_addresses.h"

namespace {
BlockHolder& H(u32 holder) { return *Translate<BlockHolder>(holder); }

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
GUEST_FUNCTION(0x824C6680, BlockHolder::EmptyOperation);

// guest 0x824C6688
void BlockHolder::Destruct(u32 holder) {
  BlockHolder& h = H(holder);
  h.classTable = kBlockHolderClassTable;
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
