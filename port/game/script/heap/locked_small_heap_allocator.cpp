/*
 * Implements an allocator that serves requests from a small heap embedded in the object, over a
 * region the caller supplies. Construct only records the region; the layout waits until Allocate
 * or WalkHeap calls EnsureInitialised, which dispatches to Initialise through the class table.
 * Guest callers reach the operations through that table, whose entries are ordered by slot offset.
 * The operations that touch the heap take the object's critical section, and several call one
 * another with it held, so the lock has to be recursive. Free and GetBlockSize rely on Owns to
 * turn away addresses outside the region before any header is read.
 */
#include "port/game/script/heap/locked_small_heap_allocator.h"

#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"

namespace {

using Allocator = LockedSmallHeapAllocator;
namespace slot = locked_small_heap_slot;

// Stands in the slots that have no operation. An entry's position is its slot: entry i answers
// byte offset 4 * i, so Free as the fifth entry sits at 16 and Initialise as the twenty-third at
// 88. Dropping or inserting an entry would shift the ones after it.
#define ORV_UNSUPPORTED GUEST_CLASS_ENTRY(LockedSmallHeapAllocator::UnsupportedOperation)

// The image's class table, built where the image keeps it.
const GuestClassTable<slot::kCount> kAllocatorTable(LockedSmallHeapAllocator::kClassTable,
                                                    {GUEST_CLASS_ENTRY(Allocator::Allocate),
                                                     ORV_UNSUPPORTED,
                                                     GUEST_CLASS_ENTRY(Allocator::Allocate),
                                                     GUEST_CLASS_ENTRY(Allocator::Allocate),
                                                     GUEST_CLASS_ENTRY(Allocator::Free),
                                                     GUEST_CLASS_ENTRY(Allocator::Slot8Forward),
                                                     ORV_UNSUPPORTED,
                                                     ORV_UNSUPPORTED,
                                                     ORV_UNSUPPORTED,
                                                     ORV_UNSUPPORTED,
                                                     GUEST_CLASS_ENTRY(Allocator::Slot12Forward),
                                                     GUEST_CLASS_ENTRY(Allocator::Owns),
                                                     GUEST_CLASS_ENTRY(Allocator::WalkHeap),
                                                     GUEST_CLASS_ENTRY(Allocator::CallHeapSlot12),
                                                     GUEST_CLASS_ENTRY(Allocator::GetLargestFreeBlock),
                                                     GUEST_CLASS_ENTRY(Allocator::CallHeapSlot0),
                                                     GUEST_CLASS_ENTRY(Allocator::CallHeapSlot4),
                                                     GUEST_CLASS_ENTRY(Allocator::CallHeapSlot16),
                                                     GUEST_CLASS_ENTRY(Allocator::GetBlockSize),
                                                     ORV_UNSUPPORTED,
                                                     ORV_UNSUPPORTED,
                                                     ORV_UNSUPPORTED,
                                                     GUEST_CLASS_ENTRY(Allocator::Initialise)});

#undef ORV_UNSUPPORTED

// The heap's class operations, as byte offsets.
constexpr u32 kHeapQueryA = 0;
constexpr u32 kHeapQueryB = 4;
// Called by Allocate on a block it has just obtained, when the caller's flag byte asks for it.
constexpr u32 kHeapOnAllocated = 8;
constexpr u32 kHeapStatistics = 12;
constexpr u32 kHeapReport = 16;

}  // namespace

// The object's memory must already exist, and the region stays the caller's: nothing here
// allocates or writes to it.
void LockedSmallHeapAllocator::Construct(u32 self, u32 region, u32 size) {
  Allocator& a = *Translate<Allocator>(self);
  a.classTable = kAllocatorTable.address();
  a.initialised = 0;
  // The whole heap is reset first, because the assignment would also overwrite the class table and
  // region words stored below.
  a.heap = SmallHeap{};
  a.heap.classTable = SmallHeap::ClassTable();
  // Kept where the heap keeps its region; Initialise lays the heap out there.
  a.heap.regionBase = region;
  a.heap.regionSize = size;
  // Needed before the first operation, since even Owns enters the lock.
  tol::kernel::RtlInitializeCriticalSection(&a.lock);
}

// Neither locks nor tests the flag; EnsureInitialised does both before it dispatches here. The
// region words come from Construct.
void LockedSmallHeapAllocator::Initialise() {
  heap.LayOut(heap.regionBase, heap.regionSize);
  initialised = 1;
}

u32 LockedSmallHeapAllocator::UnsupportedOperation() {
  GuestCheck(false);
  return 0;
}

// guest 0x82148DD8
u32 LockedSmallHeapAllocator::EnsureInitialised(u32 value) {
  // The flag is tested with the lock held, so two threads arriving together cannot both lay the
  // heap out. Allocate and WalkHeap already hold the lock here and enter it a second time.
  tol::kernel::ScopedCriticalSection guard(&lock);
  if (initialised == 0) {
    // Goes through slot 88 instead of calling Initialise directly, so the table the object carries
    // decides what runs.
    GuestVirtualCall<void>(address(), slot::kInitialise);
  }
  return value;
}
GUEST_FUNCTION(0x82148DD8, LockedSmallHeapAllocator::EnsureInitialised);

// guest 0x82148E30
u32 LockedSmallHeapAllocator::Allocate(u32 size, u32, u32 flag) {
  // Tested before the lock and the initialisation, so a refused request leaves even an object that
  // was never laid out as it was.
  if (RefuseAllocation(AllocatorKind::kLockedSmallHeap)) {
    return 0;
  }
  tol::kernel::ScopedCriticalSection guard(&lock);
  EnsureInitialised(0);
  const u32 block = heap.Alloc(size);
  // Only the low byte of the flag counts: 0x101 calls the hook, 0x100 does not. A failed
  // allocation skips the hook and answers 0. The hook runs with the lock still held.
  if (block != 0 && (flag & 0xFF) != 0) {
    GuestVirtualCall<void>(heap.address(), kHeapOnAllocated, block);
  }
  return block;
}
GUEST_FUNCTION(0x82148E30, LockedSmallHeapAllocator::Allocate);

// guest 0x82148F40
u32 LockedSmallHeapAllocator::CallHeapSlot16(u32 argument) {
  // Forwards under the lock without initialising, so before the first Allocate or WalkHeap the
  // heap's operation sees a heap that is not laid out.
  tol::kernel::ScopedCriticalSection guard(&lock);
  return GuestVirtualCall<u32>(heap.address(), kHeapReport, argument);
}
GUEST_FUNCTION(0x82148F40, LockedSmallHeapAllocator::CallHeapSlot16);

// guest 0x82148F90
void LockedSmallHeapAllocator::CallHeapSlot12(u32 argument) {
  tol::kernel::ScopedCriticalSection guard(&lock);
  GuestVirtualCall<void>(heap.address(), kHeapStatistics, argument);
}
GUEST_FUNCTION(0x82148F90, LockedSmallHeapAllocator::CallHeapSlot12);

// guest 0x82149088
u32 LockedSmallHeapAllocator::CallHeapSlot0(u32 pair) {
  tol::kernel::ScopedCriticalSection guard(&lock);
  // The pair is a guest address; its two words are read here and passed on by value.
  const u32 answer = GuestVirtualCall<u32>(heap.address(), kHeapQueryA, Load<u32>(pair), Load<u32>(pair + 4));
  // Reduces the answer to 0 or 1 from its low byte: 0x02 gives 1, 0x100 gives 0.
  return (answer & 0xFF) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x82149088, LockedSmallHeapAllocator::CallHeapSlot0);

// guest 0x821490F0
u32 LockedSmallHeapAllocator::CallHeapSlot4(u32 argument, u32 pair) {
  tol::kernel::ScopedCriticalSection guard(&lock);
  // The caller's argument goes first and the pair's words follow, unlike slot 0, which gets the
  // pair alone.
  const u32 answer = GuestVirtualCall<u32>(heap.address(), kHeapQueryB, argument, Load<u32>(pair), Load<u32>(pair + 4));
  return (answer & 0xFF) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x821490F0, LockedSmallHeapAllocator::CallHeapSlot4);

// guest 0x82149160
// The heap's hook at byte 8 is the one Allocate calls on a new block, so
// the release goes to the heap's own Free, as the small-block allocator's
// release does.
void LockedSmallHeapAllocator::Free(u32 block) {
  tol::kernel::ScopedCriticalSection guard(&lock);
  // A range test only: it stops 0 and foreign addresses, but an address inside the region is taken
  // to be a payload that Alloc returned.
  if (Owns(block) != 0) {
    heap.Free(block);
  }
}
GUEST_FUNCTION(0x82149160, LockedSmallHeapAllocator::Free);

// guest 0x82148EE8
u32 LockedSmallHeapAllocator::Owns(u32 target) {
  tol::kernel::ScopedCriticalSection guard(&lock);
  // Comparing the distance from the base avoids computing base + size, which can wrap. With base
  // 0xFFFF0000 and size 0x10000 the sum would be 0, while the last byte's distance, 0xFFFF, still
  // compares below the size.
  return target >= heap.regionBase && target - heap.regionBase < heap.regionSize ? 1 : 0;
}
GUEST_FUNCTION(0x82148EE8, LockedSmallHeapAllocator::Owns);

// guest 0x82148FD8
// The game read the header before any address it was given; one outside
// the heap's memory has no header there, and its size is given as 0.
u32 LockedSmallHeapAllocator::GetBlockSize(u32 block, be<u32>* size) {
  tol::kernel::ScopedCriticalSection guard(&lock);
  // The first payload lies one header past the base, so an address below that is refused even if
  // the region owns it: its header would start before the region. The header's first word is the
  // address of the next header. With a header at 0x1000 and next 0x1070, the payload is at 0x1008
  // and its size 0x1070 - 0x1008 = 104.
  const bool inside = block >= heap.regionBase + kSmallHeapHeaderSize && Owns(block) != 0;
  *size = inside ? Load<u32>(block - kSmallHeapHeaderSize) - block : 0u;
  return 1;
}
GUEST_FUNCTION(0x82148FD8, LockedSmallHeapAllocator::GetBlockSize);

// guest 0x82149020
u32 LockedSmallHeapAllocator::GetLargestFreeBlock() {
  tol::kernel::ScopedCriticalSection guard(&lock);
  const u32 head = heap.sentinel;
  // No sentinel means the heap has not been laid out, so there is no list to walk.
  if (head == 0) {
    return 0;
  }
  // A damaged list must not hold the walk: no list has more blocks than
  // the region has headers.
  const u32 limit = heap.regionSize / kSmallHeapHeaderSize + 1;
  u32 largest = 0;
  // The word at +8 of a block links to the next free one. The list is circular through the
  // sentinel, so an empty list leads straight back to the head.
  u32 block = Load<u32>(head + 8);
  for (u32 steps = 0; block != head && block != 0; ++steps) {
    // On too many steps the walk ends and the largest size found so far is still answered.
    if (!GuestCheck(steps < limit)) {
      break;
    }
    // Here block is the header's address, so the header is taken off as well: next 0x1070 at
    // 0x1000 gives 0x68.
    const u32 payload = Load<u32>(block) - block - kSmallHeapHeaderSize;
    if (payload > largest) {
      largest = payload;
    }
    block = Load<u32>(block + 8);
  }
  return largest;
}
GUEST_FUNCTION(0x82149020, LockedSmallHeapAllocator::GetLargestFreeBlock);

// guest 0x82148CE8
void LockedSmallHeapAllocator::WalkHeap() {
  tol::kernel::ScopedCriticalSection guard(&lock);
  EnsureInitialised(0);
  // The heap's operations receive guest addresses, so both records live in guest stack frames
  // instead of host locals.
  GuestStackFrame statistics(sizeof(HeapStatistics));
  tol::memory::Fill(statistics.address(), 0, sizeof(HeapStatistics));
  GuestVirtualCall<void>(heap.address(), kHeapStatistics, statistics.address());
  GuestStackFrame report(sizeof(SmallHeapReport));
  tol::memory::Fill(report.address(), 0, sizeof(SmallHeapReport));
  // Stored after the fill, which would otherwise clear it; it is the record's first word.
  Store<u32>(report.address(), kWalkReportClass);
  GuestVirtualCall<void>(heap.address(), kHeapReport, report.address());
}
GUEST_FUNCTION(0x82148CE8, LockedSmallHeapAllocator::WalkHeap);

// guest 0x82148EC8
u32 LockedSmallHeapAllocator::Slot8Forward(u32 size, u32 second, u32 flag) {
  // Takes no lock of its own. The call goes through the object's table, where slot 8 holds
  // Allocate, which locks.
  return GuestVirtualCall<u32>(address(), slot::kAllocateAlignedMask, size, second, flag);
}
GUEST_FUNCTION(0x82148EC8, LockedSmallHeapAllocator::Slot8Forward);

// guest 0x82148ED8
u32 LockedSmallHeapAllocator::Slot12Forward(u32 size, u32 second, u32 flag) {
  return GuestVirtualCall<u32>(address(), slot::kAllocateAligned, size, second, flag);
}
GUEST_FUNCTION(0x82148ED8, LockedSmallHeapAllocator::Slot12Forward);

// guest 0x82148D80
u32 LockedSmallHeapAllocator::Destroy(u32 flags) {
  // Read before the object may be freed, because the address is still the answer afterwards.
  const u32 self = address();
  classTable = kClassTable;
  heap.classTable = kHeapClassTable;
  // Only bit 0 matters: 1 and 3 free the object, 2 does not. The object's memory must then have
  // come from the allocator behind FreeMemory. The region is not released here.
  if ((flags & 1) != 0) {
    FreeMemory(self);
  }
  return self;
}
GUEST_FUNCTION(0x82148D80, LockedSmallHeapAllocator::Destroy);
