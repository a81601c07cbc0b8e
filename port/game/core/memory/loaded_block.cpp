#include "port/game/core/memory/loaded_block.h"

#include <array>
#include <atomic>
#include <cstring>
#include <iterator>

#include <fmt/format.h>

#include "kit/core/kept_results.h"
#include "kit/core/state_reset.h"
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
  allocator.WalkBlocksHolding(address, frame.address());
  if (visitor.found == 0u) {
    return false;
  }
  out->start = visitor.start;
  out->size = visitor.size;
  return true;
}

// The last allocations found, per thread: the checks of loaded data ask
// about the same few blocks again and again (a mesh's triangles on every
// ray test, the board's node and field blocks every frame), and a walk
// passes every block of the allocator. An answer
// stays good while neither allocator has given a block back, in the same
// address space.
std::atomic<u32> g_space_generation{0};
const tol::StateResetRegistrar g_reset_holdings("holding allocation cache",
                                                [] { g_space_generation.fetch_add(1, std::memory_order_relaxed); });

struct HoldingCache {
  u64 addressSpace = 0;  // memory::SpaceSerial() when kept
  u32 space = 0;
  u32 releasesA = 0;
  u32 releasesB = 0;
  u32 count = 0;
  u32 next = 0;
  // The entry of the last answer, asked first: the kept blocks never
  // overlap, so whichever entry holds an address is the only one.
  u32 last = 0;
  std::array<HoldingAllocation, 16> entries{};
};
thread_local HoldingCache t_holdings;
tol::debug::KeptResultCounter g_holdings_count("holding allocations");

bool Current(const HoldingCache& c, u32 space, u32 a, u32 b) {
  return c.addressSpace == tol::memory::SpaceSerial() && c.space == space && c.releasesA == a && c.releasesB == b;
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
  // The counts are read before the walk: a block given back during it
  // leaves the answer unkept.
  HoldingCache& c = t_holdings;
  const u32 space = g_space_generation.load(std::memory_order_relaxed);
  const u32 a = AllocatorReleaseCount(0);
  const u32 b = AllocatorReleaseCount(1);
  if (Current(c, space, a, b)) {
    auto holds = [address](const HoldingAllocation& e) { return address - e.start < e.size && address >= e.start; };
    if (c.last < c.count && holds(c.entries[c.last])) {
      *out = c.entries[c.last];
      g_holdings_count.Count(true);
      return true;
    }
    for (u32 i = 0; i < c.count; ++i) {
      if (holds(c.entries[i])) {
        *out = c.entries[i];
        c.last = i;
        g_holdings_count.Count(true);
        return true;
      }
    }
  } else {
    c = HoldingCache{tol::memory::SpaceSerial(), space, a, b};
  }
  g_holdings_count.Count(false);
  if (Search(AllocatorA(), address, out) || Search(AllocatorB(), address, out)) {
    if (Current(c, space, AllocatorReleaseCount(0), AllocatorReleaseCount(1))) {
      c.entries[c.next] = *out;
      c.last = c.next;
      c.next = (c.next + 1) % c.entries.size();
      if (c.count < c.entries.size()) {
        ++c.count;
      }
    }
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

LoadedRecords::Claim LoadedRecords::Add(u32 address, u32 length, const char* kind, u32 owner) {
  if (length == 0) {
    return Claim::kNew;
  }
  const u64 end = u64{address} + length;
  auto after = records_.lower_bound(address);
  if (after != records_.end() && after->first == address && after->second.end == end &&
      after->second.owner == owner && std::strcmp(after->second.kind, kind) == 0) {
    return Claim::kAgain;
  }
  // The records held never overlap, so only the neighbours can.
  auto overlap = [&](std::map<u32, Record>::const_iterator it) {
    met_ = true;
    met_start_ = it->first;
    met_kind_ = it->second.kind;
    return Claim::kOverlap;
  };
  if (after != records_.end() && after->first < end) {
    return overlap(after);
  }
  if (after != records_.begin()) {
    if (auto before = std::prev(after); before->second.end > address) {
      return overlap(before);
    }
  }
  records_.emplace_hint(after, address, Record{end, kind, owner});
  return Claim::kNew;
}

std::string LoadedRecords::Describe(u32 start) const {
  return met_ ? fmt::format("the {} at offset {:08X}", met_kind_, met_start_ - start) : std::string("nothing");
}
