#include "port/game/core/containers/loaded_block.h"

#include "kit/system/kernel_memory.h"
#include "port/game/core/memory/block_visitor.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/guest_class_table.h"

namespace {

// A visitor of the allocators' block walks that stops at the used block
// holding its address.
struct HoldingVisitor {
  be<u32> classTable;  // +0
  be<u32> address;     // +4
  be<u32> found;       // +8
  be<u32> start;       // +12
  be<u32> size;        // +16
};

u8 VisitBlock(HoldingVisitor* visitor, BlockReport* report) {
  const u32 start = report->address;
  if (report->isUsed != 0 && visitor->address >= start && visitor->address - start < report->size) {
    visitor->found = 1;
    visitor->start = start;
    visitor->size = report->size.value();
    return 0;
  }
  return 1;
}

u8 VisitPool(HoldingVisitor* /*visitor*/, PoolSummary* /*summary*/) { return 1; }

const GuestClassTable<2> g_visitor_table("HoldingVisitor class table",
                                         {GUEST_CLASS_ENTRY(VisitBlock), GUEST_CLASS_ENTRY(VisitPool)});

template <typename Allocator>
bool Search(Allocator& allocator, u32 address, HoldingAllocation* out) {
  if (allocator.Owns(address) == 0) {
    return false;
  }
  // The walk, also for a block's own start: the size query takes only
  // block starts and would call an inner address a broken block.
  GuestStackFrame frame(sizeof(HoldingVisitor));
  HoldingVisitor& visitor = *frame.as<HoldingVisitor>();
  visitor = HoldingVisitor{};
  visitor.classTable = g_visitor_table.address();
  visitor.address = address;
  allocator.WalkBlocks(frame.address());
  if (visitor.found == 0u) {
    return false;
  }
  out->start = visitor.start;
  out->size = visitor.size;
  return true;
}

}  // namespace

bool LoadedBlockSize(u32 block, u32* size) {
  be<u32> answer = 0;
  if (GlobalAllocatorA& a = AllocatorA(); a.Owns(block)) {
    if (a.GetBlockSize(block, &answer) == 0) {
      return false;
    }
  } else if (GlobalAllocatorB& b = AllocatorB(); b.Owns(block)) {
    if (b.GetBlockSize(block, &answer) == 0) {
      return false;
    }
  } else {
    return false;
  }
  *size = answer;
  return true;
}

bool FindHoldingAllocation(u32 address, HoldingAllocation* out) {
  if (Search(AllocatorA(), address, out) || Search(AllocatorB(), address, out)) {
    return true;
  }
  // Outside the allocators: a physical block of the kernel's, by its start.
  if (const u32 size = tol::kernel::MmQueryAllocationSize(address); size != 0) {
    out->start = address;
    out->size = size;
    return true;
  }
  return false;
}
