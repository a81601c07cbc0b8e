#include "port/game/core/memory/loaded_block.h"

#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <unordered_map>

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
  be<u32> serial;      // +20: the allocation's serial, 0 for a pool block
};

u8 VisitBlock(HoldingVisitor* visitor, BlockReport* report) {
  const u32 start = report->address;
  if (report->isUsed != 0 && visitor->address >= start && visitor->address - start < report->size) {
    visitor->found = 1;
    visitor->start = start;
    visitor->size = report->size.value();
    visitor->serial = report->serial.value();
    return 0;
  }
  return 1;
}

u8 VisitPool(HoldingVisitor* /*visitor*/, PoolSummary* /*summary*/) { return 1; }

const GuestClassTable<2> g_visitor_table("HoldingVisitor class table",
                                         {GUEST_CLASS_ENTRY(VisitBlock), GUEST_CLASS_ENTRY(VisitPool)});

template <typename Allocator>
bool Search(Allocator& allocator, u32 address, HoldingAllocation* out, u32* serial) {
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
  *serial = visitor.serial;
  return true;
}

bool SearchAllocators(u32 address, HoldingAllocation* out, u32* serial) {
  return Search(AllocatorA(), address, out, serial) || Search(AllocatorB(), address, out, serial);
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

// The files read into blocks of their own, by the start of the stretch the
// allocators report for the block (an aligned block may start past it):
// where the file ends from there, and the block's allocation serial and
// size, which tell a block given back and handed out again at the same
// start from the one the file was read into. Only the latest notes are
// kept, so that entries of blocks long given back go without a hook in
// every free; a block that has lost its entry is bounded by its allocation
// again, as before any note.
constexpr size_t kKeptLoadedFiles = 4096;
struct LoadedFile {
  u32 end;  // from the stretch's start
  u32 serial;
  u32 size;
};
struct LoadedFiles {
  std::mutex lock;
  std::unordered_map<u32, LoadedFile> files;
  std::deque<u32> order;  // block starts, oldest note first
};
LoadedFiles& Files() {
  static LoadedFiles files;
  return files;
}
const tol::StateResetRegistrar g_reset_files("loaded file lengths", [] {
  LoadedFiles& f = Files();
  std::lock_guard guard(f.lock);
  f.files.clear();
  f.order.clear();
});

// The answer of a search ended with the file its block holds, if any.
void ClipToLoadedFile(HoldingAllocation* block, u32 serial) {
  if (serial == 0) {
    return;
  }
  LoadedFiles& f = Files();
  std::lock_guard guard(f.lock);
  const auto it = f.files.find(block->start);
  if (it != f.files.end() && it->second.serial == serial && it->second.size == block->size) {
    block->size = it->second.end;
  }
}

}  // namespace

void NoteLoadedFile(u32 block, u32 length) {
  HoldingAllocation holding;
  u32 serial = 0;
  if (length == 0 || !SearchAllocators(block, &holding, &serial) || serial == 0 ||
      u64{block - holding.start} + length >= holding.size) {
    return;
  }
  LoadedFiles& f = Files();
  {
    std::lock_guard guard(f.lock);
    const u32 end = block - holding.start + length;
    if (f.files.insert_or_assign(holding.start, LoadedFile{end, serial, holding.size}).second) {
      f.order.push_back(holding.start);
    }
    while (f.order.size() > kKeptLoadedFiles) {
      f.files.erase(f.order.front());
      f.order.pop_front();
    }
  }
  // Answers kept before the note hold the whole allocation.
  g_space_generation.fetch_add(1, std::memory_order_relaxed);
}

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
  // The file the block holds ends before it: its bounds are the file's.
  if (HoldingAllocation file; FindHoldingAllocation(block, &file) && file.end() - block < *size) {
    *size = static_cast<u32>(file.end() - block);
  }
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
  if (u32 serial = 0; SearchAllocators(address, out, &serial)) {
    ClipToLoadedFile(out, serial);
    if (address - out->start >= out->size) {
      // In the spare bytes past the file its block holds.
      return false;
    }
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
  if (after != records_.end() && after->first == address && after->second.end == end && after->second.owner == owner &&
      std::strcmp(after->second.kind, kind) == 0) {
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
