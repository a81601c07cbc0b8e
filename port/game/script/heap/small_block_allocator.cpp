/*
 * Hands out small blocks from one statically placed allocator whose region comes from allocator A.
 * SmallBlockAlloc and SmallBlockFree go through GetInstance, which builds the object when the
 * pointer word is 0. CreateInstance then calls Initialise to obtain the region, lay the heap out
 * over it and append the heap to the registry. Allocation and release work under the object's
 * critical section, and an allocation that finds the object not initialised runs slot 88 first.
 */
#include "port/game/script/heap/small_block_allocator.h"

#include <array>
#include <cstdlib>

#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Image words the constructor stores in the heap object; nothing reads them.
constexpr u32 kHeapImageWord8 = 0x820F3614;
constexpr u32 kHeapImageWord12 = 0x820E4090;

// Slot offsets are in bytes and entries are 4 bytes wide: 88 / 4 + 1 gives 23 entries.
constexpr size_t kClassSlots = small_block_allocator_slot::kInitialise / 4 + 1;

// The allocator interface's slots: allocation at 0, release at 16 and the
// initialisation at 88, as the image's table holds them; built there when
// no image brought one. The slots this allocator does not serve answer 0.
std::array<GuestClassEntry, kClassSlots> AllocatorEntries() {
  std::array<GuestClassEntry, kClassSlots> e;
  // Each slot first gets the unsupported operation; the three served ones then replace it at
  // indices 0, 4 and 22.
  for (auto& entry : e) {
    entry =
        GUEST_CLASS_ADDRESS(orv::addr::kSmallBlockAllocatorUnsupported, "SmallBlockAllocator::UnsupportedOperation");
  }
  e[small_block_allocator_slot::kAllocate / 4] = GUEST_CLASS_ADDRESS(0x8211ECD0, "SmallBlockAllocator::AllocateLocked");
  e[small_block_allocator_slot::kFree / 4] = GUEST_CLASS_ADDRESS(0x8211ED68, "SmallBlockAllocator::FreeLocked");
  e[small_block_allocator_slot::kInitialise / 4] = GUEST_CLASS_ADDRESS(0x824D8AD8, "SmallBlockAllocator::Initialise");
  return e;
}
const GuestClassTable<kClassSlots> kAllocatorClassTable(SmallBlockAllocator::kClassTableAddress, AllocatorEntries());

// The heap report list is the allocators' heap registry, chained through
// each object's second word; entries go on at the tail.
void AppendToHeapReportList(u32 object) {
  // The zero link marks the end of the list, so it is written before the object becomes reachable.
  Store<u32>(object + 4, 0);
  GuestGlobal<be<u32>>& head = HeapRegistry();
  if (head.get() == 0) {
    head.get() = object;
    return;
  }
  u32 last = head.get();
  for (u32 steps = 0; Load<u32>(last + 4) != 0; ++steps) {
    // Bounds the walk: after 64 links followed without reaching the end, the object is left
    // unlisted.
    if (!GuestCheck(steps < 64)) {
      return;
    }
    last = Load<u32>(last + 4);
  }
  Store<u32>(last + 4, object);
}

}  // namespace

u32 SmallBlockAllocator::ClassTable() { return kAllocatorClassTable.address(); }

// guest 0x8211ECD0
u32 SmallBlockAllocator::AllocateLocked(u32 size, u32 flag) {
  // Comes before the initialisation check, so a refused request does not cause a region to be
  // obtained.
  if (RefuseAllocation(AllocatorKind::kSmallBlocks)) {
    return 0;
  }
  tol::kernel::ScopedCriticalSection guard(&lock);
  // CreateInstance has normally initialised the object already; this covers one whose flag is
  // still 0.
  if (initialised == 0) {
    GuestVirtualCall(address(), small_block_allocator_slot::kInitialise);
  }
  u32 block = heap.Alloc(size);
  // The whole word is tested here, so 0x100 calls the hook too. The hook runs under the lock.
  if (block != 0 && flag != 0) {
    GuestVirtualCall(heap.address(), small_heap_slot::kOnAllocated, block);
  }
  return block;
}
GUEST_FUNCTION(0x8211ECD0, SmallBlockAllocator::AllocateLocked);

// guest 0x8211ED68
void SmallBlockAllocator::FreeLocked(u32 payload) {
  // There is no ownership check: the payload must be one this heap gave out, or 0.
  tol::kernel::ScopedCriticalSection guard(&lock);
  heap.Free(payload);
}
GUEST_FUNCTION(0x8211ED68, SmallBlockAllocator::FreeLocked);

// guest 0x824D8AD8
void SmallBlockAllocator::Initialise() {
  initialised = 1;
  // This allocator can be the first user of memory, in which case allocator A has to be created
  // before it is asked for the region.
  if (GlobalAllocatorAPointer().get() == 0) {
    InitGlobalAllocators();
  }
  u32 base;
  {
    // Keeps the region request out of the refusal counting, so an armed test failure strikes a
    // small-block request instead. The scope ends as soon as the region is obtained.
    const allocation_failure_detail::SetUpScope set_up;
    base = AllocatorA().AllocateAligned(kRegionSize, kRegionAlignment, 0);
  }
  Store<u32>(kRegionWord, base);
  // No caller could be served without the region, so the process stops here instead of answering
  // 0.
  if (base == 0) {
    TOL_LOG_CRITICAL(GetCoreLogCategory(), "The small-block allocator could not obtain its {}-byte region",
                     kRegionSize);
    std::abort();
  }
  heap.LayOut(base, kRegionSize);
  AppendToHeapReportList(heap.address());
}
GUEST_FUNCTION(0x824D8AD8, SmallBlockAllocator::Initialise);

u32 SmallBlockAllocator::UnsupportedOperation() {
  GuestCheck(false);
  return 0;
}
GUEST_FUNCTION(orv::addr::kSmallBlockAllocatorUnsupported, SmallBlockAllocator::UnsupportedOperation);

// guest 0x824D8938
void SmallBlockAllocator::CreateInstance() {
  SmallBlockAllocator& a = *Translate<SmallBlockAllocator>(kInstanceAddress);
  a.classTable = kBaseClassTableAddress;
  a.initialised = 0;
  // Resets the heap before its class table and image words are stored, as the assignment covers
  // those fields too.
  a.heap = SmallHeap{};
  a.heap.classTable = SmallHeap::SmallBlockClassTable();
  a.heap.imageWord8 = kHeapImageWord8;
  a.heap.imageWord12 = kHeapImageWord12;
  tol::kernel::RtlInitializeCriticalSection(&a.lock);
  // Replaces the base class's table stored above, so calls through the object now reach this
  // allocator's operations.
  a.classTable = ClassTable();
  // Published before Initialise runs, so a GetInstance call made during set-up finds this object
  // and does not build it again.
  Store<u32>(kPointerWord, kInstanceAddress);
  a.Initialise();
}
GUEST_FUNCTION(0x824D8938, SmallBlockAllocator::CreateInstance);

// guest 0x824D89D8
u32 SmallBlockAllocator::GetInstance() {
  u32 instance = Load<u32>(kPointerWord);
  if (instance == 0) [[unlikely]] {
    CreateInstance();
    instance = Load<u32>(kPointerWord);
  }
  return instance;
}
GUEST_FUNCTION(0x824D89D8, SmallBlockAllocator::GetInstance);

// guest 0x824D8A78
u32 SmallBlockAlloc(u32 n) { return SmallBlockAllocator::Instance().AllocateLocked(n, 0); }
GUEST_FUNCTION(0x824D8A78, SmallBlockAlloc);

// guest 0x824D8A18
void SmallBlockFree(u32 block) { SmallBlockAllocator::Instance().FreeLocked(block); }
GUEST_FUNCTION(0x824D8A18, SmallBlockFree);
