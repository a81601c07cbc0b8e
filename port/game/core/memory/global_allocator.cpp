/*
 * Builds the game's two global allocators and runs their operations. InitGlobalAllocators lets one
 * thread do the set-up while others wait; A comes first, because B's block descriptors are
 * allocated from A. Each allocator joins a pool set and a heap over one physical region, and the
 * pools' memory is itself a block of that heap. Allocations pass through Allocating and Locked
 * into Serve, which tries the pools and then the heap, while the walks and queries that need both
 * parts combine their answers under the same lock. Class tables expose the methods to guest code
 * by position.
 */
#include "port/game/core/memory/global_allocator.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "platform/os/physical_memory.h"
#include "port/game/core/memory/block_visitor.h"
#include "port/game/core/memory/guest_class_table.h"

namespace {

// --- Globals

GuestGlobal<be<u32>> g_allocator_a_pointer(global_allocator_detail::kAllocatorAPointer);
// Another name for the global in global_allocator_detail, not a second one: a write through either
// is seen by both.
GuestGlobal<be<u32>>& g_allocator_b_pointer = global_allocator_detail::g_allocator_b_pointer;
GuestGlobal<be<u32>> g_allocator_a_copy("GlobalAllocatorA copy");
GuestGlobal<be<u32>> g_allocator_b_copy("GlobalAllocatorB copy");
GuestGlobal<be<u32>> g_heap_registry("HeapRegistry");
GuestGlobal<GlobalAllocatorA> g_allocator_a("GlobalAllocatorA");
GuestGlobal<GlobalAllocatorB> g_allocator_b("GlobalAllocatorB");

// Each allocator's pool descriptions, filled once per process (guard word)
// and turned into the live pools by the pool set.
GuestGlobal<std::array<BlockPool, 6>> g_pool_table_a("GlobalAllocatorA pools");
// The lengths 6 and 5 come back as literals in the two Initialise methods. FillDescriptions ties
// the tables to kPoolsA and kPoolsB at compile time, but not to those literals, so change them
// together.
GuestGlobal<std::array<BlockPool, 5>> g_pool_table_b("GlobalAllocatorB pools");
GuestGlobal<be<u32>> g_pool_table_a_guard("GlobalAllocatorA pools guard");
GuestGlobal<be<u32>> g_pool_table_b_guard("GlobalAllocatorB pools guard");

constexpr u32 kSetupNotStarted = 0;
// The atomic works on the raw host word, so the value is swapped beforehand and reads as 1 in
// guest byte order.
constexpr u32 kSetupRunning = tol::ByteSwap(1u);
constexpr u32 kSetupDone = global_allocator_detail::kSetupDone;

// Each call makes a new atomic_ref over the same guest word. The state lives in that word, so
// waiters and the notifying thread meet there whichever reference they use.
std::atomic_ref<u32> SetupWord() {
  return std::atomic_ref<u32>(*Translate<u32>(global_allocator_detail::g_setup_state.address()));
}

// The count comes first here, while SetParameters takes the block size first; FillDescriptions
// swaps them.
struct PoolDescription {
  u32 count;
  u32 blockSize;
  u32 wasteLimit;
};

// Rows are {count, block size, waste limit}, by ascending block size. The three smallest pools
// hold 32 KiB of blocks each, and all six together 1,474,560 bytes (1440 KiB), which A's heap must
// supply in one block along with whatever else the pool set needs.
constexpr PoolDescription kPoolsA[] = {
    {8192, 4, 32}, {4096, 8, 32}, {2048, 16, 32}, {10240, 32, 32}, {10240, 64, 64}, {3072, 128, 64},
};
// The first four pools hold 2048 bytes of blocks each and the last 4096, 12 KiB in all.
constexpr PoolDescription kPoolsB[] = {
    {8, 256, 0xFFFFFFFF}, {4, 512, 0xFFFFFFFF}, {2, 1024, 0xFFFFFFFF}, {1, 2048, 0xFFFFFFFF}, {1, 4096, 0xFFFFFFFF},
};

constexpr u32 kRegionProtectionA = 0x20000004;
constexpr u32 kRegionProtectionB = 0x80000404;

// Takes no lock and sets the guard bit before the table is filled, so a caller must hold the
// allocator's lock, as BuildGlobalAllocators and Locked do around Initialise. A second call leaves
// the table as it is.
template <size_t N>
void FillDescriptions(std::array<BlockPool, N>& table, be<u32>& guard, const PoolDescription (&pools)[N]) {
  if (guard & 1) {
    return;
  }
  guard = guard | 1;
  for (size_t i = 0; i < N; ++i) {
    table[i].SetParameters(pools[i].blockSize, pools[i].count, pools[i].wasteLimit);
  }
}

// --- Class tables

template <typename... Entries>
auto MakeClassTable(const char* name, Entries... entries) {
  return GuestClassTable<sizeof...(Entries)>(name, {entries...});
}

// Guest callers dispatch on an entry's position: Free is entry 4 at +16, Initialise entry 22 at
// +88. The UnusedOperation entries keep the later ones at their offsets, so none can be dropped or
// moved.
const auto kAllocatorATable = MakeClassTable(
    "GlobalAllocatorA class table", GUEST_CLASS_ENTRY(GlobalAllocatorA::Allocate),
    GUEST_CLASS_ENTRY(GlobalAllocatorA::Reallocate), GUEST_CLASS_ENTRY(GlobalAllocatorA::AllocateAlignedMask),
    GUEST_CLASS_ENTRY(GlobalAllocatorA::AllocateAligned), GUEST_CLASS_ENTRY(GlobalAllocatorA::Free),
    GUEST_CLASS_ENTRY(GlobalAllocatorA::AllocateDefault), GUEST_CLASS_ENTRY(GlobalAllocatorA::UnusedOperation),
    GUEST_CLASS_ENTRY(GlobalAllocatorA::UnusedOperation), GUEST_CLASS_ENTRY(GlobalAllocatorA::AllocateFromTop),
    GUEST_CLASS_ENTRY(GlobalAllocatorA::AllocateFromTopAlignedMask),
    GUEST_CLASS_ENTRY(GlobalAllocatorA::AllocateFromTopAligned), GUEST_CLASS_ENTRY(GlobalAllocatorA::Owns),
    GUEST_CLASS_ENTRY(GlobalAllocatorA::WalkBlocks), GUEST_CLASS_ENTRY(GlobalAllocatorA::GetStatistics),
    GUEST_CLASS_ENTRY(GlobalAllocatorA::GetLargestFreeBlock),
    GUEST_CLASS_ENTRY(GlobalAllocatorA::HasBlocksInSerialRange),
    GUEST_CLASS_ENTRY(GlobalAllocatorA::ReportBlocksInSerialRange), GUEST_CLASS_ENTRY(GlobalAllocatorA::MarkBlock),
    GUEST_CLASS_ENTRY(GlobalAllocatorA::GetBlockSize), GUEST_CLASS_ENTRY(GlobalAllocatorA::Dump),
    GUEST_CLASS_ENTRY(GlobalAllocatorA::UnusedOperation), GUEST_CLASS_ENTRY(GlobalAllocatorA::UnusedOperation),
    GUEST_CLASS_ENTRY(GlobalAllocatorA::Initialise), GUEST_CLASS_ENTRY(GlobalAllocatorA::OnOutOfMemory));

// The same order as A's table, so that a caller can use one offset for either allocator.
const auto kAllocatorBTable = MakeClassTable(
    "GlobalAllocatorB class table", GUEST_CLASS_ENTRY(GlobalAllocatorB::Allocate),
    GUEST_CLASS_ENTRY(GlobalAllocatorB::Reallocate), GUEST_CLASS_ENTRY(GlobalAllocatorB::AllocateAlignedMask),
    GUEST_CLASS_ENTRY(GlobalAllocatorB::AllocateAligned), GUEST_CLASS_ENTRY(GlobalAllocatorB::Free),
    GUEST_CLASS_ENTRY(GlobalAllocatorB::AllocateDefault), GUEST_CLASS_ENTRY(GlobalAllocatorB::UnusedOperation),
    GUEST_CLASS_ENTRY(GlobalAllocatorB::UnusedOperation), GUEST_CLASS_ENTRY(GlobalAllocatorB::AllocateFromTop),
    GUEST_CLASS_ENTRY(GlobalAllocatorB::AllocateFromTopAlignedMask),
    GUEST_CLASS_ENTRY(GlobalAllocatorB::AllocateFromTopAligned), GUEST_CLASS_ENTRY(GlobalAllocatorB::Owns),
    GUEST_CLASS_ENTRY(GlobalAllocatorB::WalkBlocks), GUEST_CLASS_ENTRY(GlobalAllocatorB::GetStatistics),
    GUEST_CLASS_ENTRY(GlobalAllocatorB::GetLargestFreeBlock),
    GUEST_CLASS_ENTRY(GlobalAllocatorB::HasBlocksInSerialRange),
    GUEST_CLASS_ENTRY(GlobalAllocatorB::ReportBlocksInSerialRange), GUEST_CLASS_ENTRY(GlobalAllocatorB::MarkBlock),
    GUEST_CLASS_ENTRY(GlobalAllocatorB::GetBlockSize), GUEST_CLASS_ENTRY(GlobalAllocatorB::Dump),
    GUEST_CLASS_ENTRY(GlobalAllocatorB::UnusedOperation), GUEST_CLASS_ENTRY(GlobalAllocatorB::UnusedOperation),
    GUEST_CLASS_ENTRY(GlobalAllocatorB::Initialise), GUEST_CLASS_ENTRY(GlobalAllocatorB::OnOutOfMemory));

// The heaps' and pool sets' tables open with the five inspection entries
// the allocators share; the order after them is the port's.
const auto kInlineHeapTable =
    MakeClassTable("InlineHeap class table", GUEST_CLASS_ENTRY(InlineHeap::HasBlocksInSerialRange),
                   GUEST_CLASS_ENTRY(InlineHeap::ReportBlocksInSerialRange), GUEST_CLASS_ENTRY(InlineHeap::MarkBlock),
                   GUEST_CLASS_ENTRY(InlineHeap::GetStatistics), GUEST_CLASS_ENTRY(InlineHeap::WalkBlocks),
                   GUEST_CLASS_ENTRY(InlineHeap::Validate), GUEST_CLASS_ENTRY(InlineHeap::Dump),
                   GUEST_CLASS_ENTRY(InlineHeap::AllocateFirstFit), GUEST_CLASS_ENTRY(InlineHeap::AllocateFromTop),
                   GUEST_CLASS_ENTRY(InlineHeap::Free), GUEST_CLASS_ENTRY(InlineHeap::Resize),
                   GUEST_CLASS_ENTRY(InlineHeap::GetBlockSize), GUEST_CLASS_ENTRY(InlineHeap::Owns),
                   GUEST_CLASS_ENTRY(InlineHeap::GetLargestFreeBlock),
                   GUEST_CLASS_ENTRY(InlineHeap::UnsupportedOperation), GUEST_CLASS_ENTRY(InlineHeap::EmptyOperation));

// Entries 0 to 14 match those of kInlineHeapTable, whose closing EmptyOperation has no counterpart
// here.
const auto kBlockHeapTable = MakeClassTable(
    "BlockHeap class table", GUEST_CLASS_ENTRY(BlockHeap::HasBlocksInSerialRange),
    GUEST_CLASS_ENTRY(BlockHeap::ReportBlocksInSerialRange), GUEST_CLASS_ENTRY(BlockHeap::MarkBlock),
    GUEST_CLASS_ENTRY(BlockHeap::GetStatistics), GUEST_CLASS_ENTRY(BlockHeap::WalkBlocks),
    GUEST_CLASS_ENTRY(BlockHeap::Validate), GUEST_CLASS_ENTRY(BlockHeap::Dump),
    GUEST_CLASS_ENTRY(BlockHeap::AllocateFirstFit), GUEST_CLASS_ENTRY(BlockHeap::AllocateFromTop),
    GUEST_CLASS_ENTRY(BlockHeap::Free), GUEST_CLASS_ENTRY(BlockHeap::Resize),
    GUEST_CLASS_ENTRY(BlockHeap::GetBlockSize), GUEST_CLASS_ENTRY(BlockHeap::Owns),
    GUEST_CLASS_ENTRY(BlockHeap::GetLargestFreeBlock), GUEST_CLASS_ENTRY(BlockHeap::UnsupportedOperation));

// There is no Validate here, so the order departs from the heaps' after the shared five: Dump is
// entry 5, but entry 6 in a heap. The registry links both kinds of object, so code that does not
// know which it holds can rely on entries 0 to 4 only.
const auto kPoolSetTable =
    MakeClassTable("BlockPoolSet class table", GUEST_CLASS_ENTRY(BlockPoolSet::HasBlocksInSerialRange),
                   GUEST_CLASS_ENTRY(BlockPoolSet::ReportBlocksInSerialRange),
                   GUEST_CLASS_ENTRY(BlockPoolSet::MarkBlock), GUEST_CLASS_ENTRY(BlockPoolSet::GetStatistics),
                   GUEST_CLASS_ENTRY(BlockPoolSet::WalkBlocks), GUEST_CLASS_ENTRY(BlockPoolSet::Dump),
                   GUEST_CLASS_ENTRY(BlockPoolSet::Allocate), GUEST_CLASS_ENTRY(BlockPoolSet::AllocateAligned),
                   GUEST_CLASS_ENTRY(BlockPoolSet::Free), GUEST_CLASS_ENTRY(BlockPoolSet::Owns),
                   GUEST_CLASS_ENTRY(BlockPoolSet::GetBlockSize), GUEST_CLASS_ENTRY(BlockPoolSet::GetLargestFreeBlock));

// What the two interface tables hold is not known; their slots answer as
// an operation the object does not offer.
const auto kInterfaceTableA =
    MakeClassTable("allocator A interface table", GUEST_CLASS_ENTRY(InlineHeap::UnsupportedOperation));
const auto kInterfaceTableB =
    MakeClassTable("allocator B interface table", GUEST_CLASS_ENTRY(BlockHeap::UnsupportedOperation));
const auto kSharedInterfaceTable =
    MakeClassTable("shared allocator interface table", GUEST_CLASS_ENTRY(InlineHeap::UnsupportedOperation));

// The heap and the pools of one allocator get the same interface_a, and all four parts share one
// table in interfaceTableB. The letters do not pair up: kInterfaceTableB is allocator B's value
// for interfaceTableA.
template <typename Part>
void SetPartTables(Part& part, u32 table, u32 interface_a) {
  part.classTable = table;
  part.interfaceTableA = interface_a;
  part.interfaceTableB = kSharedInterfaceTable.address();
}

// --- Set-up helpers

[[noreturn]] void FatalSetupError(std::string_view what) {
  TOL_LOG_CRITICAL(GetCoreLogCategory(), "Memory set-up failed: {}", what);
  // std::abort runs no destructors or exit handlers, so a message still buffered would be lost
  // without this flush.
  tol::FlushLogging();
  std::abort();
}

// The set-up's zero fill. Whole pages are given back instead of written:
// they read as zero afterwards, and an 80 MiB fill would touch every page.
void ZeroFill(u32 address, u32 size) {
  constexpr u32 kPage = 0x1000;
  // The bytes up to the next page boundary. Address 0x12345 with size 0x3000 gives a head of
  // 0xCBB, then 0x2000 in whole pages and a tail of 0x345. The outer remainder makes the head 0
  // for an aligned address, and the minimum covers a range that ends before the boundary.
  u32 head_end = std::min<u32>(size, (kPage - address % kPage) % kPage);
  tol::memory::Fill(address, 0, head_end);
  u32 pages = (size - head_end) & ~(kPage - 1);
  if (pages != 0) {
    tol::memory::Current()->Decommit(address + head_end, pages);
  }
  tol::memory::Fill(address + head_end + pages, 0, size - head_end - pages);
}

// Objects are linked through their word at +4. One already in the registry must not be appended
// again: clearing its link would cut off those behind it, and it could end up linked to itself.
void AppendToHeapRegistry(u32 object) {
  Store<u32>(object + 4, 0);
  u32 head = g_heap_registry.get();
  if (head == 0) {
    g_heap_registry.get() = object;
    return;
  }
  u32 last = head;
  // At most 64 links are followed, so a ring ends in a failed check with the object left out, not
  // in an endless loop. The set-up itself appends four objects.
  for (u32 steps = 0; Load<u32>(last + 4) != 0; ++steps) {
    if (!GuestCheck(steps < 64)) {
      return;  // a registry that does not end
    }
    last = Load<u32>(last + 4);
  }
  Store<u32>(last + 4, object);
}

// Runs once, under the state word of InitGlobalAllocators. A must be complete before B starts,
// since B.Initialise allocates from it.
void BuildGlobalAllocators() {
  PlatformSetPhysicalAllocFlag(0);

  GlobalAllocatorA& a = g_allocator_a.get();
  SetPartTables(a.heap, kInlineHeapTable.address(), kInterfaceTableA.address());
  SetPartTables(a.pools, kPoolSetTable.address(), kInterfaceTableA.address());
  // Must be 0 before Initialise, which returns at once on any other value. The lock likewise has
  // to be initialised before the guard below enters it.
  a.initialised = 0;
  tol::kernel::RtlInitializeCriticalSection(&a.lock);
  a.classTable = kAllocatorATable.address();
  a.region = 0;
  {
    // The pointer is published before A is initialised; whoever follows it
    // meanwhile waits on A's lock until A is complete.
    tol::kernel::ScopedCriticalSection guard(&a.lock);
    g_allocator_a_pointer.get() = a.address();
    a.Initialise();
  }

  GlobalAllocatorB& b = g_allocator_b.get();
  // The fill has to come before SetPartTables, or it would wipe the table addresses just written
  // to the heap.
  tol::memory::Fill(tol::memory::HostToGuest(&b.heap), 0, sizeof(b.heap));
  SetPartTables(b.heap, kBlockHeapTable.address(), kInterfaceTableB.address());
  SetPartTables(b.pools, kPoolSetTable.address(), kInterfaceTableB.address());
  b.initialised = 0;
  // B.Initialise finds A through this copy, so it must be set before B's set-up begins.
  g_allocator_a_copy.get() = g_allocator_a_pointer.get().value();
  tol::kernel::RtlInitializeCriticalSection(&b.lock);
  {
    tol::kernel::ScopedCriticalSection guard(&b.lock);
    g_allocator_b_pointer.get() = b.address();
    b.region = 0;
    b.classTable = kAllocatorBTable.address();
    b.Initialise();
  }
  g_allocator_b_copy.get() = g_allocator_b_pointer.get().value();
}

}  // namespace

// --- Globals and set-up

GuestGlobal<be<u32>>& GlobalAllocatorAPointer() { return g_allocator_a_pointer; }
GuestGlobal<be<u32>>& GlobalAllocatorBPointer() { return g_allocator_b_pointer; }
GuestGlobal<be<u32>>& HeapRegistry() { return g_heap_registry; }

// guest 0x824BDCE8
void InitGlobalAllocators() {
  auto state = SetupWord();
  // The acquire pairs with the release store at the end: a thread that sees the done value also
  // sees everything the set-up wrote. Later calls cost this one load.
  if (state.load(std::memory_order_acquire) == kSetupDone) {
    return;
  }
  u32 expected = kSetupNotStarted;
  // A failed exchange puts the current state in `expected`, so a thread that arrives just as the
  // set-up ends skips the wait. The thread running the set-up must not call this function again,
  // as it would wait for itself.
  if (!state.compare_exchange_strong(expected, kSetupRunning, std::memory_order_acq_rel)) {
    // Another thread runs the set-up: wait for all of it, not only for A's
    // pointer, which is published before A is usable.
    while (expected != kSetupDone) {
      state.wait(expected, std::memory_order_acquire);
      expected = state.load(std::memory_order_acquire);
    }
    return;
  }
  BuildGlobalAllocators();
  // The store must come before the notification: a woken thread reloads the word and goes back to
  // waiting unless it finds the done value.
  state.store(kSetupDone, std::memory_order_release);
  state.notify_all();
}
GUEST_FUNCTION(0x824BDCE8, InitGlobalAllocators);

// --- Operations

template <typename Heap>
template <typename Work>
auto GlobalAllocator<Heap>::Locked(Work work) {
  tol::kernel::ScopedCriticalSection guard(&lock);
  // Tested with the lock held, so that of two first callers one initialises and the other finds it
  // done. The work then runs under the same lock.
  if (initialised == 0) [[unlikely]] {
    Initialise();
  }
  return work();
}

// The common frame of the allocating operations. A refused request answers 0 before the lock is
// touched and without the out-of-memory operation; a request that was tried and gave 0 runs that
// operation once.
template <typename Heap>
template <typename Work>
u32 GlobalAllocator<Heap>::Allocating(Work work) {
  if (RefuseAllocation(kIsA ? AllocatorKind::kA : AllocatorKind::kB)) {
    return 0;
  }
  const u32 block = Locked(work);
  if (block == 0) [[unlikely]] {
    OnOutOfMemory();  // outside the lock
  }
  return block;
}

// Tries the pools first and the heap only when they give 0. It neither locks nor initialises, so
// it must run inside Locked. `from_top` matters to the heap alone: a request the pools can serve
// comes from them either way.
template <typename Heap>
u32 GlobalAllocator<Heap>::Serve(u32 size, u32 alignment, bool aligned, bool from_top, u32 mark) {
  u32 block = aligned ? pools.AllocateAligned(size, alignment) : pools.Allocate(size);
  if (block != 0) {
    if (mark != 0) {
      pools.MarkBlock(block);
    }
    return block;
  }
  if constexpr (kIsA) {
    if (aligned) {
      block = from_top ? heap.AllocateFromTop(size, alignment) : heap.AllocateFirstFit(size, alignment);
    } else {
      block = from_top ? heap.AllocateFromTopSmall(size) : heap.AllocateFirstFitSmall(size);
    }
  } else {
    // Unaligned callers pass an alignment of 0, which B's heap gets as 1. A has separate Small
    // methods for that case instead.
    const u32 a = aligned ? alignment : 1;
    block = from_top ? heap.AllocateFromTop(size, a) : heap.AllocateFirstFit(size, a);
  }
  if (block != 0 && mark != 0) {
    heap.MarkBlock(block);
  }
  return block;
}

// Goes past the pools, and takes no lock, asks no refusal and reports no failure: all of that is
// left to the caller.
template <typename Heap>
u32 GlobalAllocator<Heap>::AllocateFromHeap(u32 size, u32 mark) {
  u32 block;
  if constexpr (kIsA) {
    block = heap.AllocateFirstFitSmall(size);
  } else {
    block = heap.AllocateFirstFit(size, 1);
  }
  if (block != 0 && mark != 0) {
    heap.MarkBlock(block);
  }
  return block;
}

// The mask is the alignment less one: 15 asks for 16. It must be below 0xFFFFFFFF, which would
// wrap to an alignment of 0.
template <typename Heap>
u32 GlobalAllocator<Heap>::AllocateAlignedMask(u32 size, u32 mask, u32 mark) {
  return Allocating([&] { return Serve(size, mask + 1, true, false, mark); });
}

template <typename Heap>
u32 GlobalAllocator<Heap>::AllocateAligned(u32 size, u32 alignment, u32 mark) {
  return Allocating([&] { return Serve(size, alignment, true, false, mark); });
}

// The 0 stands for no alignment; with `aligned` false, Serve does not pass it on.
template <typename Heap>
u32 GlobalAllocator<Heap>::AllocateFromTop(u32 size, u32 mark) {
  return Allocating([&] { return Serve(size, 0, false, true, mark); });
}

template <typename Heap>
u32 GlobalAllocator<Heap>::AllocateFromTopAlignedMask(u32 size, u32 mask, u32 mark) {
  return Allocating([&] { return Serve(size, mask + 1, true, true, mark); });
}

template <typename Heap>
u32 GlobalAllocator<Heap>::AllocateFromTopAligned(u32 size, u32 alignment, u32 mark) {
  return Allocating([&] { return Serve(size, alignment, true, true, mark); });
}

template <typename Heap>
u32 GlobalAllocator<Heap>::AllocateDefault(u32 size, u32 mark) {
  return Allocate(size, mark);
}

// A pool block stays where it is only when its size is above the new one; an equal size moves it
// as well. A 64-byte block asked to grow to 100 gets a new block, its 64 bytes are copied, and the
// rest of the new block is not written here. Blocks the pools do not know are left to the heap's
// Resize.
template <typename Heap>
u32 GlobalAllocator<Heap>::Reallocate(u32 block, u32 new_size) {
  return Allocating([&]() -> u32 {
    NoteRelease();
    be<u32> old_size = 0;
    if (pools.GetBlockSize(block, &old_size)) {
      if (old_size > new_size) {
        return block;
      }
      // Served here rather than through the table, so that a failure runs
      // the out-of-memory operation once, after the lock is left.
      const u32 moved = Serve(new_size, 0, false, false, 0);
      // When nothing could be allocated the old block is neither copied nor freed, so the caller
      // still holds it after an answer of 0. Otherwise the copy must come before the free. It
      // fits, because old_size is at most new_size here.
      if (moved != 0) {
        tol::memory::Copy(moved, block, old_size);
        pools.Free(block);
      }
      return moved;
    }
    return heap.Resize(block, new_size);
  });
}

// Takes no lock, so the caller must hold it. For A, 0 is ignored and an address outside the heap
// is refused; for B the address goes straight to the heap's Free.
template <typename Heap>
void GlobalAllocator<Heap>::FreeToHeap(u32 block) {
  if constexpr (kIsA) {
    if (block == 0) {
      return;
    }
    // The heap would take any address as one of its headers: one that is
    // not A's is refused here.
    if (!GuestCheck(heap.Owns(block) != 0)) {
      return;
    }
    heap.FreeBlock(block);
  } else {
    heap.Free(block);
  }
}

// Fills table positions that offer no operation: a call fails the check and answers 0.
template <typename Heap>
u32 GlobalAllocator<Heap>::UnusedOperation() {
  GuestCheck(false);
  return 0;
}

// The heap alone is asked, since the pools' memory was allocated from it. This neither takes the
// lock nor starts the initialisation.
template <typename Heap>
u8 GlobalAllocator<Heap>::Owns(u32 block) {
  return heap.Owns(block) != 0 ? 1 : 0;
}

// A 0 from the pools' walk means the visitor has stopped, so the heap is not walked. The lock is
// held while the visitor runs, which keeps other threads' locked operations out until the walk
// ends.
template <typename Heap>
u8 GlobalAllocator<Heap>::WalkBlocks(u32 visitor) {
  return Locked([&]() -> u8 {
    u32 result = pools.WalkBlocks(visitor);
    if (result != 0) {
      result = heap.WalkBlocks(visitor);
    }
    return result != 0 ? 1 : 0;
  });
}

// Narrows the pools' part to the one block that holds the address; the heap is still walked in
// full. An address outside the pools counts as 1, so the heap walk goes ahead.
template <typename Heap>
u8 GlobalAllocator<Heap>::WalkBlocksHolding(u32 address, u32 visitor) {
  return Locked([&]() -> u8 {
    u32 result = pools.Owns(address) != 0 ? pools.ReportBlockHolding(address, visitor) : 1;
    if (result != 0) {
      result = heap.WalkBlocks(visitor);
    }
    return result != 0 ? 1 : 0;
  });
}

template <typename Heap>
void GlobalAllocator<Heap>::GetStatistics(HeapStatistics* statistics) {
  Locked([&] {
    // Both parts fill local records first, so a null `statistics` changes nothing about the calls
    // made and only drops the result.
    HeapStatistics p{};
    HeapStatistics h{};
    pools.GetStatistics(&p);
    heap.GetStatistics(&h);
    if (statistics == nullptr) {
      return;
    }
    // The pools' memory is a used block of the heap: their free bytes move
    // from used to free.
    statistics->usedBytes = h.usedBytes - p.freeBytes;
    // With 1000 bytes used and 500 free in the heap, and 300 free in the pools, the result is 700
    // used and 800 free: the sum stays 1500.
    statistics->freeBytes = h.freeBytes + p.freeBytes;
    statistics->largestFree = std::max<u32>(h.largestFree, p.largestFree);
    // The counts are plain sums: the heap block that holds the pools is not taken out.
    statistics->usedBlocks = h.usedBlocks + p.usedBlocks;
    statistics->availableCount = h.availableCount + p.availableCount;
    statistics->totalCount = h.totalCount + p.totalCount;
  });
}

template <typename Heap>
u32 GlobalAllocator<Heap>::GetLargestFreeBlock() {
  return Locked([&] { return std::max(pools.GetLargestFreeBlock(), heap.GetLargestFreeBlock()); });
}

template <typename Heap>
u8 GlobalAllocator<Heap>::HasBlocksInSerialRange(SerialRange* range) {
  return Locked([&]() -> u8 {
    const u32 in_pools = pools.HasBlocksInSerialRange(range->lo, range->hi);
    const u32 in_heap = heap.HasBlocksInSerialRange(range->lo, range->hi);
    return in_pools != 0 || in_heap != 0 ? 1 : 0;
  });
}

template <typename Heap>
u8 GlobalAllocator<Heap>::ReportBlocksInSerialRange(SerialRange* range, u32 visitor) {
  return Locked([&]() -> u8 {
    // Both calls are made before the results are joined. Moved into the || below, the heap's
    // report would be skipped whenever the pools had a match.
    const u32 in_pools = pools.ReportBlocksInSerialRange(visitor, range->lo, range->hi);
    const u32 in_heap = heap.ReportBlocksInSerialRange(visitor, range->lo, range->hi);
    return in_pools != 0 || in_heap != 0 ? 1 : 0;
  });
}

template <typename Heap>
void GlobalAllocator<Heap>::MarkBlock(u32 block) {
  Locked([&] {
    // The pools must be asked first: their blocks lie inside a heap block, so the heap's test
    // could claim them too. An address neither part owns is ignored.
    if (pools.Owns(block)) {
      pools.MarkBlock(block);
    } else if (heap.Owns(block)) {
      if constexpr (kIsA) {
        // Marking sets a bit in the header in front of the block: only a
        // live block has one there.
        if (!GuestCheck(heap.IsLiveBlock(block))) {
          return;
        }
      }
      heap.MarkBlock(block);
    }
  });
}

template <typename Heap>
u8 GlobalAllocator<Heap>::GetBlockSize(u32 block, be<u32>* size) {
  return Locked([&]() -> u8 {
    // Pools first, as in MarkBlock: a pool block has its size from its pool, not from a heap
    // header.
    if (pools.GetBlockSize(block, size)) {
      return 1;
    }
    if constexpr (kIsA) {
      // The size sits in the header in front of the block; an address
      // that is not a block of A has none.
      if (!GuestCheck(heap.Owns(block) != 0 && heap.IsLiveBlock(block))) {
        // The size is not written on this path, so a caller must look at the answer before using
        // it.
        return 0;
      }
      return heap.GetBlockSize(block, size) != 0 ? 1 : 0;
    } else {
      return heap.GetBlockSize(block, size) != 0 ? 1 : 0;
    }
  });
}

template <typename Heap>
void GlobalAllocator<Heap>::Dump() {
  Locked([&] {
    pools.Dump();
    HeapStatistics statistics{};
    heap.GetStatistics(&statistics);
    // Lives on the guest stack until the lambda ends, and so outlasts the walk that calls it.
    DefaultVisitorFrame visitor;
    heap.WalkBlocks(visitor.address());
  });
}

// Only logs. The failed request still answers 0, and nothing is retried.
template <typename Heap>
void GlobalAllocator<Heap>::OnOutOfMemory() {
  TOL_LOG_WARN(GetCoreLogCategory(), "Allocator {} is out of memory", kIsA ? "A" : "B");
}

// --- Initialisation of each allocator

// A second initialisation would rebuild the heap over live blocks; both
// allocators answer it with nothing.
template <>
void GlobalAllocatorA::Initialise() {
  if (initialised != 0) {
    return;
  }
  // Set at the start, where B sets it at the end. The steps below call the heap and the pools
  // directly and so do not depend on it, and threads coming through Locked wait on the lock
  // meanwhile.
  initialised = 1;
  NoteRelease();
  FillDescriptions(g_pool_table_a.get(), g_pool_table_a_guard.get(), kPoolsA);
  // The extra bytes pay for rounding the base up, which skips at most the alignment less one, so
  // the full kAllocatorARegionSize remains behind it.
  const u32 region_size = kAllocatorARegionSize + kInlineHeapBaseAlignment;
  const u32 physical = PlatformAllocPhysical(region_size, 0xFFFFFFFF, 4096, kRegionProtectionA);
  if (physical == 0) {
    FatalSetupError("no physical region for allocator A");
  }
  region = physical;
  ZeroFill(physical, region_size);
  // Rounds up, which needs a power of two. With an alignment of 0x100, for example, 0x1010 would
  // become 0x1100.
  const u32 base = (physical + kInlineHeapBaseAlignment - 1) & (0u - kInlineHeapBaseAlignment);
  // Stored before heap.Initialise, which is given no address of its own.
  InlineHeapRegionBase().get() = base;
  heap.Initialise();
  be<u32> total = 0;
  be<u32> alignment = 0;
  BlockPoolSet::ComputeRequirements(g_pool_table_a.address(), 6, &total, &alignment);
  // Asked of the heap directly: Serve would try the pools, which do not exist until this memory
  // does. The size must come from the same table and count that pools.Initialise gets below.
  const u32 memory = heap.AllocateFirstFit(total, alignment);
  if (memory == 0) {
    FatalSetupError("no pool memory for allocator A");
  }
  pools.Initialise(memory, g_pool_table_a.address(), 6);
  PoolSetShadow::Attach(&pools);
  AppendToHeapRegistry(tol::memory::HostToGuest(&pools));
  AppendToHeapRegistry(tol::memory::HostToGuest(&heap));
}

template <>
void GlobalAllocatorB::Initialise() {
  if (initialised != 0) {
    return;
  }
  NoteRelease();
  const u32 physical = PlatformAllocPhysical(kAllocatorBRegionSize, 0xFFFFFFFF, 0, kRegionProtectionB);
  if (physical == 0) {
    FatalSetupError("no physical region for allocator B");
  }
  region = physical;
  // A is complete by now: BuildGlobalAllocators finishes it and fills the copy before it starts B.
  GlobalAllocatorA& a = *Translate<GlobalAllocatorA>(g_allocator_a_copy.get());
  u32 descriptors;
  {
    // Covers the one call into A and ends with this block, before B's own heap and pools are
    // built.
    const allocation_failure_detail::SetUpScope set_up;
    // Runs with B's lock held, so whatever lock A takes nests inside it; code holding A's lock
    // must not wait for B's.
    descriptors = a.AllocateDefault(BlockHeap::GetDescriptorArraySize(), 0);
  }
  if (descriptors == 0) {
    FatalSetupError("no descriptor array for allocator B");
  }
  // B's bookkeeping lies in A's memory, apart from the region it describes.
  heap.Initialise(descriptors, physical);
  FillDescriptions(g_pool_table_b.get(), g_pool_table_b_guard.get(), kPoolsB);
  be<u32> total = 0;
  be<u32> alignment = 0;
  BlockPoolSet::ComputeRequirements(g_pool_table_b.address(), 5, &total, &alignment);
  const u32 memory = heap.AllocateFirstFit(total, alignment);
  if (memory == 0) {
    FatalSetupError("no pool memory for allocator B");
  }
  pools.Initialise(memory, g_pool_table_b.address(), 5);
  AppendToHeapRegistry(tol::memory::HostToGuest(&pools));
  AppendToHeapRegistry(tol::memory::HostToGuest(&heap));
  // Set last, so until here a call through Locked from this same thread would start the set-up
  // again: the critical section lets its owner back in. The steps above therefore have to use the
  // heap and the pools directly.
  initialised = 1;
}

// The member bodies are in this source file, so these instantiations give other translation units
// their definitions. They must stay below the two Initialise specialisations, which have to be
// declared before anything instantiates them.
template struct GlobalAllocator<InlineHeap>;
template struct GlobalAllocator<BlockHeap>;
